/*
 * Drives the voltage display with scripted keys and input counts, then compares screen cells and
 * the card's port log with literal expectations. Steps given to `then` are queued among the keys
 * and execute inside run(), so file, signals and script must be in place before it. The two
 * read_channel tests call the routine directly and need neither file nor keys.
 */
#include "voltmtr/tests/voltmtr_fixture.h"

namespace adc8::voltmtr {
namespace {

TEST_F(VoltmtrTest, the_display_draws_its_frame_and_a_line_per_channel) {
  // Gain and offset are 0 in every channel, so each line shows 0.0 whatever count is read.
  give_calibration();
  pc.keys.function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 1, 4, std::string(24, ' '), normal);
    EXPECT_SCREEN(pc.screen, 25, 4, " Anzeige der Eingangsspannungen ", inverse);
    EXPECT_SCREEN(pc.screen, 57, 4, std::string(24, ' '), normal);
    for (int row : {6, 7, 18, 19}) EXPECT_SCREEN(pc.screen, 1, row, ruler() + " ", normal);
    for (int i = 0; i < channels; ++i)
      EXPECT_SCREEN(
          pc.screen, 1, 9 + i,
          std::string(19, ' ') + " Meßeingang  " + std::to_string(i) + " =     0.0     V" + std::string(31, ' '),
          normal);
    EXPECT_SCREEN(pc.screen, 1, 17, std::string(80, ' '), normal);
    EXPECT_SCREEN(pc.screen, 60, 23, " Ende = F10 ", inverse);
    EXPECT_SCREEN(pc.screen, 72, 23, std::string(9, ' '), normal);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
  });
  // The script has no F10, so the display is still up when the keys run out; scripts that end the
  // program compare run() with 0 instead.
  EXPECT_FALSE(run());
}

TEST_F(VoltmtrTest, read_channel_writes_the_channel_byte_twice_and_reads_status_result_and_status) {
  // Without a conversion time the first status is already ready, which makes the access list
  // exact. The count 0xABC arrives in two parts: 0x1a is the ready bit 0x10 plus the high digit
  // 0xa, and 0xbc is the low byte.
  pc.card.set_conversion_us(0);
  pc.signals.set(0, 3, 0xABC);
  ASSERT_TRUE(program.read_channel(3));
  EXPECT_EQ(program.raw_count[3], 0xABC);
  const std::vector<std::string> expected = {"outb 0x100 0x03", "outb 0x100 0x03", "inb 0x101 0x1a", "inb 0x100 0xbc",
                                             "inb 0x101 0x1a"};
  EXPECT_EQ(pc.port_lines(), expected);
}

TEST_F(VoltmtrTest, read_channel_waits_for_the_ready_bit_and_gives_up_on_a_dead_converter) {
  pc.signals.set(0, 5, 4095);
  pc.card.set_conversion_us(200);
  ASSERT_TRUE(program.read_channel(5));
  EXPECT_EQ(program.raw_count[5], 4095);
  const std::vector<std::string> lines = pc.port_lines();
  ASSERT_GT(lines.size(), 5u);
  EXPECT_EQ(lines[2], "inb 0x101 0x00") << "not ready yet";
  // Counted from the end because the number of polls depends on the conversion time. This is the
  // status that ended the wait: ready bit 0x10 plus 0xf, the high digit of 4095.
  EXPECT_EQ(lines[lines.size() - 3], "inb 0x101 0x1f");

  pc.card.set_stuck(true);
  EXPECT_FALSE(program.read_channel(5));
  EXPECT_EQ(program.raw_count[5], 4095) << "the last result stays";
}

