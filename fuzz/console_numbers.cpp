// The console layer's numbers: any text reads as a number and gives a first
// field without fault; any single written in the plain decimal form of the
// data files reads back as exactly that single; and any value goes through
// any "#" mask.
//
// Input: four bytes of a single (least significant first), then a text, a
// zero byte and a mask.
#include <bit>
#include <cmath>
#include <cstring>

#include "console/number_text.h"
#include "fuzz/fuzz_pc.h"

using namespace adc8::console;
using adc8::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits |= std::uint32_t{data[b]} << (8 * b);
  const float value = std::bit_cast<float>(bits);
  const std::string_view rest = adc8::fuzz::text_of(data + 4, size - 4);
  const std::string_view text = rest.substr(0, rest.find('\0'));
  const std::string_view mask = text.size() < rest.size() ? rest.substr(text.size() + 1) : std::string_view("###.##");

  const float read = read_number(text);
  check(!std::isnan(read), "a text read as NaN", text);
  nearest_integer(read);
  const std::string field = first_field(text);
  check(field.size() <= text.size(), "a first field longer than its line", text);

  if (std::isfinite(value)) {
    const std::string plain = plain_decimal(value);
    const float back = read_number(plain);
    check(back == value, "a single does not read back from its plain decimal form", plain);
  }
  masked(value, mask);
  masked(read, mask);
  return 0;
}
