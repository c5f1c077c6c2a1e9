/*
 * Drives the calibration screen with scripted keys against a simulated card and checks screen,
 * reference points and resulting lines. Each test queues keys, pauses and checks first; run() then
 * plays them, so a check placed in then() sees the program at that point of the script. RETURN in
 * an entry takes the typed resistance with the measured counts as a point, and F10 turns the
 * points into gain and offset. Where run() is expected to hold no status, the script ends with the
 * program still running.
 */
#include <cmath>

#include "rtdtemp/tests/rtdtemp_fixture.h"

namespace adc8::rtdtemp {
namespace {

// Attribute of the selected channel's digit, distinct from the highlighted text around it.
constexpr std::uint8_t selection = 0xCE;
// Attribute of the three entry rows once the entry has closed and blanked them.
constexpr std::uint8_t erased = 0x10;

class CalibrateTest : public RtdtempTest {
 protected:
  // Without a data file the program would open with its error screen and take the first scripted
  // key as the answer.
  void SetUp() override { give_empty_calibration(); }
  // Enters reference 1 or 2 with `value` typed and Enter.
  void enter(int reference, const char* value) {
    // The first pause lets the entry open before the typing. The last one covers the measurement:
    // 20 ms of settling and ten conversions 1 ms apart, about 30 ms.
    pc.keys.function_key(reference).pause_ms(10).type(value).press(13).pause_ms(100);
  }
};

TEST_F(CalibrateTest, two_references_give_the_line_through_both_points) {
  // The block is queued here and runs inside run(), so it may rely on the signals that are set
  // further down.
  pc.keys.function_key(2).pause_ms(50).then([&] {
    EXPECT_SCREEN(pc.screen, 6, 9, " Vor einer Inbetriebnahme empfiehlt sich ein Ablgeich der Meßeingänge.", highlight);
    EXPECT_SCREEN(pc.screen, 6, 10, "           Dadurch wird die Genauigkeit der Meßergebnisse erhöht.     ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 12, " >>>>>> Meßstelle wählen (0 - 7)", highlight);
    EXPECT_SCREEN(pc.screen, 53, 12, " 0 ", selection);
    EXPECT_SCREEN(pc.screen, 56, 12, " <<<<<<", highlight);
    EXPECT_SCREEN(pc.screen, 25, 14, " Nullabgleich          = F1  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 16, " Endwertabgleich       = F2  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 18, " Messung beenden       = F10 ", highlight);
  });
  pc.keys.press('3').pause_ms(50).then([&] { EXPECT_SCREEN(pc.screen, 53, 12, " 3 ", selection); });
  pc.keys.function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 20, "  Widerstand 1 anschliessen und Wert eingeben  ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 21, " Wert :                                        ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 22, "           Mit RETURN bestätigen               ", highlight);
    // Column 28 is where the first typed character lands; the field's leading blank stands at 27.
    EXPECT_EQ(pc.screen.cursor_column(), 28);
    EXPECT_EQ(pc.screen.cursor_row(), 21);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::solid_block);
  });
  pc.keys.type("100").pause_ms(10).then([&] { EXPECT_SCREEN(pc.screen, 27, 21, " 100 ", highlight); });
  pc.keys.press(13).pause_ms(100).then([&] {
    for (int row = 20; row <= 22; ++row) EXPECT_SCREEN(pc.screen, 20, row, std::string(54, ' '), erased);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
    EXPECT_EQ(program.date.y1[3], 100.0f);
    EXPECT_EQ(program.date.x1[3], 1000.0f);
  });
  pc.keys.function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 20, "  Widerstand 2 anschliessen und Wert eingeben  ", highlight);
  });
  // The entry takes a comma as the decimal point. The points (1000, 100) and (1385, 138.5) give a
  // gain of 38.5 / 385 = 0.1 and an offset of 100 - 0.1 * 1000 = 0.
  pc.keys.type("138,5").press(13).pause_ms(100);
  pc.keys.function_key(10).pause_ms(50).then([&] {
    EXPECT_FLOAT_EQ(program.date.s[3], 0.1f);
    EXPECT_NEAR(program.date.n[3], 0.0f, 1e-5f);
  });
  pc.keys.function_key(1).pause_ms(500);
  // The pauses up to the first RETURN add up to 120 ms and the second entry opens after 220 ms, so
  // the change at 200 ms falls between the two measurements.
  pc.signals.set(0, 3, 1000);
  pc.signals.set(200'000, 3, 1385);  // reference 2 connected before its entry
  EXPECT_FALSE(run());
  // Row 13 is channel 3. Its 1385 counts are 138.5 ohms, which the polynomial turns into 100.00
  // degrees.
  EXPECT_SCREEN(pc.screen, 42, 13, " 100.00 ", highlight);
}

