/*
 * Drives the calibration screen by queued keys and checks the screen, the program's variables and
 * the THERM1.DAT it writes. Everything is queued before the run: a step given to then() runs when
 * the keys before it have been played, so it can change an input or look at the screen in the
 * middle of the dialog. The cases cover a good line, the reading of typed values, calibrations
 * that must leave the channel as it was, and saves that fail. Table cases each build their own
 * machine and program, so nothing carries over from one to the next.
 */
#include <cerrno>
#include <fstream>
#include <iterator>

#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

class CalibrationTest : public TcmeterTest {
 protected:
  // Start-up fails without a data file. Tests that need other contents write over this one before
  // they run.
  void SetUp() override { give_file(); }
  // Chooses `channel` and `type` on the calibration screen.
  void choose(char channel, char type) { pc.keys.press(channel).pause_ms(5).press(type).pause_ms(5); }
  // Types `text` and Enter at one point, while `input` carries `count`.
  void point(const char* text, int input, int count) {
    // Set from within the key queue, since both points read the same input: set ahead of the run,
    // the second count would already stand at the first point.
    pc.keys.then([this, input, count] { pc.signals.set(pc.clock.peek_us(), input, count); });
    // enter_point reads the converter only after Enter, so the count set above is the one taken
    // with this text.
    pc.keys.type(text).press(13).pause_ms(5);
  }
  // The seven lines of `channel` in the file written.
  std::vector<std::string> channel_lines(int channel) {
    const std::vector<std::string> lines = file_lines_written();
    EXPECT_EQ(lines.size(), 56u);
    // Channel 3 has the elements 21 to 27, counted from 0.
    return {lines.begin() + channel * 7, lines.begin() + channel * 7 + 7};
  }
};

TEST_F(CalibrationTest, the_example_channel_gives_its_line_and_its_seven_file_lines) {
  pc.keys.function_key(3).pause_ms(5).then([&] {
    EXPECT_SCREEN(pc.screen, 1, 3, " Vor einer Inbetriebnahme oder beim Tausch des Messfühlers erhöht ein Abgleich",
                  normal);
    EXPECT_SCREEN(pc.screen, 1, 4, "             des entsprechenden Meßeingangs die Genauigkeit", normal);
    EXPECT_SCREEN(pc.screen, 1, 5, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 18, 7, " >>>>>> Messtelle wählen (0 - 7) =   <<<<<< ", normal);
    EXPECT_SCREEN(pc.screen, 1, 9, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 24, 10, " Messung beenden         = F10 ", inverse);
  });
  // The first key chooses the channel, the second its thermocouple type.
  choose('3', '3');
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 52, 7, " 3 ", inverse);
    EXPECT_SCREEN(pc.screen, 33, 8, "  NiCr-Ni   ", inverse);
    EXPECT_SCREEN(pc.screen, 10, 15, "Eingangsspannung 1 anschliessen - Nullwert eintasten ", inverse);
    EXPECT_SCREEN(pc.screen, 30, 17, " Mit ENTER quittieren !", inverse);
    EXPECT_SCREEN(pc.screen, 62, 15, "  0.00 mV", inverse);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::underline);
    EXPECT_EQ(pc.screen.cursor_column(), 62);
  });
  point("0", 3, 100);
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 10, 15, "Eingangsspannung 2 anschliessen - Endwert eintasten   0.00 mV", inverse);
  });
  point("50", 3, 3000);
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 15, std::string(80, ' '), normal);
    EXPECT_SCREEN(pc.screen, 1, 17, std::string(80, ' '), normal);
    EXPECT_SCREEN(pc.screen, 33, 8, "  NiCr-Ni   ", normal);
    EXPECT_SCREEN(pc.screen, 24, 10, " Messung beenden         = F10 ", inverse);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
    // 50 mV over 3000 - 100 = 2900 counts is a gain of 0.017241379; the offset is 0 - 100 *
    // 0.017241379 = -1.7241379.
    EXPECT_FLOAT_EQ(program.gain[3], 0.017241379f);
    EXPECT_FLOAT_EQ(program.offset[3], -1.7241379f);
  });
  // The calibration shows at once: 1550 counts are 25 mV.
  pc.keys.function_key(10).pause_ms(5).then([&] { pc.signals.set(pc.clock.peek_us(), 3, 1550); });
  // 1550 * 0.017241379 is 26.724, less 1.724 is 25.0. The display computes with the gain and
  // offset in memory, so the file need not be loaded again.
  pc.keys.function_key(2).pause_ms(20).then([&] { EXPECT_SCREEN(pc.screen, 39, 12, " 25.0", normal); });
  EXPECT_FALSE(run());
  // The long digits are those of the single written out. The type stands as the key that chose it,
  // without a leading blank.
  EXPECT_EQ(channel_lines(3), (std::vector<std::string>{" 0", " 50", " 100", " 3000", " 1.724137924611568E-002",
                                                        "-1.724137902259827", "3"}));
  // A channel that was not chosen is written too, its empty type as an empty line.
  EXPECT_EQ(channel_lines(2), (std::vector<std::string>{" 0", " 0", " 0", " 0", " 0", " 0", ""}));
}

