#include "platform/c_numbers.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace adc8 {

namespace {

// Runs `f` with the "C" locale in force for this thread only.
template <typename F>
auto in_c_locale(F f) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  locale_t previous = uselocale(c_locale);
  auto result = f();
  uselocale(previous);
  return result;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_c(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = in_c_locale([&] { return std::vsnprintf(nullptr, 0, format, args); });
  std::string out(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) in_c_locale([&] { return std::vsnprintf(out.data(), out.size() + 1, format, again); });
  va_end(again);
  va_end(args);
  return out;
}

double parse_c_number(std::string_view text) {
  // Find the longest prefix of the accepted form, so that forms the C library
  // would also take ("inf", "nan", hexadecimal) give 0 here.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  std::string number(text.substr(0, i));
  return in_c_locale([&] { return std::strtod(number.c_str(), nullptr); });
}

}  // namespace adc8