// Channel 1 gets the same point twice, 500 counts at 50 ohms, so both differences are 0 and no
// line can be drawn. Its error must not keep channel 2 from being computed.
TEST_F(CalibrateTest, equal_references_give_the_error_screen_and_the_other_channels_are_still_computed) {
  pc.signals.set(0, 1, 500);
  pc.signals.set(0, 2, 800);
  pc.keys.function_key(2).pause_ms(10).press('1');
  enter(1, "50");
  enter(2, "50");
  // Choosing another channel keeps the points already taken; they are evaluated together when F10
  // leaves the screen.
  pc.keys.press('2');
  enter(1, "80");
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 12, " Abgleichfehler bei Kanal  1 ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 13, " Weiter mit beliebiger Taste ", highlight);
    EXPECT_SCREEN(pc.screen, 1, 14, std::string(80, ' '), 0x13);
  });
  pc.keys.press('j').pause_ms(10);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.s[1], 0.0f);
  EXPECT_EQ(program.date.n[1], 0.0f);
  // Only reference 1: the line through that point and the origin.
  EXPECT_FLOAT_EQ(program.date.s[2], 0.1f);
  EXPECT_NEAR(program.date.n[2], 0.0f, 1e-5f);
  EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
}

TEST_F(CalibrateTest, only_f10_leaves_and_the_selected_channel_stays_selected) {
  // 5 is the one valid choice here: 8 and 9 lie outside 0 to 7, and a plain D, which shares its
  // code with F10, must not leave. The pair 0, 61 is F3, which has no function on this screen.
  pc.keys.function_key(2).pause_ms(10).type("5D8x9q").press(0).press(61).pause_ms(50).then([&] {
    EXPECT_SCREEN(pc.screen, 53, 12, " 5 ", selection);
    EXPECT_SCREEN(pc.screen, 20, 12, " >>>>>> Meßstelle wählen (0 - 7)", highlight);
  });
  // The selection is kept in the program object, so it survives leaving and reopening the screen.
  pc.keys.function_key(10).pause_ms(50).function_key(2).pause_ms(50).then([&] {
    EXPECT_SCREEN(pc.screen, 53, 12, " 5 ", selection);
  });
  pc.keys.function_key(10).function_key(10);
  EXPECT_EQ(run(), 0);
  for (int i = 0; i < channels; ++i) EXPECT_EQ(program.date.s[i], 0.0f) << "no entry, no change";
  EXPECT_EQ(program.channel, 5);
}

TEST_F(CalibrateTest, the_entry_skips_empty_lines_and_takes_the_first_word_with_its_edits) {
  pc.signals.set(0, 0, 2000);
  pc.keys.function_key(2).pause_ms(10).function_key(1).pause_ms(10);
  // Neither an empty line nor one holding just a blank closes the entry.
  pc.keys.press(13).press(' ').press(13).pause_ms(10).then([&] {
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::solid_block) << "RETURN alone keeps the entry open";
    EXPECT_SCREEN(pc.screen, 20, 20, "  Widerstand 1 anschliessen", highlight);
  });
  // Backspace removes the x, leaving "  12,75 und mehr". The leading blanks are skipped and the
  // first word gives 12.75.
  pc.keys.type("  12x", 1).press(8).type(",75 und mehr", 1).press(13).pause_ms(100);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.y1[0], 12.75f);
  EXPECT_EQ(program.date.x1[0], 2000.0f);
}