// A terminal without F1-F10: Esc and a digit are the function keys on the
// screens, while in the entry Esc takes back the line and the digit after it
// counts, at typing speed.
TEST_F(CalibrationTest, esc_in_the_entry_from_a_terminal_takes_back_the_line) {
  pc.signals.set(0, 3, 100);
  // Esc 3 is F3, then come channel 3 and type 3. The second Esc drops "abc", and the 7 after it
  // must count as a digit, not as F7.
  pc.keys.terminal_keys({"\x1b", "3", "3", "3", "a", "b", "c", "\x1b", "7", "\r"}, 150).then([&] {
    EXPECT_EQ(program.zero_mv[3], 7.0f);
    pc.signals.set(pc.clock.peek_us(), 3, 3000);
  });
  // After the second point's Enter, Esc 0 is F10 again, which saves.
  pc.keys.terminal_keys({"5", "0", "\r", "\x1b", "0"}, 150);
  EXPECT_FALSE(run());
  EXPECT_EQ(channel_lines(3)[0], " 7");
  EXPECT_EQ(channel_lines(3)[1], " 50");
}

// Typed text goes through read_number, and the save writes the number, not the text as typed: 12,5
// comes back as 12, and 1.1 as the nearest single. Even in quotes, 7,5 gives 7.
TEST_F(CalibrationTest, typed_values_are_read_as_their_first_field_and_enter_alone_keeps_the_value) {
  struct Case {
    const char* name;
    const char* zero;
    const char* full;
    std::vector<std::string> lines;  // zero and full millivolts as written
  };
  const Case cases[] = {
      {"comma_ends_the_value", "12,5", "1.1", {" 12", " 1.100000023841858"}},
      {"letters_give_0", "abc", "\"7,5\"", {" 0", " 7"}},
      {"enter_alone_keeps_the_shown_value", "", "", {" 2", " 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc fresh;
    FileChannels lines;
    lines[1].zero_mv = " 2";
    // Held without a leading blank, yet expected as " 30": Enter alone keeps the value, but
    // save_calibration renews the text from the number.
    lines[1].full_mv = "30";
    fresh.directory.write(file_name, therm_file(lines));
    Tcmeter tcmeter(fresh.pc);
    fresh.signals.set(0, 1, 700);
    fresh.keys.function_key(3).pause_ms(5).press('1').press('2').pause_ms(5);
    // The input changes between the two points, so Enter alone must still take a fresh count for
    // each of them: 700, then 900.
    fresh.keys.type(c.zero).press(13).pause_ms(5).then([&] { fresh.signals.set(fresh.clock.peek_us(), 1, 900); });
    fresh.keys.type(c.full).press(13).pause_ms(5).function_key(10).pause_ms(5);
    EXPECT_FALSE(fresh.run([&] { return tcmeter.main(); }));
    EXPECT_EQ(tcmeter.zero_count[1], 700.0f);
    EXPECT_EQ(tcmeter.full_count[1], 900.0f);
    const std::string file = fresh.directory.read(file_name);
    // The four measured values are looked for as neighbouring lines; the counts 700 and 900 tie
    // them to channel 1.
    EXPECT_NE(file.find("\r\n" + c.lines[0] + "\r\n" + c.lines[1] + "\r\n 700\r\n 900\r\n"), std::string::npos)
        << file.substr(0, 120);
  }
}

TEST_F(CalibrationTest, equal_counts_keep_the_channel_say_so_and_f10_still_writes_the_file) {
  FileChannels lines;
  // Both texts differ from what plain_decimal would write, so a recomputed line would show in the
  // file.
  lines[4].gain = "0.0172";
  lines[4].offset = "-1";
  give_file(lines);
  pc.signals.set(0, 4, 800);
  pc.keys.function_key(3).pause_ms(5);
  choose('4', '2');
  point("0", 4, 800);
  point("50", 4, 800);
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 12,
                  " Messstelle  4 nicht abgeglichen: beide Punkte ergeben denselben Zählwert", normal);
    EXPECT_EQ(program.gain[4], 0.0172f);
    EXPECT_EQ(program.offset[4], -1.0f);
    EXPECT_EQ(program.full_mv[4], 0.0f) << "the points the channel had stay";
    EXPECT_EQ(program.zero_count[4], 0.0f);
  });
  // Choosing a channel again clears the line.
  pc.keys.press('5').pause_ms(5).then([&] { EXPECT_SCREEN(pc.screen, 1, 12, std::string(80, ' '), normal); });
  pc.keys.press('1').pause_ms(5).press(13).pause_ms(5).press(13).pause_ms(5);
  // Channel 4 fails a second time so that it is the selected channel when F10 comes;
  // selected_channel_failed then keeps compute_calibration away from it.
  pc.keys.press('4').pause_ms(5).press('2').type("50").press(13).press(13).pause_ms(5);
  pc.keys.function_key(10).pause_ms(5);
  EXPECT_FALSE(run());
  // Only the type has changed: select_type runs before the dialog, and a failed calibration does
  // not take it back.
  EXPECT_EQ(channel_lines(4), (std::vector<std::string>{" 0", " 0", " 0", " 0", "0.0172", "-1", "2"}));
}

