/*
 * Runs screen writing, key reading, line entry, live fields and the failure report against a
 * virtual PC. A test of the keyboard queues its key script first, runs the code inside pc.run,
 * which uses the script up, and then compares the texts returned, the screen cells with their
 * colours, and the cursor. GoogleTest builds the fixture anew for each test, so neither keys nor
 * screen contents pass from one test to the next.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "tests/harness/virtual_pc.h"

namespace adc8::console {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  testing::VirtualPc pc;
  TextScreen& screen = pc.screen;

  // Runs a line entry at 62, 15 over "  5.00 mV" to the end of the key script.
  std::optional<std::string> entry() {
    // The keys must be queued on pc.keys before this call, because the run below already reads
    // them.
    set_inverse(screen);
    write_at(screen, 62, 15, "  5.00 mV");
    std::optional<std::string> line;
    pc.run([&] {
      line = line_entry(screen, pc.keys, 62, 15);
      return 0;
    });
    return line;
  }
};

TEST_F(ConsoleTest, write_at_leaves_the_cursor_at_the_start_of_the_next_row) {
  set_inverse(screen);
  write_at(screen, 52, 7, {" 3 ", "<<"});
  EXPECT_SCREEN(screen, 52, 7, " 3 <<", inverse_colours);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 8);
  set_normal(screen);
  clear_screen(screen);
  EXPECT_SCREEN(screen, 1, 25, std::string(80, ' '), normal_colours);
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST_F(ConsoleTest, key_texts_are_empty_one_character_or_zero_and_the_scan_code) {
  // A code of 0 and the code after it come back as one text, so the first three reads use up all
  // the keys and the fourth gives the empty text.
  pc.keys.press('7').function_key(10).press(0).press(scan_left).pause_ms(10);
  std::vector<std::string> texts;
  pc.run([&] {
    texts.push_back(poll_key(pc.keys));
    texts.push_back(poll_key(pc.keys));
    texts.push_back(next_key(pc.keys));
    texts.push_back(poll_key(pc.keys));
    return 0;
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"7", extended_key(68), extended_key(75), ""}));
  // The length 2 has to be given: taken from the literal alone, the string would end at the zero
  // byte and be empty. "D" is code 68.
  EXPECT_EQ(extended_key(68), std::string("\0D", 2));
}

TEST_F(ConsoleTest, typed_characters_overwrite_the_value_shown_and_enter_ends_the_entry) {
  // Checked in the middle of the entry: "12" has replaced the two blanks of "  5.00 mV", and the
  // rest still stands.
  pc.keys.type("12").then([&] {
    EXPECT_EQ(screen.cursor_shape(), CursorShape::underline);
    EXPECT_SCREEN(screen, 62, 15, "125.00 mV", inverse_colours);
  });
  pc.keys.press(13);
  EXPECT_EQ(entry(), "12");
  EXPECT_EQ(screen.cursor_shape(), CursorShape::hidden);
  // The entry began at column 62 and two characters were typed; the cursor stays behind them and
  // does not go to the next row.
  EXPECT_EQ(screen.cursor_column(), 64);
  EXPECT_EQ(screen.cursor_row(), 15);
}

TEST_F(ConsoleTest, taking_characters_back_shows_again_what_stood_there) {
  struct Case {
    const char* name;
    std::function<void(ScriptedKeyboard&)> keys;
    const char* line;
    const char* shown;
  };
  // In the first case "123" covers "  5"; the backspace brings the "5" back, so "125.00 mV" is
  // shown while the line is "12". Escape takes all three characters back at once.
  const Case cases[] = {
      {"backspace", [](auto& k) { k.type("123").press(8).press(13); }, "12", "125.00 mV"},
      {"left_arrow", [](auto& k) { k.type("123").press(0).press(scan_left).type("9").press(13); }, "129", "129.00 mV"},
      {"escape", [](auto& k) { k.type("123").press(27).type("4").press(13); }, "4", "4 5.00 mV"},
      {"backspace_on_nothing", [](auto& k) { k.press(8).press(13); }, "", "  5.00 mV"},
      {"control_keys_and_function_keys_ignored", [](auto& k) { k.press(9).function_key(1).type("a").press(13); },
       "a", "a 5.00 mV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own PC, since characters left by the case before would change what is
    // expected on screen.
    testing::VirtualPc fresh;
    TextScreen& s = fresh.screen;
    set_inverse(s);
    write_at(s, 62, 15, "  5.00 mV");
    c.keys(fresh.keys);
    std::optional<std::string> line;
    fresh.run([&] {
      line = line_entry(s, fresh.keys, 62, 15);
      return 0;
    });
    EXPECT_EQ(line, c.line);
    EXPECT_SCREEN(s, 62, 15, c.shown, inverse_colours);
  }
}

TEST_F(ConsoleTest, an_entry_takes_at_most_255_characters) {
  // The last five characters are dropped, yet Enter after them still ends the entry.
  pc.keys.type(std::string(260, '1'), 1).press(13);
  EXPECT_EQ(entry(), std::string(255, '1'));
}

TEST_F(ConsoleTest, an_entry_gives_nothing_when_the_session_ends) {
  pc.keys.type("12").close_session();
  EXPECT_EQ(entry(), std::nullopt);
  // The cursor must be hidden again on this way out too, not only after Enter.
  EXPECT_EQ(screen.cursor_shape(), CursorShape::hidden);
}

TEST_F(ConsoleTest, a_live_value_never_leaves_characters_of_an_earlier_one) {
  LiveField field(39, 9, "      mV    " "  NiCr-Ni   ");
  field.show(screen, " 99.9");
  EXPECT_SCREEN(screen, 39, 9, " 99.9 mV      NiCr-Ni   ");
  field.show(screen, " 100");
  EXPECT_SCREEN(screen, 39, 9, " 100  mV      NiCr-Ni   ");
  // These 20 characters cover the 24 of the field up to the second "N" of "NiCr-Ni"; the "i"
  // behind it is what remains of the field's own text.
  field.show(screen, "%-123.4000015258789 ");
  EXPECT_SCREEN(screen, 39, 9, "%-123.4000015258789 i   ");
  // 32 characters run 8 past the end of the field, so the next value must blank those 8 cells as
  // well as restore the field's text.
  field.show(screen, "%" + std::string(30, '9') + " ");
  field.show(screen, "  0.0");
  EXPECT_SCREEN(screen, 39, 9, "  0.0 mV      NiCr-Ni   " + std::string(8, ' '));
}

TEST_F(ConsoleTest, the_failure_report_writes_error_and_the_number_on_a_new_line) {
  set_inverse(screen);
  screen.move_cursor(10, 4);
  screen.write("abc");
  try {
    report_failure(screen, error_file_not_found, "THERM1.DAT", "missing");
    // Reached only when report_failure returns, which it must not do: it ends by throwing.
    FAIL() << "no failure thrown";
  } catch (const ProgramFailure& failure) {
    EXPECT_EQ(failure.number, 53);
    EXPECT_EQ(failure_line("tcmeter", failure), "tcmeter: Error 53: THERM1.DAT: missing");
  }
  EXPECT_SCREEN(screen, 1, 5, "Error 53", inverse_colours);
}

}  // namespace
}  // namespace adc8::console
