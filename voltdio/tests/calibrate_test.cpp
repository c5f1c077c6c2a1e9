/*
 * Plays scripted keys through the calibration screens of a simulated PC and checks texts,
 * reference points and the resulting lines. Callbacks given to then run at their place in the
 * script, so they see the screen and the record between two keys. F1 takes the first point of the
 * selected channel and F2 the second; after F10 a channel without a usable line gets an error
 * screen, and then the main menu returns. A script that stops short of F10 in the main menu leaves
 * run without an exit status, hence EXPECT_FALSE(run()).
 */
#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {
namespace {

class CalibrateTest : public VoltdioTest {
 protected:
  // A missing file brings up an error screen of its own, which would take the first scripted key.
  void SetUp() override { give_empty_record(); }
};

void expect_error_screen(const TextScreen& screen, int channel) {
  // Builds a single character, so channel has to be 0 to 9.
  const std::string digit(1, char('0' + channel));
  expect_texts(screen, {{20, 12, " Abgleichfehler bei Kanal  " + digit + " "}, {20, 13, " Weiter mit beliebiger Taste "}});
}

TEST_F(CalibrateTest, two_points_give_the_line_in_volts_and_every_other_channel_its_error_screen) {
  pc.keys.function_key(2).pause_ms(10).then([&] {
    expect_texts(pc.screen, {{10, 10, " Vor einer Inbetriebnahme empfiehlt sich ein Ablgeich der Meßeingänge."},
                             {10, 11, " Dadurch wird die Genauigkeit der Meßergebnisse erhöht."},
                             {20, 13, " >>>>>> Meßstelle wählen (0 - 7)  0  <<<<<<"},
                             {25, 15, " Nullabgleich          = F1  "},
                             {25, 17, " Endwertabgleich       = F2  "},
                             {25, 19, " Messung beenden       = F10 "}});
    // Column 65 is the first one past the 55 characters that start at column 10, and 43 is the
    // width of the prompt one row below: the boxes must not spill over.
    expect_texts(pc.screen, {{65, 11, " "}, {20, 12, std::string(43, ' ')}}, background);
  });
  // The prompt's 0 stands in column 54, so the new digit with its blanks starts at 53.
  pc.keys.press('5').pause_ms(10).then([&] { EXPECT_SCREEN(pc.screen, 53, 13, " 5 ", highlight); });
  pc.keys.press('0').function_key(1).pause_ms(10).then([&] {
    expect_texts(pc.screen, {{20, 21, "Eingangsspannung 1 anschliessen und  Nullwert eingeben"},
                             {20, 22, "Pegel:               "},
                             {20, 23, "Mit RETURN bestätigen"}});
    EXPECT_EQ(std::pair(pc.screen.cursor_column(), pc.screen.cursor_row()), std::pair(28, 22));
  });
  pc.keys.type("0").press(13).pause_ms(10).then([&] {
    const std::string blanks(54, ' ');
    expect_texts(pc.screen, {{20, 21, blanks}, {20, 22, blanks}, {20, 23, blanks}}, erased);
    EXPECT_EQ(program.date.y1[0], 0.0f);
    EXPECT_EQ(program.date.x1[0], 95.0f);
  });
  pc.keys.pause_ms(50).function_key(2).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 21, "Eingangsspannung 2 anschliessen und  Endwert eingeben", highlight);
    // "Endwert" is one letter shorter than "Nullwert", so this prompt ends at column 72; column
    // 73, which the first prompt reached, has to be clear.
    EXPECT_SCREEN(pc.screen, 73, 21, " ", erased);
  });
  pc.keys.type("10").press(13).pause_ms(10);
  pc.keys.function_key(10).pause_ms(10);
  for (int k = 1; k < channels; ++k) {
    pc.keys.then([&, k] {
      expect_error_screen(pc.screen, k);
      // Channel 0 already has its line when the first error screen appears: (10 - 0) / (4095 - 95)
      // = 0.0025.
      EXPECT_FLOAT_EQ(program.date.s[0], 0.0025f);
    });
    pc.keys.press('x').pause_ms(10);
  }
  pc.keys.then([&] { expect_main_menu(pc.screen); });
  pc.keys.function_key(1).pause_ms(10);
  // Times are in microseconds. Going by the pauses, the first point is taken near 30 ms, the
  // second near 100 ms and the display after 190 ms, so changing a pause can move a reading onto
  // the wrong level.
  pc.signals.set(0, 0, 95);
  pc.signals.set(50'000, 0, 4095);
  pc.signals.set(150'000, 0, 2095);  // after both entries
  EXPECT_FALSE(run());
  // The offset is 0 - 0.0025 * 95 = -0.2375, so count 2095 shows 5.2375 - 0.2375 = 5.00 V.
  EXPECT_FLOAT_EQ(program.date.n[0], -0.2375f);
  EXPECT_EQ(program.date.y2[0], 10.0f);
  EXPECT_EQ(program.date.x2[0], 4095.0f);
  EXPECT_SCREEN(pc.screen, 25, 13, " Meßeingang 0 =       5.00   V ", highlight);
}

// A terminal without F1-F10: Esc and a digit are the function keys on the
// screens, while in the entry Esc clears the line and the digit after it
// counts, at typing speed.
TEST_F(CalibrateTest, esc_in_the_entry_from_a_terminal_clears_the_line) {
  pc.signals.set(0, 0, 95);
  // Esc 2 opens the calibration and Esc 1 the first entry. There 2.5 is typed, Esc wipes it and 3
  // counts as a digit; reading Esc 3 as F3 would not leave 3 in the record.
  pc.keys.terminal_keys({"\x1b", "2", "\x1b", "1", "2", ".", "5", "\x1b", "3", "\r"}, 150).pause_ms(100);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.y1[0], 3.0f);
  EXPECT_EQ(program.date.x1[0], 95.0f);
}

