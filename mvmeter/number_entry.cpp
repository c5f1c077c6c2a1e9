// The numeric entry field: digits, one decimal comma and a sign key, echoed as
// typed, with no correction; it ends on Enter, on Esc, or by itself on its
// last digit.
#include "mvmeter/mvmeter.h"

namespace adc8::mvmeter {

namespace {

constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int key_comma = ',';
constexpr int key_minus = '-';
constexpr int digit_capacity = 10;

}  // namespace

double Mvmeter::enter_number(int column, int row, int max_digits) {
  TextScreen& screen = pc_.screen;
  Keyboard& keyboard = pc_.keyboard;
  const TextEntry text_entry(keyboard);  // Esc cancels, even before a digit
  std::array<int, digit_capacity + 1> digit{};  // numbered from 1, as typed
  int k = 1;
  int comma_position = 0;
  bool comma_allowed = true;
  bool positive = true;
  screen.move_cursor(column, row);

  int key;
  do {
    // An extended key's zero byte is dropped here and its second code is
    // taken like a character: Alt+X (45) is the minus, Alt+Z (44) the comma.
    do {
      // The field takes no F10, so it gives up once the session is ending.
      if (keyboard.closing()) throw SessionEnded();
      key = keyboard.read_key();
    } while (!((key >= '0' && key <= '9') || key == key_enter || (key == key_comma && comma_allowed) ||
               key == key_minus || key == key_esc));

    if (key == key_comma) {
      comma_position = k;
      screen.write(",");
      comma_allowed = false;
    } else if (key == key_minus) {
      screen.move_cursor(column - 1, row);
      screen.write(positive ? "-" : " ");
      positive = !positive;
      screen.move_cursor(comma_position == 0 ? column + k - 1 : column + k, row);
    } else if (key >= '0' && key <= '9') {
      digit[k] = key - '0';
      const char echo = static_cast<char>(key);
      screen.write(std::string_view(&echo, 1));
      ++k;
    }
  } while (key != key_enter && key != key_esc && k <= max_digits);

  if (key == key_esc) return cancel_value;

  const int n = k - 1;
  double sum = 0;
  std::int32_t weight = 1;
  for (int j = n; j >= 1; --j) {
    sum += static_cast<double>(digit[j] * weight);
    weight *= 10;
  }
  if (comma_position != 0) {
    for (int i = 0; i < n - (comma_position - 1); ++i) sum /= 10.0;
  }
  if (!positive) sum *= -1.0;
  return sum;
}

}  // namespace adc8::mvmeter
