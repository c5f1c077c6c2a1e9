/*
 * Feeds key codes to enter_number on the virtual PC and checks the returned number, the echo on
 * the screen and which keys remain unread. The field is placed at column 20, row 15 with room for
 * 6 digits throughout, so the sign appears in column 19. The result is captured in an optional
 * that stays empty if the script ends while the field is still waiting.
 */
#include <cmath>
#include <string>
#include <vector>

#include "mvmeter/tests/mvmeter_fixture.h"

namespace adc8::mvmeter {
namespace {

class NumberEntryTest : public MvmeterTest {
 protected:
  // The value of enter_number(20, 15, 6) after `keys`; nothing when the
  // field still waits.
  std::optional<double> enter(const std::vector<int>& keys) {
    // `keys` may be empty when the test has already queued its script on pc.keys; the codes are
    // added behind whatever is there.
    for (int code : keys) pc.keys.press(code);
    std::optional<double> value;
    pc.run([&] {
      value = program.enter_number(20, 15, 6);
      return 0;
    });
    return value;
  }
};

constexpr int enter_key = 13;
constexpr int esc = 27;

struct Entry {
  const char* name;
  std::vector<int> keys;
  double value;
};

TEST_F(NumberEntryTest, key_sequences_give_their_numbers) {
  // The comma does not count towards the six digits, so that case takes seven keys. Its expected
  // value is divided by 10 three times, as the field does it, because a single division by 1000
  // could differ in the last bit.
  const Entry cases[] = {
      {"whole_number", {'1', '2', '3', enter_key}, 123},
      {"decimal_comma", {'1', '2', ',', '5', enter_key}, 12.5},
      {"comma_first", {',', '5', enter_key}, 0.5},
      {"trailing_comma", {'5', ',', enter_key}, 5},
      {"six_digits_end_the_field", {'1', '2', '3', '4', '5', '6'}, 123456},
      {"the_comma_is_no_digit", {'1', '2', '3', ',', '4', '5', '6'}, 123456 / 10.0 / 10.0 / 10.0},
      {"second_comma_discarded", {'1', ',', '2', ',', '5', enter_key}, 1.25},
      {"point_backspace_letters_discarded", {'1', '.', 8, 'a', '2', enter_key}, 12},
      {"minus_before", {'-', '4', '2', enter_key}, -42},
      {"minus_between", {'4', '-', '2', enter_key}, -42},
      {"minus_after", {'4', '2', '-', enter_key}, -42},
      {"minus_twice_is_positive", {'-', '4', '-', '2', enter_key}, 42},
      {"enter_alone_is_zero", {enter_key}, 0},
      {"esc_cancels_whatever_was_typed", {'-', '1', ',', '5', esc}, cancel_value},
      {"alt_x_is_the_minus", {0, 45, '7', enter_key}, -7},
      {"alt_z_is_the_comma", {'1', 0, 44, '5', enter_key}, 1.5},
      {"function_keys_type_nothing", {'3', 0, 59, 0, 68, enter_key}, 3},
  };
  for (const Entry& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own PC, so unread keys and screen contents cannot carry over into the next
    // one.
    testing::VirtualPc fresh;
    Mvmeter entry_program(fresh.pc);
    for (int code : c.keys) fresh.keys.press(code);
    std::optional<double> value;
    fresh.run([&] {
      value = entry_program.enter_number(20, 15, 6);
      return 0;
    });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(fresh.keys.pending(), 0u);
  }
}

TEST_F(NumberEntryTest, cancel_value_is_exactly_ten_to_the_seventeenth) {
  // Six digits reach 999999 at most, so this value cannot be confused with a typed number.
  EXPECT_EQ(enter({esc}), 100'000'000'000'000'000.0);
}

TEST_F(NumberEntryTest, the_full_field_ends_without_waiting_for_enter) {
  pc.keys.type("1234567");
  std::optional<double> value;
  pc.run([&] {
    value = program.enter_number(20, 15, 6);
    return 0;
  });
  EXPECT_EQ(value, 123456);
  EXPECT_EQ(pc.keys.pending(), 1u);  // the seventh digit is left for the caller
}

TEST_F(NumberEntryTest, echo_runs_right_from_the_column_and_the_sign_stands_left_of_it) {
  pc.screen.set_attribute(0x07);
  pc.screen.clear();
  pc.keys.type("1").then([&] {
    EXPECT_SCREEN(pc.screen, 19, 15, " 1 ", normal);
    EXPECT_EQ(pc.screen.cursor_column(), 21);
  });
  // The sign is written at column 19 and the cursor then goes back behind the digits: with one
  // digit typed k is 2, so it returns to 20 + 2 - 1 = 21.
  pc.keys.type("-").then([&] {
    EXPECT_SCREEN(pc.screen, 19, 15, "-1 ");
    EXPECT_EQ(pc.screen.cursor_column(), 21);
  });
  pc.keys.type(",2").then([&] { EXPECT_SCREEN(pc.screen, 19, 15, "-1,2 "); });
  pc.keys.type("-").then([&] {
    EXPECT_SCREEN(pc.screen, 19, 15, " 1,2 ");
    EXPECT_EQ(pc.screen.cursor_column(), 23);  // after the comma: column + k
  });
  pc.keys.type("-3").press(esc);
  // The script is already queued, so no keys are passed. The second-last minus had removed the
  // sign; the last one sets it again before the 3.
  EXPECT_EQ(enter({}), cancel_value);
  // Nothing is erased, not even on Esc.
  EXPECT_SCREEN(pc.screen, 19, 15, "-1,23 ");
}

TEST_F(NumberEntryTest, the_field_writes_nothing_before_the_first_key) {
  pc.screen.move_cursor(19, 15);
  // The x's cover columns 19 to 27; only column 20 may change, so the field neither clears its
  // width nor blanks the sign place.
  pc.screen.write("xxxxxxxxx");
  pc.keys.type("5").press(enter_key);
  EXPECT_EQ(enter({}), 5);
  EXPECT_SCREEN(pc.screen, 19, 15, "x5xxxxxxx");
}

}  // namespace
}  // namespace adc8::mvmeter