TEST_F(CalibrateTest, the_typed_word_takes_a_decimal_comma_and_anything_else_as_0) {
  struct Case {
    const char* typed;
    float stored;
  };
  // The last case has 20 digits, of which 19 are taken. "-1,25e1V" shows that an exponent is read
  // and the text after the number ignored.
  const Case cases[] = {{"2,5", 2.5f}, {"2.5", 2.5f}, {"-1,25e1V", -12.5f}, {"  3 4", 3.0f},
                        {"Volt", 0.0f}, {"12345678901234567890", 1234567890123456789.0f}};
  for (const Case& c : cases) {
    testing::VirtualPc bench;
    Voltdio volt{bench.pc};
    // With 99 in place beforehand, the "Volt" case proves that 0 was really stored.
    bench.keys.pause_ms(1).then([&] { volt.date.y1[0] = 99; });
    bench.keys.function_key(1).pause_ms(10).type(c.typed, 1).press(13).pause_ms(10);
    bench.run([&] {
      volt.calibrate();
      return 0;
    });
    EXPECT_EQ(volt.date.y1[0], c.stored) << c.typed;
  }
}

TEST_F(CalibrateTest, the_same_voltage_for_both_points_keeps_the_channels_line) {
  Data record;
  record.s[6] = 0.5f;
  record.n[6] = -1;
  pc.directory.write("VOLTDIO.DAT", encode_record(record));
  // The pause between the entries puts them on different counts, 100 and 3000, so only the equal
  // voltages stand in the way of a line. It would have slope 0 / 2900 = 0, and the channel keeps
  // 0.5 and -1 instead.
  pc.signals.set(0, 6, 100);
  pc.signals.set(30'000, 6, 3000);
  pc.keys.function_key(2).pause_ms(10).press('6');
  enter(1, "4,2");
  pc.keys.pause_ms(30);
  enter(2, "4.2");
  pc.keys.function_key(10).pause_ms(10);
  for (int k = 0; k < channels; ++k) {
    pc.keys.then([&, k] { expect_error_screen(pc.screen, k); });
    pc.keys.function_key(k == 6 ? 10 : 1).pause_ms(10);  // any key, a function key read whole
  }
  pc.keys.then([&] { expect_main_menu(pc.screen); });
  EXPECT_FALSE(run());
  EXPECT_EQ(program.date.s[6], 0.5f);
  EXPECT_EQ(program.date.n[6], -1.0f);
}

TEST_F(CalibrateTest, a_dead_converter_takes_no_point_and_says_so_in_one_line) {
  pc.card.set_stuck(true);
  pc.keys.function_key(2).pause_ms(10);
  enter(2, "10");
  // The wait has to outlast the converter's timeout, which the board test bounds at 150 ms.
  pc.keys.pause_ms(200).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 21, " Keine Messung: der Wandler antwortet nicht ! ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 22, std::string(54, ' '), erased);
    EXPECT_EQ(program.date.y2[0], 0.0f);
    EXPECT_EQ(program.date.x2[0], 0.0f);
  });
  EXPECT_FALSE(run());
}

