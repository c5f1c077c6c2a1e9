/*
 * Drives the calibration menu by scripted keys: choosing a channel, entering its zero (F1) and
 * full-scale (F2) points, and F10, which computes gain and offset for the channels and saves. The
 * converter's counts are set as signals on the virtual PC, so a point pairs a typed voltage with
 * the count present at that time. Checks queued with then() run between the keys and see the
 * screen and tables as they are at that moment; those after run() see the final state and the
 * file.
 */
#include <cstring>
#include <string>

#include "mvmeter/tests/mvmeter_fixture.h"

namespace adc8::mvmeter {
namespace {

class CalibrationTest : public MvmeterTest {
 protected:
  // All tables start at 0, so F10 would stop at channel 0 with equal voltages. Tests that need a
  // successful computation write their own points over this file.
  void SetUp() override { give_empty_calibration(); }
  // Selects `channel`, opens the zero-point (F1) or full-scale (F2) entry and
  // types `mv` with Enter.
  void enter(int channel, int function_key, const char* mv) {
    // The channel key is formed as '0' + channel, so `channel` must be 0 to 7. The caller must
    // already have opened the calibration menu with F2.
    pc.keys.press('0' + channel).function_key(function_key).pause_ms(10).type(mv).press(13).pause_ms(10);
  }
  // Table t (1-7) of channel k as stored in the file.
  static double stored(const std::string& file, int k, int t) {
    // Channel 5, table 3 is at 6 * (7 * 5 + 3 - 1) = 222. The bytes are copied unchecked, so
    // callers make sure first that the file holds 336 bytes.
    SixByteReal value;
    std::memcpy(value.data(), file.data() + 6 * (7 * k + t - 1), 6);
    return decode_six_byte_real(value);
  }
};

// `channel` is the digit shown in inverse between the arrows. After a completed entry callers
// expect '0' here, since the menu comes back with channel 0 selected.
void expect_calibration_menu(const TextScreen& screen, char channel) {
  EXPECT_SCREEN(screen, 5, 5, "Vor einer Inbetriebnahme empfiehlt sich ein Abgleich der Meßeingänge.", normal);
  EXPECT_SCREEN(screen, 5, 6, "     Dadurch wird die Genauigkeit der Meßergebnisse erhöht.", normal);
  EXPECT_SCREEN(screen, 10, 9, ">>>>>> Meßstelle wählen (0 - 7) ", normal);
  EXPECT_SCREEN(screen, 42, 9, std::string{' ', channel, ' '}, inverse);
  EXPECT_SCREEN(screen, 45, 9, "<<<<<<", normal);
  EXPECT_SCREEN(screen, 15, 13, " Nullabgleich         =  F1 ", inverse);
  EXPECT_SCREEN(screen, 15, 15, " Endwertabgleich      =  F2 ", inverse);
  EXPECT_SCREEN(screen, 15, 17, " Messung beenden      = F10 ", inverse);
}

// A terminal without F1-F10: Esc and a digit are the function keys in the
// menus, while in the entry Esc starts it again at once and the digits after
// it count, at typing speed.
TEST_F(CalibrationTest, esc_in_the_entry_from_a_terminal_starts_it_again) {
  give_points();
  pc.signals.set(0, 0, 50);
  // In order: F2 opens the menu, F1 the zero entry, 12 is typed and dropped by Esc, 34 is typed
  // and entered, and Esc with 0 is F10, which saves. Had Esc not restarted the field, the value
  // would not be 34; had it waited for a following digit, the 3 would be taken as a function key.
  pc.keys.terminal_keys({"\x1b", "2", "\x1b", "1", "1", "2", "\x1b", "3", "4", "\r", "\x1b", "0"}, 150);
  pc.keys.pause_ms(100).then([&] { EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ"); });
  EXPECT_FALSE(run());
  EXPECT_EQ(program.zero_mv[0], 34.0);
  const std::string file = pc.directory.read("MVMETER.DAT");
  ASSERT_EQ(file.size(), 336u);
  EXPECT_EQ(stored(file, 0, 1), 34.0);
  EXPECT_EQ(stored(file, 0, 3), 50.0);
}

// The line goes through (100, 0 mV) and (3100, 1000 mV): the gain is 1000 / 3000 and the offset 0
// - gain * 100, about -33.3. Count 1600 then shows as 533.3 - 33.3 = 500.0 mV.
TEST_F(CalibrationTest, two_points_give_the_line_the_display_uses_and_the_file_keeps) {
  give_points();  // the other channels' points, so that all can be computed
  pc.signals.set(0, 5, 100);
  pc.keys.function_key(2).pause_ms(10).then([&] { expect_calibration_menu(pc.screen, '0'); });
  pc.keys.press('5').then([&] { expect_calibration_menu(pc.screen, '5'); });
  pc.keys.function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 10, "Eingangsspannung 1 anschliessen - Nullwert eintasten", normal);
    EXPECT_SCREEN(pc.screen, 20, 12, "Mit ENTER quittieren !", normal);
    EXPECT_SCREEN(pc.screen, 10, 24, " Komma statt Dezimalpunkt -- Eingabe in mV ", inverse);
    EXPECT_EQ(pc.screen.cursor_column(), 20);
    EXPECT_EQ(pc.screen.cursor_row(), 15);
  });
  pc.keys.type("0").press(13).pause_ms(10).then([&] {
    expect_calibration_menu(pc.screen, '0');  // the channel is 0 again
    EXPECT_EQ(program.zero_mv[5], 0);
    EXPECT_EQ(program.zero_count[5], 100);
    // The new count applies from the present moment on, after the zero reading has been checked
    // and before the full-scale one is taken.
    pc.signals.set(pc.clock.peek_us(), 5, 3100);
  });
  // Channel 5 has to be selected again, as the finished zero entry put the selection back to 0.
  pc.keys.press('5').function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 10, "Eingangsspannung 2 anschliessen - Endwert eintasten", normal);
  });
  pc.keys.type("1000").press(13).pause_ms(10);
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ");
    pc.signals.set(pc.clock.peek_us(), 5, 1600);
  });
  pc.keys.function_key(1).pause_ms(600);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.gain[5], 1000.0 / 3000.0);
  EXPECT_EQ(program.offset[5], 0 - (1000.0 / 3000.0) * 100);
  EXPECT_SCREEN(pc.screen, 15, 13, "Meßeingang 5 =      500.0  mV");

  const std::string file = pc.directory.read("MVMETER.DAT");
  ASSERT_EQ(file.size(), 336u);
  EXPECT_EQ(stored(file, 5, 1), 0.0);
  EXPECT_EQ(stored(file, 5, 2), 1000.0);
  EXPECT_EQ(stored(file, 5, 3), 100.0);
  EXPECT_EQ(stored(file, 5, 4), 3100.0);
  // One third has no exact 40-bit form, so the stored gain and offset are compared within a
  // tolerance, while the points above are exact.
  EXPECT_NEAR(stored(file, 5, 5), 1.0 / 3, 1e-12);
  EXPECT_NEAR(stored(file, 5, 6), -100.0 / 3, 1e-10);
  // 0x8a is 138, so the power is 138 - 129 = 9, and 1000 / 512 = 1.953125; the fraction .953125 *
  // 128 = 122 is 0x7a. The explicit length 6 is needed because the literal contains zero bytes.
  EXPECT_EQ(file.substr(6 * (7 * 5 + 1), 6), std::string("\x8a\x00\x00\x00\x00\x7a", 6));  // 1000.0
}