// A calibration that row 12 calls failed leaves the channel's points, line
// and their texts as they were, through F10 and the save.
TEST_F(CalibrationTest, a_failed_calibration_keeps_what_the_channel_had_through_f10) {
  struct Case {
    const char* name;
    const char* zero;
    const char* full;
    int full_count;
    const char* why;
  };
  // A typed 1e39 is refused by enter_point itself. In the last two rows the points fit a single
  // but their line does not: over one count the gain is -6e38; over two it is -3e38, which fits,
  // but the offset of 3e38 + 100 * 3e38 does not.
  const Case cases[] = {
      {"end_point_beyond_a_single", "5", "1e39", 3000, "der Wert liegt außerhalb des Zahlenbereichs"},
      {"zero_point_beyond_a_single", "1e39", "5", 3000, "der Wert liegt außerhalb des Zahlenbereichs"},
      {"gain_beyond_a_single", "3e38", "-3e38", 101, "die Gerade liegt außerhalb des Zahlenbereichs"},
      {"offset_beyond_a_single", "3e38", "-3e38", 102, "die Gerade liegt außerhalb des Zahlenbereichs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc fresh;
    FileChannels lines;
    // The type is the one chosen below and the measured values are in the form the save writes, so
    // the whole file can be compared byte for byte.
    lines[0] = {" 1", " 9", " 10", " 90", "0.0172", " 0.5", "3"};
    const std::string before = therm_file(lines);
    fresh.directory.write(file_name, before);
    Tcmeter tcmeter(fresh.pc);
    fresh.signals.set(0, 0, 100);
    fresh.keys.function_key(3).pause_ms(5).press('0').pause_ms(5).press('3').pause_ms(5);
    fresh.keys.type(c.zero).press(13).pause_ms(5).then([&] {
      fresh.signals.set(fresh.clock.peek_us(), 0, c.full_count);
    });
    fresh.keys.type(c.full).press(13).pause_ms(5).then([&] {
      // Looked at before F10, so the values must be back as soon as the dialog ends, not only
      // after the save.
      EXPECT_SCREEN(fresh.screen, 1, 12, std::string(" Messstelle  0 nicht abgeglichen: ") + c.why, normal);
      EXPECT_EQ(tcmeter.zero_mv[0], 1.0f);
      EXPECT_EQ(tcmeter.full_count[0], 90.0f);
      EXPECT_EQ(tcmeter.gain[0], 0.0172f);
      EXPECT_EQ(tcmeter.offset[0], 0.5f);
    });
    fresh.keys.function_key(10).pause_ms(5);
    EXPECT_FALSE(fresh.run([&] { return tcmeter.main(); }));
    EXPECT_EQ(fresh.directory.read(file_name), before);
  }
}

// On the starter file: a zero point of 5 mV at count 100, then an end point
// typed as 1e39 at count 3000. F10 stores the file as it was, with the type
// chosen.
TEST_F(CalibrationTest, a_refused_end_point_on_the_starter_file_stores_no_line) {
  // Read as binary so that the line ends stay as they are in the file.
  std::ifstream starter(ADC8_EXAMPLES_DIR "/THERM1.DAT", std::ios::binary);
  const std::string starter_bytes{std::istreambuf_iterator<char>(starter), {}};
  pc.directory.write(file_name, starter_bytes);
  pc.signals.set(0, 0, 100);
  pc.keys.function_key(3).pause_ms(5);
  choose('0', '3');
  // This point is good and is taken at first; the refused end point after it must bring the old
  // zero point back as well.
  point("5", 0, 100);
  point("1e39", 0, 3000);
  pc.keys.function_key(10).pause_ms(5);
  EXPECT_FALSE(run());
  std::string expected = starter_bytes;
  // The seventh line, channel 0's type.
  std::size_t type_line = 0;
  // Six line ends are passed, each with its two bytes, which leaves type_line at the start of the
  // seventh line.
  for (int line = 0; line < 6; ++line) type_line = expected.find("\r\n", type_line) + 2;
  expected.replace(type_line, expected.find("\r\n", type_line) - type_line, "3");
  EXPECT_EQ(pc.directory.read(file_name), expected);
}

TEST_F(CalibrationTest, f10_at_once_recomputes_only_the_selected_channel) {
  FileChannels lines;
  // No channel is chosen, so F10 works on channel 0, the selected one since start-up. Its points
  // give 10 / 1000 = 0.01, which as a single is written 9.999999776482582E-003.
  lines[0] = {" 0", " 10", " 0", " 1000", "0.0172", "0", "1"};
  // The same points as channel 0, so a recomputation here would replace 0.0172 and show.
  lines[6] = {" 0", " 10", " 0", " 1000", "0.0172", "0.5", "4"};
  give_file(lines);
  // Keys that choose nothing only redraw the F10 line.
  pc.keys.function_key(3).pause_ms(5).type("89").function_key(1).pause_ms(5).function_key(10).pause_ms(5);
  EXPECT_FALSE(run());
  EXPECT_EQ(channel_lines(0), (std::vector<std::string>{" 0", " 10", " 0", " 1000", " 9.999999776482582E-003", " 0", "1"}));
  EXPECT_EQ(channel_lines(6), (std::vector<std::string>{" 0", " 10", " 0", " 1000", "0.0172", "0.5", "4"}));
}

TEST_F(CalibrationTest, a_point_without_a_reading_is_not_taken) {
  FileChannels lines;
  lines[2] = {" 1", " 9", " 10", " 90", " .1", " 0", "3"};
  give_file(lines);
  // With the converter stuck, read_channel fails after each Enter and enter_point returns before
  // it stores the typed value. The second point is asked for all the same.
  pc.keys.function_key(3).pause_ms(5).then([&] { pc.card.set_stuck(true); });
  choose('2', '3');
  point("0", 2, 100);
  point("50", 2, 3000);
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 1, 12, " Messstelle  2 nicht abgeglichen: der Wandler liefert keinen Messwert", normal);
    EXPECT_EQ(program.zero_mv[2], 1.0f);
    EXPECT_EQ(program.full_count[2], 90.0f);
    EXPECT_EQ(program.gain_text[2], " .1");
  });
  EXPECT_FALSE(run());
}

