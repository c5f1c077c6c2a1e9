/*
 * Drives the calibration screen with scripted keys and input levels and checks the screen, the
 * stored points and the file. A test first queues keys, pauses and checks; run() then plays them
 * in that order, so a check given to then() sees the state between two keys, and whatever it
 * captures must outlive run(). An entry stores its voltage together with the count read after
 * Enter, while gains and offsets are computed on F10, just before the file is written. Levels are
 * therefore changed between entries, at the clock's current time.
 */
#include <cmath>

#include "voltmtr/tests/voltmtr_fixture.h"

namespace adc8::voltmtr {
namespace {

constexpr int enter = 13;

// The first pause lets the entry open before the text is typed, the second lets the reading after
// Enter finish before a queued check looks at it.
class CalibrationTest : public VoltmtrTest {
 protected:
  // The zero point (F1) or the full-scale point (F2) with `typed` and Enter.
  void enter_point(int function_key, const std::string& typed) {
    pc.keys.function_key(function_key).pause_ms(10).type(typed).press(enter).pause_ms(10);
  }
  // Splits at CR LF and drops anything after the last one. A complete file gives 56 lines, and
  // field f of channel k is at index 7 * k + f, with the gain at f = 4.
  std::vector<std::string> saved_lines() {
    std::vector<std::string> lines;
    const std::string bytes = pc.directory.read("voltmtr.dat");
    for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    return lines;
  }
};

TEST_F(CalibrationTest, the_screen_draws_its_texts_with_channel_0_chosen) {
  give_calibration(0, example_channel());
  pc.keys.function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 1, 3,
                  " Vor einer Inbetriebnahme empfiehlt sich ein Abgleich der Meßeingänge" + std::string(11, ' '),
                  normal);
    EXPECT_SCREEN(pc.screen, 1, 4,
                  "       Dadurch wird die Genauigkeit der Meßergebnisse erhöht" + std::string(20, ' '), normal);
    for (int row : {5, 9}) EXPECT_SCREEN(pc.screen, 1, row, ruler() + " ", normal);
    // The text starts at column 18 and its first part is 35 characters long, so the digit's field
    // begins at column 53, where a newly chosen channel is written over it.
    EXPECT_SCREEN(pc.screen, 1, 7,
                  std::string(17, ' ') + " >>>>>> Messtelle wählen (0 - 7) =  0 <<<<<< " + std::string(18, ' '),
                  normal);
    EXPECT_SCREEN(pc.screen, 24, 11, " Nullabgleich            =  F1 ", inverse);
    EXPECT_SCREEN(pc.screen, 24, 12, " Endwert abgleich        =  F2 ", inverse);
    EXPECT_SCREEN(pc.screen, 24, 13, " Messung beenden         = F10 ", inverse);
    // The menu lines are 31 characters from column 24, so the inverse field must end at column 54.
    EXPECT_SCREEN(pc.screen, 55, 12, std::string(26, ' '), normal);
    // Channels 1 to 7 have no two counts to draw a line through.
    EXPECT_SCREEN(pc.screen, 1, 20, " Nicht berechnet (gleicher Meßwert bei Null- und Endwert): 1 2 3 4 5 6 7     ",
                  normal);
    for (int row : {1, 2, 6, 8, 10, 14, 15, 16, 17, 18, 19, 21, 25})
      EXPECT_SCREEN(pc.screen, 1, row, std::string(80, ' '), normal);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
  });
  EXPECT_FALSE(run());
  EXPECT_EQ(program.selected_channel, 0);
}

TEST_F(CalibrationTest, a_digit_from_0_to_7_chooses_the_channel_and_entering_again_chooses_0) {
  give_calibration();
  pc.keys.function_key(2).pause_ms(10).press('5').pause_ms(10).then([&] {
    // The cells on both sides stay normal: the inverse field covers just the three columns of the
    // value.
    EXPECT_SCREEN(pc.screen, 51, 7, "= ", normal);
    EXPECT_SCREEN(pc.screen, 53, 7, " 5 ", inverse);
    EXPECT_SCREEN(pc.screen, 56, 7, "<<<<<< ", normal);
  });
  // Neither 8, 9, other characters nor other function keys choose.
  pc.keys.type("89a/:").function_key(3).function_key(4).function_key(9).pause_ms(10).then([&] {
    // '8' comes right after the last valid digit and '/' right before '0' in the character code,
    // so both edges of the range are tried.
    EXPECT_SCREEN(pc.screen, 53, 7, " 5 ", inverse);
    EXPECT_EQ(program.selected_channel, 5);
  });
  pc.keys.press('7').press('0').pause_ms(10).then([&] { EXPECT_EQ(program.selected_channel, 0); });
  // Leaves the screen with channel 3 chosen and opens it again. The digit is in normal colours
  // then, since it turns inverse only when a key chooses it.
  pc.keys.press('3').function_key(10).pause_ms(10).function_key(2).pause_ms(10).then([&] {
    EXPECT_EQ(program.selected_channel, 0);
    EXPECT_SCREEN(pc.screen, 53, 7, " 0 ", normal);
  });
  EXPECT_FALSE(run());
}