TEST_F(CalibrationTest, channel_keys_0_to_7_select_and_other_keys_do_nothing) {
  // 6 is selected first, so the ignored 8, 9 and a must leave it standing.
  pc.keys.function_key(2).press('6').press('8').press('9').press('a').then([&] {
    expect_calibration_menu(pc.screen, '6');
  });
  pc.keys.function_key(4).then([&] { expect_calibration_menu(pc.screen, '0'); });  // drawn again, channel 0
  EXPECT_FALSE(run());
}

TEST_F(CalibrationTest, esc_starts_the_entry_again_in_the_same_place) {
  pc.signals.set(0, 0, 700);
  // Esc erases nothing: 99 stays on the screen while the cursor returns to column 20, and the 12
  // typed next is a fresh number. The count is read only after Enter.
  pc.keys.function_key(2).function_key(1).pause_ms(10).type("99").press(27).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 15, "99");
    EXPECT_EQ(pc.screen.cursor_column(), 20);
    EXPECT_EQ(program.zero_count[0], 0);  // no reading taken yet
  });
  pc.keys.type("12").press(13).pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.zero_mv[0], 12);
  EXPECT_EQ(program.zero_count[0], 700);
}

// With count 0 at the zero point the offset is just zero_mv. Channel 3 goes from -3 mV to 100 mV
// over 1000 counts: gain 0.103, offset -3.
TEST_F(CalibrationTest, f10_without_entries_recomputes_every_channel_from_the_stored_points) {
  Mvmeter points(pc.pc);
  for (int k = 0; k < channels; ++k) {
    points.zero_mv[k] = -k;
    points.full_mv[k] = 100;
    points.zero_count[k] = 0;
    points.full_count[k] = 1000;
    points.spare[k] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<std::uint8_t>(0x80 + k)};  // zero, with bytes behind
  }
  std::string file = points.calibration_bytes();
  // The loader takes the first 336 bytes; the save writes just those, so the tail is gone from the
  // saved file.
  file += "trailing bytes are not read";
  pc.directory.write("MVMETER.DAT", file);
  pc.keys.function_key(2).function_key(10).pause_ms(10);
  EXPECT_FALSE(run());

  const std::string saved = pc.directory.read("MVMETER.DAT");
  ASSERT_EQ(saved.size(), 336u);
  for (int k = 0; k < channels; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(program.gain[k], (100.0 + k) / 1000);
    EXPECT_EQ(program.offset[k], -k);
    // Tables 1 to 4 are the points and table 7 the spare, both unchanged. Tables 5 and 6, gain and
    // offset, are the ones recomputed.
    EXPECT_EQ(saved.substr(6 * (7 * k), 6 * 4), file.substr(6 * (7 * k), 6 * 4));  // the points as they were
    EXPECT_EQ(saved.substr(6 * (7 * k + 6), 6), file.substr(6 * (7 * k + 6), 6));  // spare, byte for byte
  }
}

