/*
 * Pins down VOLTDIO.DAT from both sides: the exact bytes written, and what a start makes of short,
 * long and unwritable files. Some tests call write_datefile and read_datefile directly, others run
 * the whole program, which loads the record at the start and stores it after F10 in the main menu.
 * The simulated PC's directory is what carries state from one program object to the next.
 */
#include <filesystem>

#include "tests/harness/file_size_limit.h"
#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {
namespace {

// The four bytes of `value` in the file, least significant first.
std::string single(std::uint32_t bits) {
  // 0x3F800000 becomes 00 00 80 3F; the list fixes the length at four, so zero bytes are kept.
  return {char(bits & 0xFF), char((bits >> 8) & 0xFF), char((bits >> 16) & 0xFF), char(bits >> 24)};
}

// A value lies at 32 * member + 4 * channel, with the members in the order y1, y2, x1, x2, s, n.
// Comparing raw bytes matters because a reordering shared by encoder and decoder would pass a
// round trip unnoticed.
TEST_F(VoltdioTest, the_record_is_48_little_endian_singles_member_by_member) {
  program.date.y1[0] = 1.0f;      // 0x3F800000, byte 0
  program.date.y2[1] = -2.0f;     // 0xC0000000, byte 32 + 4
  program.date.x1[7] = 4095.0f;   // 0x457FF000, byte 64 + 28
  program.date.x2[3] = 95.0f;     // 0x42BE0000, byte 96 + 12
  program.date.s[5] = 0.0025f;    // 0x3B23D70A, byte 128 + 20
  program.date.n[7] = -0.2375f;   // 0xBE733333, byte 160 + 28
  EXPECT_EQ(program.write_datefile(), 0);
  std::string expected(192, '\0');
  expected.replace(0, 4, single(0x3F800000));
  expected.replace(36, 4, single(0xC0000000));
  expected.replace(92, 4, single(0x457FF000));
  expected.replace(108, 4, single(0x42BE0000));
  expected.replace(148, 4, single(0x3B23D70A));
  expected.replace(188, 4, single(0xBE733333));
  EXPECT_EQ(pc.directory.read("VOLTDIO.DAT"), expected);

  // A fresh object holds none of the values set above, so what it shows comes from the file.
  Voltdio reloaded{pc.pc};
  EXPECT_EQ(reloaded.read_datefile(), 0);
  EXPECT_EQ(reloaded.date.y2[1], -2.0f);
  EXPECT_EQ(reloaded.date.s[5], 0.0025f);
  EXPECT_EQ(reloaded.date.n[7], -0.2375f);
}

TEST_F(VoltdioTest, the_reference_points_survive_a_restart_so_one_new_end_point_recomputes_the_line) {
  give_empty_record();
  pc.signals.set(0, 2, 95);
  pc.keys.function_key(2).pause_ms(10).press('2');
  enter(1, "0");
  pc.keys.function_key(10).pause_ms(10);
  // One key for each of the eight error screens: channel 2 has y1 = y2 = 0 so far and gets no line
  // either.
  for (int k = 0; k < channels; ++k) pc.keys.press(' ').pause_ms(10);
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);

  testing::VirtualPc bench;
  Voltdio restarted{bench.pc};
  // Only the file moves to the second PC, so x1 = 95 can come from nowhere else.
  bench.directory.write("VOLTDIO.DAT", pc.directory.read("VOLTDIO.DAT"));
  bench.signals.set(0, 2, 4095);
  bench.keys.function_key(2).pause_ms(10).press('2').function_key(2).pause_ms(10).type("10").press(13).pause_ms(10);
  bench.keys.function_key(10).pause_ms(10);
  // One key fewer than before, as channel 2 now has its line: 10 / (4095 - 95) = 0.0025 and
  // -0.0025 * 95 = -0.2375.
  for (int k = 0; k < channels - 1; ++k) bench.keys.press(' ').pause_ms(10);
  bench.keys.function_key(10);
  EXPECT_EQ(bench.run([&] { return restarted.main(); }), 0);
  const Data stored = decode_record(bench.directory.read("VOLTDIO.DAT"));
  EXPECT_EQ(stored.x1[2], 95.0f);
  EXPECT_EQ(stored.y2[2], 10.0f);
  EXPECT_FLOAT_EQ(stored.s[2], 0.0025f);
  EXPECT_FLOAT_EQ(stored.n[2], -0.2375f);
}

TEST_F(VoltdioTest, a_file_shorter_than_the_record_ends_with_255_and_stays_as_it_is) {
  // 191 is the largest size still refused. Unlike a missing file, which lets the program go on
  // with zeros, a short one ends it.
  for (std::size_t size : {std::size_t{0}, std::size_t{191}}) {
    testing::VirtualPc bench;
    Voltdio volt{bench.pc};
    const std::string contents(size, '\x42');
    bench.directory.write("VOLTDIO.DAT", contents);
    bench.keys.pause_ms(10).then([&] {
      expect_texts(bench.screen,
                   {{20, 10, " Fehler beim Lesen der Abgleichdaten ! "}, {20, 12, " Beenden des Programms mit beliebiger Taste "}});
    });
    bench.keys.press(' ');
    EXPECT_EQ(bench.run([&] { return volt.main(); }), 255) << size;
    EXPECT_EQ(bench.directory.read("VOLTDIO.DAT"), contents);
  }
}

TEST_F(VoltdioTest, a_longer_file_is_read_for_its_record_and_written_back_with_192_bytes_under_its_own_name) {
  std::string record(192, '\0');
  record.replace(128, 4, single(0x3F800000));  // s[0] = 1
  // The lower-case name must be found and reused; a second file in capitals would leave two
  // records side by side.
  pc.directory.write("voltdio.dat", record + "trailing bytes");
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.date.s[0], 1.0f);
  EXPECT_EQ(pc.directory.read("voltdio.dat"), record);
  EXPECT_FALSE(pc.directory.exists("VOLTDIO.DAT"));
}

TEST_F(VoltdioTest, a_failed_store_shows_the_write_error_ends_with_255_and_keeps_the_old_file) {
  // Each value reads as 0x07070707, a finite number, so the file loads and the run gets as far as
  // storing.
  const std::string old_file(192, '\x07');
  pc.directory.write("VOLTDIO.DAT", old_file);
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 10, " Fehler beim Schreiben der Abgleichdaten ! ", highlight);
  });
  pc.keys.press(' ');
  program.date.s[0] = 3;
  std::optional<int> status;
  {
    // 100 bytes are fewer than the record's 192, so the store cannot complete.
    testing::FileSizeLimit limit(100);
    status = run();
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(pc.directory.read("VOLTDIO.DAT"), old_file);
  for (const auto& entry : std::filesystem::directory_iterator(pc.directory.path()))
    EXPECT_EQ(entry.path().filename(), "VOLTDIO.DAT") << "no temporary file is left behind";
}

}  // namespace
}  // namespace adc8::voltdio
