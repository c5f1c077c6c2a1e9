// The platform's number reading: any text reads as a number without fault,
// and a number it reads, printed with all its digits or in the exponent
// form of the data files, reads back as that number (to seven digits for
// the latter).
#include <cmath>

#include "fuzz/fuzz_pc.h"
#include "platform/c_numbers.h"

using adc8::format_c;
using adc8::parse_c_number;
using adc8::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = adc8::fuzz::text_of(data, size);
  const double value = parse_c_number(text);
  check(!std::isnan(value), "a text read as NaN", text);
  if (!std::isfinite(value)) return 0;  // beyond the double range
  check(parse_c_number(format_c("%.17g", value)) == value, "a number printed in full reads back otherwise", text);
  const double seven_digits = parse_c_number(format_c(" %E ", value).substr(1));
  check(std::fabs(seven_digits - value) <= 5e-7 * std::fabs(value), "the exponent form reads back otherwise", text);
  return 0;
}