TEST_F(CalibrationTest, two_points_give_the_example_line_in_the_file_and_on_the_display) {
  ChannelLines spare_only;
  spare_only.spare = "Eingang 6: Batterie";
  give_calibration(6, spare_only);
  pc.signals.set(0, 6, 2048);
  pc.keys.function_key(2).pause_ms(10).press('6');
  pc.keys.function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 15, "Eingangsspannung 1 anschliessen - Nullwert eintasten  0.00 V", normal);
    EXPECT_SCREEN(pc.screen, 30, 17, " Mit ENTER quittieren !", normal);
    // The prompt is 52 characters from column 10, so the cursor stands on the first cell of the
    // value's field, column 62.
    EXPECT_EQ(pc.screen.cursor_column(), 62);
    EXPECT_EQ(pc.screen.cursor_row(), 15);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::underline);
  });
  pc.keys.press('0').press(enter).pause_ms(10).then([&] {
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
    EXPECT_EQ(program.zero_volts[6], 0.0f);
    EXPECT_EQ(program.zero_count[6], 2048.0f);
    EXPECT_EQ(program.gain[6], 0.0f) << "the line changes only when the screen is left";
    // Set while the keys are played, because the clock's time at this point is not known
    // beforehand. The full-scale reading then finds 4094 counts.
    pc.signals.set(pc.clock.peek_us(), 6, 4094);
  });
  pc.keys.function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 15, "Eingangsspannung 2 anschliessen - Endwert eintasten   0.00 V", normal);
  });
  pc.keys.type("10").press(enter).pause_ms(10).then([&] {
    // The typed text goes over the value shown; the rest of it stays.
    EXPECT_SCREEN(pc.screen, 62, 15, "100.00 V", normal);
    EXPECT_SCREEN(pc.screen, 1, 20, " Nicht berechnet (gleicher Meßwert bei Null- und Endwert): 0 1 2 3 4 5 7 ",
                  normal);
  });
  pc.keys.function_key(10).pause_ms(10).then([&] {
    const std::vector<std::string> lines = saved_lines();
    ASSERT_EQ(lines.size(), 56u);
    const std::vector<std::string> channel_6(lines.begin() + 42, lines.begin() + 49);
    // The gain is 10 / (4094 - 2048) = 0.0048876, the offset 0 - 2048 * 0.0048876 = -10.00978.
    const std::vector<std::string> expected = {
        " 0", " 10", " 2048", " 4094", " 4.887585528194904E-003", "-10.00977516174316", "Eingang 6: Batterie"};
    EXPECT_EQ(channel_6, expected);
    // 3071 is 1023 counts above the zero point, half of the 2046 between the points, and so must
    // show as 5.0 V.
    pc.signals.set(pc.clock.peek_us(), 6, 3071);
  });
  pc.keys.function_key(1).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_SCREEN(pc.screen, 20, 15, " Meßeingang  6 =     5.0     V", normal);
}

// A terminal without F1-F10: Esc and a digit are the function keys on the
// screens, while in the entry Esc takes back the line and the digit after it
// counts, at typing speed.
TEST_F(CalibrationTest, esc_in_the_entry_from_a_terminal_takes_back_the_line) {
  give_calibration();
  // The first two pairs are F2 in the main menu and F1 on the calibration screen. Inside the entry
  // Esc discards "abc", and the 7 is typed text instead of F7.
  pc.keys.terminal_keys({"\x1b", "2", "\x1b", "1", "a", "b", "c", "\x1b", "7", "\r"}, 150);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.zero_volts[0], 7.0f);
}

