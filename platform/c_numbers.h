// Numbers as the C library writes and reads them, whatever the user's locale
// says: a point is always the decimal point.
#pragma once

#include <string>
#include <string_view>

namespace adc8 {

// printf formatting in the "C" locale.
std::string format_c(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The standard decimal conversion of the start of `text`: an optional sign,
// digits with an optional decimal point, an optional exponent ("E" or "e",
// an optional sign, digits). It stops at the first character that does not
// fit; text that does not begin like a number gives 0.
double parse_c_number(std::string_view text);

}  // namespace adc8
