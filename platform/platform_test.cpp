/*
 * Checks text conversion, number forms, the cell screen, the word entry and the way a closing
 * keyboard ends a loop that ignores F10. The keyboard tests create a virtual clock first and give
 * it to a scripted keyboard, whose keys are queued before the tested code reads them. Limits in
 * time are measured on that clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/c_numbers.h"
#include "platform/cp437.h"
#include "platform/closing_keys.h"
#include "platform/line_input.h"
#include "platform/testing/scripted_keyboard.h"
#include "platform/text_screen.h"
#include "tests/harness/virtual_pc.h"

namespace adc8 {
namespace {

TEST(Cp437, converts_the_screen_texts_both_ways) {
  constexpr auto text = "Öäöß°╔═╗║╚╝█─"_cp437;
  EXPECT_EQ(text.view(), "\x99\x84\x94\xE1\xF8\xC9\xCD\xBB\xBA\xC8\xBC\xDB\xC4");
  EXPECT_EQ(to_cp437("Meßeingänge"), std::string("Me\xE1" "eing\x84nge"));
  EXPECT_EQ(cp437_to_utf8(text.view()), "Öäöß°╔═╗║╚╝█─");
  // Code page 437 has no euro sign, so '?' stands in for it.
  EXPECT_EQ(to_cp437("€"), "?");
  EXPECT_EQ(cp437_to_utf8(std::string(1, '\0')), " ");
}

TEST(CNumbers, parse_the_decimal_form_and_stop_where_it_ends) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"2.500000E-01", 0.25}, {"-1.25e+01", -12.5}, {"+3", 3},  {"1,5", 1},  {".5", 0.5},
                        {"5.", 5},             {"1e", 1},          {"1e+", 1}, {"abc", 0}, {"-", 0},
                        {".", 0},              {"inf", 0},         {"nan", 0}, {"0x10", 0}, {"", 0}};
  // The expected values are exact in binary, so plain equality will do. "1e" keeps the 1 in front
  // of its unfinished exponent, and a text that does not start with a number gives 0.
  for (const Case& c : cases) EXPECT_EQ(parse_c_number(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(parse_c_number("1e999")));
}

TEST(CNumbers, format_with_a_decimal_point_whatever_the_locale) {
  EXPECT_EQ(format_c(" %E ", 0.25), " 2.500000E-01 ");
  EXPECT_EQ(format_c(" %6.2f ", 0.028), "   0.03 ");
}

TEST(TextScreen, text_past_column_80_goes_on_in_the_next_row_and_stops_at_the_last_cell) {
  TextScreen screen;
  // Columns 79 and 80 take "ab", and "c" goes on at column 1 of row 2.
  screen.move_cursor(79, 1);
  screen.write("abc");
  EXPECT_EQ(screen.text_at(79, 1, 2), "ab");
  EXPECT_EQ(screen.text_at(1, 2, 1), "c");
  screen.move_cursor(79, 25);
  screen.write("xyz");
  EXPECT_EQ(screen.text_at(79, 25, 2), "xy");
  // The "z" had no cell left: it is dropped and does not come round to the first cell.
  EXPECT_EQ(screen.text_at(1, 1, 1), " ");
}

TEST(LineInput, echoes_edits_and_gives_the_first_word) {
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  TextScreen screen;
  screen.set_attribute(0x3E);
  screen.move_cursor(1, 1);
  screen.write("          ");
  screen.move_cursor(3, 1);
  // Enter on the empty line keeps the entry open, Esc removes "  ab", Backspace removes the "x",
  // and 0 with 59 is skipped as a function key. The line is then "12 3": the word is "12", though
  // the dropped "3" stays on the screen.
  keys.press(13).type("  ab").press(27).type("1x").press(8).type("2 3").press(0).press(59).press(13);
  EXPECT_EQ(read_word(screen, keys, 19), "12");
  EXPECT_EQ(screen.text_at(1, 1, 10), "  12 3    ");
  EXPECT_EQ(screen.cell(4, 1).attribute, 0x3E);

  // The 4 and the 5 exceed the limit of 3 and are ignored, but Enter still ends the entry.
  keys.type("12345").press(13);
  EXPECT_EQ(read_word(screen, keys, 3), "123");
  // No Enter comes before the end, so the half-typed "12" is not returned.
  keys.type("12").close_session();
  EXPECT_EQ(read_word(screen, keys, 19), std::nullopt);
}

TEST(SessionEnd, a_loop_that_does_not_take_f10_is_ended_by_its_calls_or_by_a_second) {
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  keys.pause_ms(10).close_session();
  // A menu that takes only "1": its reads end within the bound of calls.
  int reads = 0;
  auto only_one = [&] {
    for (;;) {
      // Counted before the call, so that the read that throws is included.
      ++reads;
      if (keys.read_key() == '1') return;
    }
  };
  EXPECT_THROW(only_one(), SessionEnded);
  // The read that saw the end, the calls allowed since, the one that throws.
  EXPECT_EQ(reads, 1 + ClosingKeys::call_limit + 1);
  EXPECT_TRUE(keys.closing());

  // After the throw the end of the program gets F10 again; a loop that only
  // looks, with time passing, ends after a second.
  EXPECT_EQ(keys.read_key(), 0);
  EXPECT_EQ(keys.read_key(), 68);
  const std::uint64_t start_us = clock.peek_us();
  auto only_looks = [&] {
    for (;;) {
      // At one keyboard call per 20 ms a second holds about 50 calls, so the time limit is reached
      // before the 100 calls. The throw needs a call to happen in, hence the 30 ms of room in the
      // upper bound.
      clock.sleep_ms(20);
      keys.key_waiting_idle(20);
    }
  };
  EXPECT_THROW(only_looks(), SessionEnded);
  EXPECT_GE(clock.peek_us() - start_us, 1'000'000u);
  EXPECT_LT(clock.peek_us() - start_us, 1'030'000u);
}

TEST(SessionEnd, a_scan_code_that_is_due_comes_before_the_f10) {
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  keys.press(0).close_session().press(59);
  EXPECT_EQ(keys.read_key(), 0);
  EXPECT_EQ(keys.read_key(), 68);
  EXPECT_EQ(keys.read_key(), 0);
  EXPECT_EQ(keys.read_key(), 68);
}

}  // namespace
}  // namespace adc8