TEST_F(VoltmtrTest, the_display_writes_each_value_through_its_mask_from_column_39) {
  struct Case {
    int count;
    const char* gain;
    const char* offset;
    std::string shown;  // columns 39 to 58
  };
  // The first value is 2048 * .0025 - 5 = 0.12, shown as 0.1. The mask goes by the signed value
  // before rounding, so -150 and -123.4 count as below 100 and overflow "###.#". An overflow
  // prints "%" and the number's own digits, for -123.4 those of the nearest single, which run over
  // the "V" in column 49.
  const Case cases[channels] = {
      {2048, " .0025", "-5", "  0.1     V         "},
      {3048, " 1", "-2948", " 100      V         "},  // 100 and more: no decimal
      {0, " 1", "-150", "%-150     V         "},      // too wide for "###.#"
      {3071, " 4.887585528194904E-003", "-10.00977516174316", "  5.0     V         "},
      {0, " 1", " 99.96", "100.0     V         "},  // still below 100 before rounding
      {4000, " 1", " 8345", "%12345    V         "},
      {1000, "-.01", " 0", "-10.0     V         "},
      {0, " 1", "-123.4", "%-123.4000015258789 "},
  };
  std::array<ChannelLines, channels> file;
  for (int i = 0; i < channels; ++i) {
    file[i].gain = cases[i].gain;
    file[i].offset = cases[i].offset;
    pc.signals.set(0, i, cases[i].count);
  }
  pc.directory.write("voltmtr.dat", calibration_file(file));
  pc.keys.function_key(1).pause_ms(10);
  EXPECT_FALSE(run());
  for (int i = 0; i < channels; ++i) EXPECT_SCREEN(pc.screen, 39, 9 + i, cases[i].shown, normal) << "channel " << i;
}

TEST_F(VoltmtrTest, a_shorter_value_leaves_nothing_of_the_longer_one_before_it) {
  ChannelLines lines;
  lines.gain = " 1";
  lines.offset = "-123.4";
  give_calibration(0, lines);
  pc.signals.set(0, 0, 0);          // "%-123.4000015258789 ", past the "V"
  pc.signals.set(20'000, 0, 173);   // " 49.6"
  pc.signals.set(40'000, 0, 4000);  // "3877"
  // The checks fall at about 10, 30 and 50 ms, midway between the signal changes at 0, 20 and 40
  // ms. With gain 1 the later values are 173 - 123.4 = 49.6 and 4000 - 123.4 = 3876.6, and both
  // need the overwritten "V" drawn again.
  pc.keys.function_key(1).pause_ms(10).then(
      [&] { EXPECT_SCREEN(pc.screen, 35, 9, "=   %-123.4000015258789  ", normal); });
  pc.keys.pause_ms(20).then([&] { EXPECT_SCREEN(pc.screen, 35, 9, "=    49.6     V          ", normal); });
  pc.keys.pause_ms(20).then([&] { EXPECT_SCREEN(pc.screen, 35, 9, "=   3877      V          ", normal); });
  EXPECT_FALSE(run());
}

TEST_F(VoltmtrTest, a_dead_converter_shows_dashes_and_f10_still_leaves) {
  give_calibration();
  pc.card.set_stuck(true);
  // The long pause leaves time for all eight channels to run into the converter's timeout.
  pc.keys.function_key(1).pause_ms(1000).then([&] {
    for (int i = 0; i < channels; ++i) EXPECT_SCREEN(pc.screen, 35, 9 + i, "=   -----     V ", normal);
  });
  pc.keys.function_key(10).pause_ms(1000).then(
      [&] { EXPECT_SCREEN(pc.screen, 23, 10, " Spannungen anzeigen       =  F1 ", inverse); });
  EXPECT_FALSE(run());
}

TEST_F(VoltmtrTest, only_f10_leaves_the_display_and_it_is_seen_once_per_pass) {
  give_calibration();
  pc.signals.set(0, 2, 1000);
  // F2 opens a screen from the main menu, but must do nothing here.
  pc.keys.function_key(1).pause_ms(10).type("x5").function_key(2).function_key(3).pause_ms(10).then(
      [&] { EXPECT_SCREEN(pc.screen, 25, 4, " Anzeige der Eingangsspannungen ", inverse); });
  std::size_t accesses_before_f10 = 0;
  pc.keys.then([&] { accesses_before_f10 = pc.port_log.size(); }).function_key(10).pause_ms(10);
  EXPECT_FALSE(run());
  // The pass that was under way when F10 came is the last: eight
  // conversions of five or more accesses each, and none after it.
  EXPECT_EQ(pc.port_log.size() - accesses_before_f10, 0u) << "F10 is looked at before each pass";
}

}  // namespace
}  // namespace adc8::voltmtr