// Channels are computed in ascending order, so 0 to 4 already have their new gain of 10 / 100 =
// 0.1 in memory when channel 5 stops the run. Channels 5 to 7 keep the 0 they were loaded with,
// and nothing is saved.
TEST_F(CalibrationTest, equal_voltages_stop_the_computation_before_the_division_and_the_file_stays) {
  give_points();
  std::string file = pc.directory.read("MVMETER.DAT");
  // Table 2 of channel 5, full_mv, is at byte 216; six zero bytes make it 0 mV, the same as its
  // zero_mv.
  file.replace(6 * (7 * 5 + 1), 6, 6, '\0');  // channel 5: 0 mV twice, at different counts
  pc.directory.write("MVMETER.DAT", file);
  pc.keys.function_key(2).function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 10, "Abbruch wegen Abgleichfehler", normal);
    EXPECT_SCREEN(pc.screen, 10, 12, "Bitte Taste drücken", normal);
    EXPECT_SCREEN(pc.screen, 1, 9, std::string(80, ' '));
  });
  pc.keys.function_key(3).pause_ms(10).then([&] { EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ"); });
  EXPECT_FALSE(run());
  EXPECT_EQ(pc.keys.pending(), 0u);  // both codes of the key were read
  for (int k = 0; k < 5; ++k) EXPECT_EQ(program.gain[k], 0.1) << k;
  for (int k = 5; k < channels; ++k) EXPECT_EQ(program.gain[k], 0.0) << k;
  EXPECT_EQ(pc.directory.read("MVMETER.DAT"), file);
}

// The signal stays at 2000 for both entries, so the voltages differ but the count difference, the
// divisor of the gain, is 0.
TEST_F(CalibrationTest, equal_counts_fail_the_computation_too) {
  pc.signals.set(0, 0, 2000);
  pc.keys.function_key(2);
  enter(0, 1, "0");
  enter(0, 2, "500");
  pc.keys.function_key(10).pause_ms(10).then([&] { EXPECT_SCREEN(pc.screen, 10, 10, "Abbruch wegen Abgleichfehler"); });
  EXPECT_FALSE(run());
  EXPECT_EQ(program.gain[0], 0.0);
}

// The typed 250 must be dropped along with the failed reading; storing it alone would pair a new
// voltage with an old count.
TEST_F(CalibrationTest, a_point_without_a_reading_is_not_taken) {
  pc.card.set_stuck(true);
  pc.keys.function_key(2).function_key(1).pause_ms(10).type("250").press(13).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 10, 17, "Keine Messung: der Wandler antwortet nicht. Bitte Taste drücken");
  });
  pc.keys.press(' ').pause_ms(10).then([&] { expect_calibration_menu(pc.screen, '0'); });
  EXPECT_FALSE(run());
  EXPECT_EQ(program.zero_mv[0], 0);
}

// A typed 12,3 is what the file holds for 12.3, so it meets the file's 12.3
// as an equal voltage and the save is stopped.
TEST_F(CalibrationTest, a_typed_value_is_kept_as_the_file_holds_it_so_equal_voltages_are_seen) {
  give_points();
  Mvmeter loaded(pc.pc);
  ASSERT_TRUE(loaded.load_calibration());
  // calibration_bytes() rounds this 12.3 to 40 bits, so the program loads a value slightly
  // different from the double 12.3. The typed 12,3 equals it only if it is rounded the same way.
  loaded.zero_mv[2] = 12.3;
  const std::string file = loaded.calibration_bytes();
  pc.directory.write("MVMETER.DAT", file);
  pc.signals.set(0, 2, 3000);
  pc.keys.function_key(2);
  enter(2, 2, "12,3");
  pc.keys.then([&] {
    EXPECT_EQ(program.full_mv[2], program.zero_mv[2]);
    EXPECT_EQ(program.full_count[2], 3000);
  });
  pc.keys.function_key(10).pause_ms(10).then([&] { EXPECT_SCREEN(pc.screen, 10, 10, "Abbruch wegen Abgleichfehler"); });
  EXPECT_FALSE(run());
  EXPECT_EQ(pc.directory.read("MVMETER.DAT"), file);
}

}  // namespace
}  // namespace adc8::mvmeter