TEST_F(CalibrationTest, the_first_field_of_the_entry_is_read_as_the_voltage) {
  struct Case {
    std::string typed;
    float volts;
  };
  // An unquoted comma ends the field, so "2,5" gives 2. Quotes keep the comma in the field, but
  // the number still ends there: "1,5" gives 1. Text without a number gives 0 and does not keep
  // the old voltage.
  const Case cases[] = {
      {"2,5", 2.0f},     {"abc", 0.0f},  {"2.5E-1", 0.25f}, {"  -7.5", -7.5f},
      {"\"1,5\"", 1.0f}, {"1D1", 10.0f}, {"12x", 12.0f},
  };
  give_calibration();
  pc.keys.function_key(2).pause_ms(10);
  for (const Case& c : cases) {
    enter_point(2, c.typed);
    // The reference c names an element of the array and not the loop's own copy, so each check
    // still finds its case when run() plays it after the loop.
    pc.keys.then([&] { EXPECT_EQ(program.full_volts[0], c.volts) << c.typed; });
  }
  EXPECT_FALSE(run());
}

TEST_F(CalibrationTest, enter_alone_keeps_the_voltage_but_takes_a_new_reading) {
  ChannelLines lines = example_channel();
  give_calibration(2, lines);
  pc.signals.set(0, 2, 4000);
  pc.keys.function_key(2).pause_ms(10).press('2').function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 62, 15, " 10.00 V", normal);
    // The reading is taken after Enter, not when the entry begins.
    pc.signals.set(pc.clock.peek_us(), 2, 4010);
  });
  pc.keys.press(enter).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.full_volts[2], 10.0f);
  // 4010 and not the 4000 that was on the input when the entry opened; the zero point is
  // untouched.
  EXPECT_EQ(program.full_count[2], 4010.0f);
  EXPECT_EQ(program.zero_count[2], 2048.0f);
}

TEST_F(CalibrationTest, a_typed_value_is_written_in_its_stored_digits) {
  give_calibration();
  pc.signals.set(0, 0, 3000);
  pc.keys.function_key(2).pause_ms(10);
  enter_point(2, "1.1");
  pc.keys.function_key(10).pause_ms(10);
  EXPECT_FALSE(run());
  const std::vector<std::string> lines = saved_lines();
  ASSERT_EQ(lines.size(), 56u);
  // 1.1 has no exact single; the file shows the digits of the nearest one.
  EXPECT_EQ(lines[1], " 1.100000023841858");
  EXPECT_EQ(lines[3], " 3000");
  // The quotient is computed in double precision as 3.666666746E-004 and then rounded to a single,
  // which is why the last digits differ from it.
  EXPECT_EQ(lines[4], " 3.66666674381122E-004");  // 1.1 V over 3000 counts
  EXPECT_EQ(lines[5], " 0");
}

TEST_F(CalibrationTest, channels_with_equal_counts_keep_their_line_and_the_file_is_still_written) {
  // Channel 1 was calibrated once, then its two points were taken again at
  // the same input: its line stays. Channel 0 gets a new line.
  ChannelLines calibrated;
  calibrated.gain = " .002";
  calibrated.offset = "-1";
  give_calibration(1, calibrated);
  pc.signals.set(0, 1, 1500);
  pc.signals.set(0, 0, 1000);
  pc.keys.function_key(2).pause_ms(10).press('1');
  enter_point(1, "0");
  enter_point(2, "5");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 20, " Nicht berechnet (gleicher Meßwert bei Null- und Endwert): 0 1 2 3 4 5 6 7",
                  normal);
  });
  pc.keys.press('0');
  // Channel 0 still has its zero point at 0 V and 0 counts, so this one entry is enough for a
  // line: 5 V / 1000 counts = 0.005, offset 0.
  enter_point(2, "5");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 20, " Nicht berechnet (gleicher Meßwert bei Null- und Endwert): 1 2 3 4 5 6 7 ",
                  normal);
  });
  pc.keys.function_key(10).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.gain[1], 0.002f);
  EXPECT_EQ(program.offset[1], -1.0f);
  EXPECT_EQ(program.gain[0], 0.005f);
  EXPECT_EQ(program.offset[0], 0.0f);
  // Channels without two different counts are skipped by the computation and keep the gain they
  // were loaded with.
  for (int k = 2; k < channels; ++k) EXPECT_EQ(program.gain[k], 0.0f);
  const std::vector<std::string> lines = saved_lines();
  ASSERT_EQ(lines.size(), 56u);
  // The old gain is kept as a value, not as text: it was loaded from " .002" and is written again
  // in the digits of its single.
  EXPECT_EQ(lines[7 + 4], " 2.000000094994903E-003");
  EXPECT_EQ(lines[4], " 4.999999888241291E-003");
}