TEST_F(CalibrationTest, a_save_that_fails_ends_with_its_error_number_and_leaves_the_file) {
  struct Case {
    testing::FileCall call;
    int error_number;
    int number;
    const char* reason;
  };
  // The number follows the call that fails: 75 when access for writing is refused, 61 when the
  // write itself fails. The reason follows the errno; the row with 0 expects a write that stored
  // only part.
  const Case cases[] = {
      {testing::FileCall::access_for_writing, EACCES, 75, "Permission denied"},
      {testing::FileCall::access_for_writing, EROFS, 75, "Read-only file system"},
      {testing::FileCall::write, ENOSPC, 61, "No space left on device"},
      {testing::FileCall::write, 0, 61, "only part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::VirtualPc fresh;
    FileChannels lines;
    // Type 1 is chosen below, so a save that went through would change the file.
    lines[0].type = "2";
    const std::string before = therm_file(lines);
    fresh.directory.write(file_name, before);
    Tcmeter tcmeter(fresh.pc);
    // The fault is set once the screen is up, so that loading at start-up is not touched by it.
    fresh.keys.function_key(3).pause_ms(5).then([&] { fresh.file_calls.fail(c.call, c.error_number); });
    fresh.keys.press('0').press('1').press(13).press(13).pause_ms(5).function_key(10).pause_ms(5);
    try {
      fresh.run([&] { return tcmeter.main(); });
      // Reached only when the run returns without throwing; the failure is recorded and the case
      // goes on.
      ADD_FAILURE() << "no failure report";
    } catch (const ProgramFailure& failure) {
      EXPECT_EQ(failure.number, c.number);
      EXPECT_NE(failure.what_failed.find("THERM1.DAT"), std::string::npos);
      EXPECT_NE(failure.what_failed.find(c.reason), std::string::npos) << failure.what_failed;
    }
    EXPECT_SCREEN(fresh.screen, 1, 11, "Error " + std::to_string(c.number), normal);
    // The fault is taken away before the file is read back for the comparison.
    fresh.file_calls.heal();
    EXPECT_EQ(fresh.directory.read(file_name), before);
  }
}

// Built on TcmeterTest, because the SetUp of CalibrationTest would put a THERM1.DAT beside the
// lower-case file. The program must find the file whatever its case and save under the name it
// found.
TEST_F(TcmeterTest, a_save_through_the_platform_replaces_the_file_under_its_own_spelling) {
  pc.directory.write("therm1.dat", therm_file({}));
  pc.keys.function_key(3).pause_ms(5).press('0').press('6').press(13).press(13).pause_ms(5);
  pc.keys.function_key(10).pause_ms(5);
  EXPECT_FALSE(run());
  EXPECT_FALSE(pc.directory.exists("THERM1.DAT"));
  // The type 6 chosen above, as a line of its own, shows that the save reached this file.
  EXPECT_NE(pc.directory.read("therm1.dat").find("\r\n6\r\n"), std::string::npos);
}

}  // namespace
}  // namespace adc8::tcmeter
