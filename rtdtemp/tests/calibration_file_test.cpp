/*
 * Checks how the calibration passes between memory and PT100.DAT: the exact text written, what the
 * reader accepts, and what becomes of the file when storing fails or the program is cut short.
 * Some tests call the read and write routines directly, others go through run(), where F10 in the
 * menu triggers the store. Cases that need a clean start build their own simulated PC, so neither
 * files nor keys carry over.
 */
#include "rtdtemp/tests/rtdtemp_fixture.h"
#include "tests/harness/file_size_limit.h"

namespace adc8::rtdtemp {
namespace {

TEST_F(RtdtempTest, the_file_holds_16_cr_lf_lines_and_loads_back_to_seven_digits) {
  for (int i = 0; i < channels; ++i) {
    program.date.s[i] = 0.25f / float(i + 1);
    program.date.n[i] = -12.5f * float(i * i) - 1e-7f;
  }
  // Channel 0 gets values that print exactly, so that its bytes can be compared literally: a line
  // of 16 bytes and, because of the minus sign, one of 17, together 33.
  program.date.s[0] = 0.25f;
  program.date.n[0] = -12.5f;
  EXPECT_EQ(program.write_datefile(), 0);
  const std::string bytes = pc.directory.read("PT100.DAT");
  EXPECT_EQ(bytes.substr(0, 33), " 2.500000E-01 \r\n -1.250000E+01 \r\n");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 16);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 16);

  // A second program object shares nothing with the first but the directory, so its values can
  // come from the file alone.
  Rtdtemp reloaded{pc.pc};
  EXPECT_EQ(reloaded.read_datefile(), 0);
  for (int i = 0; i < channels; ++i) {
    // Six decimals after the leading digit leave a relative error of at most 5e-7, within the 1e-6
    // allowed here.
    EXPECT_NEAR(reloaded.date.s[i], program.date.s[i], std::abs(program.date.s[i]) * 1e-6f);
    EXPECT_NEAR(reloaded.date.n[i], program.date.n[i], std::abs(program.date.n[i]) * 1e-6f);
  }
}

TEST_F(RtdtempTest, words_load_wherever_they_stand_and_stop_at_what_is_no_number) {
  struct Case {
    const char* file;
    float s0, n0, n7;
  };
  // Second case: a comma ends a number in the file, unlike in the keyboard entry, so "1,5" gives
  // 1. The x still takes up a place, which makes +16.5e-1 the 16th word and channel 7's offset.
  // Third case: nan reads as 0 and so passes the check for finite values.
  const Case cases[] = {
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", 1, 2, 16},
      {"1,5\t2e1\r\r\n\n-3 x 5 6 7 8 9 10 11 12 13 14 15 +16.5e-1 17 18 garbage", 1, 20, 1.65f},
      {"  0.5 .25 1 1 1 1 1 1 1 1 1 1 1 1 1 nan", 0.5f, 0.25f, 0},
      // A word longer than its buffer is cut to 29 characters.
      {"1.0000000000000000000000000009999 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", 1, 1, 1},
  };
  for (const Case& c : cases) {
    testing::VirtualPc bench;
    Rtdtemp rtd{bench.pc};
    bench.directory.write("PT100.DAT", c.file);
    EXPECT_EQ(rtd.read_datefile(), 0) << c.file;
    EXPECT_EQ(rtd.date.s[0], c.s0) << c.file;
    EXPECT_EQ(rtd.date.n[0], c.n0) << c.file;
    EXPECT_EQ(rtd.date.n[7], c.n7) << c.file;
  }
}

TEST_F(RtdtempTest, a_17th_word_is_ignored_and_the_next_store_writes_exactly_16_lines) {
  pc.directory.write("PT100.DAT", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\r\n");
  // F10 in the menu stores the calibration even though nothing was changed.
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  const std::string bytes = pc.directory.read("PT100.DAT");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 16);
  EXPECT_EQ(bytes.substr(bytes.size() - 16), " 1.600000E+01 \r\n");
}