// A terminal without F1-F10: Esc and a digit are the function keys on the
// screens, while in the entry Esc clears the line and the digit after it
// counts, at typing speed.
TEST_F(CalibrateTest, esc_in_the_entry_from_a_terminal_clears_the_line) {
  pc.signals.set(0, 0, 2000);
  // Esc 2 opens the calibration and Esc 1 the entry. There Esc discards 2.5, and the following 3
  // is a digit, not F3, so the value is 3.
  pc.keys.terminal_keys({"\x1b", "2", "\x1b", "1", "2", ".", "5", "\x1b", "3", "\r"}, 150).pause_ms(100);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.y1[0], 3.0f);
  EXPECT_EQ(program.date.x1[0], 2000.0f);
}

TEST_F(CalibrateTest, the_entry_takes_at_most_nineteen_characters_and_a_word_that_is_no_number_as_0) {
  pc.keys.function_key(2).pause_ms(10);
  // Of the 22 digits typed, the last three are dropped; the blank after the nineteenth shows that
  // none of them reached the field.
  pc.keys.function_key(1).pause_ms(10).type("1234567890123456789999", 1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 28, 21, "1234567890123456789 ", highlight);
  });
  pc.keys.press(13).pause_ms(100);
  pc.keys.function_key(2).pause_ms(10).type("abc").press(13).pause_ms(100);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.y1[0], 1234567890123456789.0f);
  EXPECT_EQ(program.date.y2[0], 0.0f);
}

// The reading comes back as NaN, so the typed 100 is not stored either: a point is taken whole or
// not at all. With no point, F10 returns to the menu without a calibration error.
TEST_F(CalibrateTest, a_dead_converter_takes_no_point_and_says_so) {
  pc.card.set_stuck(true);
  pc.keys.function_key(2).pause_ms(10);
  enter(1, "100");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 20, 20, " Keine Messung: der Wandler antwortet nicht ! ", highlight);
    EXPECT_EQ(program.date.y1[0], 0.0f);
    EXPECT_EQ(program.date.x1[0], 0.0f);
  });
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
  });
  EXPECT_FALSE(run());
}

// Both typed values fit a single, but the gain is (-3e38 - 3e38) / (1001 - 1000) = -6e38, beyond
// its limit of about 3.4e38. The channel then has to keep its loaded line.
TEST_F(CalibrateTest, a_line_beyond_the_range_of_a_single_keeps_the_channel_and_the_file) {
  const float s[channels] = {0.035f, 0.035f, 0.035f, 0.035f, 0.035f, 0.035f, 0.035f, 0.035f};
  const float n[channels] = {60, 60, 60, 60, 60, 60, 60, 60};
  const std::string before = date_file(s, n);
  pc.directory.write("PT100.DAT", before);
  pc.signals.set(0, 4, 1000);
  pc.keys.function_key(2).pause_ms(10).press('4');
  enter(1, "3e38");
  // The signal changes when the script gets here, after the first measurement, so the references
  // differ by exactly one count.
  pc.keys.then([&] { pc.signals.set(pc.clock.peek_us(), 4, 1001); });
  enter(2, "-3e38");
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 12, " Abgleichfehler bei Kanal  4 ", highlight);
  });
  // The x answers the error screen and F10 ends the program, which stores the file again; the
  // unchanged values must print to the same bytes.
  pc.keys.press('x').pause_ms(10).function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.date.s[4], 0.035f);
  EXPECT_EQ(pc.directory.read("PT100.DAT"), before);
}

}  // namespace
}  // namespace adc8::rtdtemp
