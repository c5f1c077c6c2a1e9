/*
 * Checks how the calibration file is read, refused and written back, on a virtual PC with a
 * directory of its own. A test puts the file there first, since start-up loads it, then either
 * queues keys and runs the whole program or calls the load and save members directly. It compares
 * the file's bytes or the loaded fields afterwards. The failure tests catch the error number and,
 * where a value or a save is refused, check that the old file is unchanged.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/testing/faulty_file_calls.h"
#include "voltmtr/tests/voltmtr_fixture.h"

namespace adc8::voltmtr {
namespace {

// The iterator gives the names in no fixed order, so a comparison with a list of several names
// would need them sorted first.
std::vector<std::string> directory_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  return names;
}

// Eight calibrated channels, each with a spare line of its own.
std::array<ChannelLines, channels> calibrated_channels() {
  // The spare line is copied through as text, so blanks at its start, commas, quotes, bytes above
  // 127 and an empty line must all come back unaltered.
  const char* spares[channels] = {
      "", "Netzteil 24 V", "  blanks, commas, \"quotes\"", "x", "0", "\xC4\xC4 Meßstelle", "", "-"};
  std::array<ChannelLines, channels> all;
  for (int k = 0; k < channels; ++k) {
    all[k] = example_channel();
    all[k].spare = spares[k];
  }
  all[6].spare = std::string(255, 's');  // the longest a line holds
  return all;
}

// The bytes can only match because the example's gain and offset already are the line through its
// points: 10 V over 4094 - 2048 = 2046 counts gives 0.0048876 V per count.
TEST_F(VoltmtrTest, f10_at_once_recomputes_every_channel_and_writes_the_same_file_back) {
  const std::string file = calibration_file(calibrated_channels());
  pc.directory.write("voltmtr.dat", file);
  pc.keys.function_key(2).pause_ms(10).function_key(10).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(pc.directory.read("voltmtr.dat"), file);
}

TEST_F(VoltmtrTest, a_saved_file_loads_back_to_the_same_values) {
  give_calibration();
  // The values differ from field to field and, from channel 1 on, from channel to channel, so that
  // a swapped field or channel shows. Many have no short decimal form, which tests whether the
  // written digits suffice to restore the same single.
  for (int k = 0; k < channels; ++k) {
    program.zero_volts[k] = -1.3f * k;
    program.full_volts[k] = 12.3f + k;
    program.zero_count[k] = 7.0f * k;
    program.full_count[k] = 4095.0f - k;
    program.gain[k] = 0.1f / (k + 1);
    program.offset[k] = -0.0123f * k;
    program.spare[k] = "Reserve " + std::to_string(k);
  }
  // Saved directly and not through F10, which would first replace these gains and offsets by the
  // lines through the points.
  program.save_calibration();
  Voltmtr again(pc.pc);
  again.load_calibration();
  EXPECT_EQ(again.zero_volts, program.zero_volts);
  EXPECT_EQ(again.full_volts, program.full_volts);
  EXPECT_EQ(again.zero_count, program.zero_count);
  EXPECT_EQ(again.full_count, program.full_count);
  EXPECT_EQ(again.gain, program.gain);
  EXPECT_EQ(again.offset, program.offset);
  EXPECT_EQ(again.spare, program.spare);
}

TEST_F(VoltmtrTest, the_file_is_found_in_any_case_and_written_back_under_its_own_name) {
  std::array<ChannelLines, channels> all;
  all[3] = example_channel();
  pc.directory.write("VOLTMTR.DAT", calibration_file(all));
  pc.keys.function_key(2).pause_ms(10).function_key(10).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.gain[3], 4.887585528194904E-3f);
  // The single name shows that the save leaves neither a second file in lower case nor a temporary
  // one behind.
  EXPECT_EQ(directory_names(pc.directory.path()), std::vector<std::string>{"VOLTMTR.DAT"});
  EXPECT_EQ(pc.directory.read("VOLTMTR.DAT"), calibration_file(all));
}

TEST_F(VoltmtrTest, lines_are_read_as_numbers_whatever_their_line_ends) {
  // Bare LF line ends, numbers without the sign blank or with text after
  // them, a text that is no number, and a last line without its end.
  std::array<ChannelLines, channels> all;
  // In file order: the voltages 10 and 0.25, the counts 4000 and 0, the gain 0.001 and the offset
  // 0. A number ends at the first character that does not fit, D serves as exponent letter like E,
  // and text without digits counts as 0.
  all[0] = {"10", "2.5E-1 V", " 4e3", "junk", "1d-3", "-\t", "spare"};
  all[7].spare = "last";
  std::string bytes = calibration_file(all, "\n");
  // Takes the LF off the last line, so that the spare of channel 7 ends with the file.
  bytes.pop_back();
  pc.directory.write("voltmtr.dat", bytes);
  program.load_calibration();
  EXPECT_EQ(program.zero_volts[0], 10.0f);
  EXPECT_EQ(program.full_volts[0], 0.25f);
  EXPECT_EQ(program.zero_count[0], 4000.0f);
  EXPECT_EQ(program.full_count[0], 0.0f);
  EXPECT_EQ(program.gain[0], 0.001f);
  EXPECT_EQ(program.offset[0], 0.0f);
  EXPECT_EQ(program.spare[0], "spare");
  EXPECT_EQ(program.spare[7], "last");
}

TEST_F(VoltmtrTest, a_file_one_line_short_ends_the_program_with_error_62) {
  std::string bytes = calibration_file({});
  bytes.resize(bytes.size() - 2);  // the last line, the empty spare, is gone
  pc.directory.write("voltmtr.dat", bytes);
  std::string what_failed;
  EXPECT_EQ(run_to_failure(&what_failed), 62);
  EXPECT_SCREEN(pc.screen, 1, 1, "Error 62 ", normal);
  // Eight channels of seven lines make 56; without the last one the message counts 55.
  EXPECT_NE(what_failed.find("55 lines"), std::string::npos) << what_failed;
}

// Kept as an infinity, such a value would be stored as " Inf" and read back
// as 0; the file is refused and stays as it was.
TEST_F(VoltmtrTest, a_number_beyond_the_range_of_a_single_ends_the_program_with_error_6) {
  for (const char* text : {"1e39", "-3.5E+38", " 1D400"}) {
    // Each text gets a fresh PC and program, so that no screen or file is left over from the case
    // before.
    testing::VirtualPc bench;
    Voltmtr voltmtr{bench.pc};
    ChannelLines lines;
    lines.full_count = text;
    std::array<ChannelLines, channels> all;
    all[2] = lines;
    const std::string file = calibration_file(all);
    bench.directory.write("voltmtr.dat", file);
    try {
      bench.run([&] { return voltmtr.main(); });
      ADD_FAILURE() << text << " was loaded";
    } catch (const ProgramFailure& failure) {
      EXPECT_EQ(failure.number, 6) << text;
      EXPECT_NE(failure.what_failed.find("line 18"), std::string::npos) << failure.what_failed;
    }
    EXPECT_SCREEN(bench.screen, 1, 1, "Error 6 ", 0x07);
    EXPECT_EQ(bench.directory.read("voltmtr.dat"), file);
  }
}

TEST_F(VoltmtrTest, a_read_only_file_ends_the_save_with_error_75_and_stays_as_it_was) {
  give_calibration(0, example_channel());
  const std::string before = pc.directory.read("voltmtr.dat");
  ::chmod((pc.directory.path() / "voltmtr.dat").c_str(), 0444);
  // Enter alone keeps the 0 V but takes the count 100 in place of 2048. The bytes to be saved thus
  // differ from the old file, and a write that got through would show.
  pc.signals.set(0, 0, 100);
  pc.keys.function_key(2).pause_ms(10).function_key(1).pause_ms(10).press(13).pause_ms(10).function_key(10);
  EXPECT_EQ(run_to_failure(), 75);
  // The report stands on the line after the last text of the screen.
  EXPECT_SCREEN(pc.screen, 1, 21, "Error 75 ", normal);
  EXPECT_SCREEN(pc.screen, 1, 20, " Nicht berechnet", normal);
  EXPECT_EQ(pc.directory.read("voltmtr.dat"), before);
}

TEST_F(VoltmtrTest, a_full_disk_ends_the_save_with_error_61_and_the_old_file_stays) {
  give_calibration(0, example_channel());
  const std::string before = pc.directory.read("voltmtr.dat");
  testing::FaultyFileCalls calls;
  calls.fail(testing::FileCall::write, ENOSPC);
  // Works on the same directory as the fixture's files, but its write calls fail with ENOSPC. The
  // program under test is a second one, built on a Pc that has these files and shares all other
  // devices.
  DirectoryFiles full_disk(pc.directory.path(), calls);
  Pc on_full_disk{pc.screen, pc.keys, pc.clock, pc.ports, full_disk};
  Voltmtr voltmtr(on_full_disk);
  pc.keys.function_key(2).pause_ms(10).function_key(10);
  // Stays 0 when nothing is thrown, so a save that succeeds fails the check below.
  int number = 0;
  try {
    pc.run([&] { return voltmtr.main(); });
  } catch (const ProgramFailure& failure) {
    number = failure.number;
  }
  EXPECT_EQ(number, 61);
  EXPECT_EQ(pc.directory.read("voltmtr.dat"), before);
}

}  // namespace
}  // namespace adc8::voltmtr