TEST_F(RtdtempTest, a_file_named_in_another_case_is_loaded_and_replaced_under_its_own_name) {
  pc.directory.write("pt100.dat", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.date.n[7], 16.0f);
  // The store must reuse the name found on disk; on a case-sensitive file system a second file
  // would otherwise appear beside the first.
  EXPECT_FALSE(pc.directory.exists("PT100.DAT"));
  EXPECT_EQ(pc.directory.read("pt100.dat").substr(0, 16), " 1.000000E+00 \r\n");
}

TEST_F(RtdtempTest, a_failed_store_shows_the_write_error_ends_with_255_and_keeps_the_old_file) {
  const std::string old_file = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
  pc.directory.write("PT100.DAT", old_file);
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 10, " Fehler beim Schreiben der Abgleichdaten ! ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 12, " Beenden des Programms mit beliebiger Taste ", highlight);
  });
  // The error screen waits for a key, so one must be queued for the program to end.
  pc.keys.press(' ');
  std::optional<int> status;
  {
    testing::FileSizeLimit limit(100);  // the new file needs 240 bytes
    status = run();
  }
  // The -1 of save_datefile comes out as 255, its low eight bits.
  EXPECT_EQ(status, 255);
  EXPECT_EQ(pc.directory.read("PT100.DAT"), old_file);
  for (const auto& entry : std::filesystem::directory_iterator(pc.directory.path()))
    EXPECT_EQ(entry.path().filename(), "PT100.DAT") << "no temporary file is left behind";
}

TEST_F(RtdtempTest, a_file_that_cannot_be_created_shows_the_open_error) {
  DirectoryFiles nowhere{pc.directory.path() / "gone"};  // a directory that is not there
  // It shares the fixture's screen and keyboard, so the message and the key that answers it can be
  // checked there.
  Pc elsewhere{pc.screen, pc.keys, pc.clock, pc.ports, nowhere};
  Rtdtemp rtd{elsewhere};
  pc.keys.press(' ');
  EXPECT_EQ(rtd.write_datefile(), -1);
  EXPECT_SCREEN(pc.screen, 20, 10, " Fehler beim Öffnen der Abgleichdatei ! ", highlight);
  EXPECT_SCREEN(pc.screen, 20, 12, " Beenden des Programms mit beliebiger Taste ", highlight);
  EXPECT_EQ(pc.keys.pending(), 0u);
}

TEST_F(RtdtempTest, an_end_by_termination_stores_the_calibration_of_the_run_and_ctrl_c_stores_nothing) {
  give_empty_calibration();
  pc.signals.set(0, 0, 1000);
  pc.keys.function_key(2).pause_ms(10).function_key(1).type("100").press(13).pause_ms(100);
  // The unfinished 13 is dropped. Reference 1 alone gives the line through the origin, 100 / 1000
  // = 0.1, and that is stored.
  pc.keys.function_key(2).pause_ms(10).type("13");  // the session ends during this entry
  pc.keys.close_session();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pc.directory.read("PT100.DAT").substr(0, 32), " 1.000000E-01 \r\n 0.000000E+00 \r\n");

  testing::VirtualPc bench;
  Rtdtemp rtd{bench.pc};
  const std::string before = " 5.000000E-01 \r\n";
  bench.directory.write("PT100.DAT", before + std::string("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"));
  bench.signals.set(0, 0, 1000);
  bench.keys.function_key(2).pause_ms(10).function_key(1).type("100").press(13).pause_ms(100);
  // F10 has already put the new gain in memory when the abort comes, yet the file must keep its
  // 0.5.
  bench.keys.function_key(10).pause_ms(10).abort_program();
  EXPECT_THROW(bench.run([&] { return rtd.main(); }), ProgramAborted);
  EXPECT_EQ(bench.directory.read("PT100.DAT").substr(0, 16), before);
}

}  // namespace
}  // namespace adc8::rtdtemp