TEST_F(CalibrationTest, a_line_beyond_the_range_of_a_single_keeps_the_channel_and_the_screen_says_so) {
  struct Case {
    const char* name;
    int full_count;
  };
  // Both points are finite singles, 3e38 V at 1000 counts and -3e38 V at the count given here. At
  // 1001 the gain would be -6e38, beyond the largest single of about 3.4e38. At 1002 the gain of
  // -3e38 fits, but the offset would be 3e38 + 1000 * 3e38, about 3e41.
  const Case cases[] = {{"gain", 1001}, {"offset", 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc bench;
    std::array<ChannelLines, channels> lines;
    // All other channels have a good line, so the message can name channel 3 alone.
    lines.fill(example_channel());
    bench.directory.write("voltmtr.dat", calibration_file(lines));
    Voltmtr volt(bench.pc);
    bench.signals.set(0, 3, 1000);
    bench.keys.function_key(2).pause_ms(10).press('3').function_key(1).pause_ms(10).type("3e38").press(enter);
    bench.keys.pause_ms(10).then([&] { bench.signals.set(bench.clock.peek_us(), 3, c.full_count); });
    bench.keys.function_key(2).pause_ms(10).type("-3e38").press(enter).pause_ms(10).then([&] {
      EXPECT_SCREEN(bench.screen, 1, 21, " Nicht berechnet (Gerade außerhalb des Zahlenbereichs): 3 ", normal);
    });
    bench.keys.function_key(10).pause_ms(10);
    EXPECT_FALSE(bench.run([&] { return volt.main(); }));
    // The two points are saved as entered, while gain and offset remain those of the example.
    lines[3].zero_volts = " 3.000000005497756E+038";
    lines[3].full_volts = "-3.000000005497756E+038";
    lines[3].zero_count = " 1000";
    lines[3].full_count = " " + std::to_string(c.full_count);
    EXPECT_EQ(bench.directory.read("voltmtr.dat"), calibration_file(lines));
  }
}

TEST_F(CalibrationTest, an_entry_without_a_reading_or_with_a_value_out_of_range_gives_no_point) {
  give_calibration(0, example_channel());
  pc.card.set_stuck(true);
  pc.keys.function_key(2).pause_ms(10);
  enter_point(1, "3");
  // The longer pause lets the wait for the stuck converter run out. The entry then returns before
  // anything is stored, so the typed 3 V is dropped as well.
  pc.keys.pause_ms(200).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 19, " Keine Messung: der Wandler antwortet nicht ! ", normal);
    EXPECT_EQ(program.zero_volts[0], 0.0f);
    EXPECT_EQ(program.zero_count[0], 2048.0f);
    pc.card.set_stuck(false);
    pc.signals.set(pc.clock.peek_us(), 0, 100);
  });
  // The converter answers again with 100, but the voltage is refused, and with it the count: the
  // pair is stored together or not at all.
  enter_point(2, "1E39");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 10, 19, " Spannung außerhalb des Zahlenbereichs: nicht übernommen ! ", normal);
    EXPECT_EQ(program.full_volts[0], 10.0f);
    EXPECT_EQ(program.full_count[0], 4094.0f);
  });
  // Every entry blanks the message row when it opens, so a good one leaves no old message behind.
  enter_point(2, "9");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 19, std::string(80, ' '), normal);
    EXPECT_EQ(program.full_volts[0], 9.0f);
    EXPECT_EQ(program.full_count[0], 100.0f);
  });
  EXPECT_FALSE(run());
}

TEST_F(CalibrationTest, an_ending_session_in_an_entry_takes_no_point_and_leaves_through_f10) {
  give_calibration(0, example_channel());
  // Differs from the stored 2048, so a point taken when the session closes would change the count,
  // and with it the gain in the file.
  pc.signals.set(0, 0, 3000);
  // The 7 is typed without Enter. The closing session ends the entry without a field, and the
  // screen's key loop then gets F10.
  pc.keys.function_key(2).pause_ms(10).function_key(1).pause_ms(10).type("7").close_session();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.zero_volts[0], 0.0f);
  EXPECT_EQ(program.zero_count[0], 2048.0f);
  // Leaving the screen computed the lines and wrote the file, as F10 does.
  EXPECT_EQ(saved_lines().at(4), " 4.887585528194904E-003");
}

}  // namespace
}  // namespace adc8::voltmtr