// Points that a single holds but whose line it does not: the channel keeps
// its line and shows its error screen, and the end of the run stores the
// record with the points typed and the line as it was.
TEST_F(CalibrateTest, a_line_beyond_the_range_of_a_single_keeps_the_channel_and_gives_its_error_screen) {
  struct Case {
    const char* name;
    int end_count;
  };
  // With 3e38 at count 1000 and -3e38 at 1001, the gain is -6e38, past the limit of about 3.4e38.
  // At 1002 the gain of -3e38 fits, but the offset, 3e38 + 3e38 * 1000, does not.
  const Case cases[] = {{"gain", 1001}, {"offset", 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc bench;
    Data record;
    // The other channels get points that yield their stored gain again, 10 / 4000 = 0.0025, so
    // only channel 3 stops at an error screen.
    for (int k = 0; k < channels; ++k) record.y2[k] = 10, record.x2[k] = 4000, record.s[k] = 0.0025f;
    bench.directory.write("VOLTDIO.DAT", encode_record(record));
    Voltdio volt{bench.pc};
    bench.signals.set(0, 3, 1000);
    bench.keys.function_key(2).pause_ms(10).press('3').function_key(1).pause_ms(10).type("3e38").press(13).pause_ms(10);
    // The count changes only after the first entry is finished, since that one must read 1000.
    bench.keys.then([&] { bench.signals.set(bench.clock.peek_us(), 3, c.end_count); });
    bench.keys.function_key(2).pause_ms(10).type("-3e38").press(13).pause_ms(10);
    bench.keys.function_key(10).pause_ms(10).then([&] { expect_error_screen(bench.screen, 3); });
    bench.keys.press('x').pause_ms(10).then([&] { expect_main_menu(bench.screen); });
    bench.keys.function_key(10);
    EXPECT_EQ(bench.run([&] { return volt.main(); }), 0);
    Data stored = record;
    // Only the four point values differ from the original record; s[3] and n[3] stay.
    stored.y1[3] = 3e38f, stored.x1[3] = 1000, stored.y2[3] = -3e38f, stored.x2[3] = float(c.end_count);
    EXPECT_EQ(bench.directory.read("VOLTDIO.DAT"), encode_record(stored));
  }
}

TEST_F(CalibrateTest, a_value_beyond_the_range_of_a_single_is_no_point) {
  pc.keys.function_key(2).pause_ms(10);
  enter(1, "1e39");
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 20, 21, " Wert außerhalb des Zahlenbereichs: nicht übernommen ", highlight);
    EXPECT_EQ(program.date.y1[0], 0.0f);
  });
  pc.keys.function_key(10).pause_ms(10);
  for (int k = 0; k < channels; ++k) pc.keys.press('x').pause_ms(10);
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  // All zero bytes show that neither the voltage nor its count reached the record.
  EXPECT_EQ(pc.directory.read("VOLTDIO.DAT"), std::string(record_size, '\0'));
}

}  // namespace
}  // namespace adc8::voltdio
