// The 6-byte real of MVMETER.DAT: six bytes decoded and encoded again give
// the same bytes (a zero, exponent byte 0, comes back as six zero bytes,
// whatever its other bytes held); a double, encoded, either is refused or
// decodes to itself rounded to 40 significant bits.
//
// Input: six bytes of a real, then eight bytes of a double (least
// significant first).
#include <bit>
#include <cmath>

#include "fuzz/fuzz_pc.h"
#include "mvmeter/six_byte_real.h"

using adc8::fuzz::check;
using adc8::mvmeter::decode_six_byte_real;
using adc8::mvmeter::encode_six_byte_real;
using adc8::mvmeter::SixByteReal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  SixByteReal real;
  for (int i = 0; i < 6; ++i) real[i] = data[i];
  const double decoded = decode_six_byte_real(real);
  check(std::isfinite(decoded), "six bytes decoded to a value that is not finite");
  const std::optional<SixByteReal> encoded = encode_six_byte_real(decoded);
  check(encoded.has_value(), "a decoded value cannot be encoded");
  const SixByteReal expected = real[0] == 0 ? SixByteReal{} : real;
  check(*encoded == expected, "decoding and encoding changed the bytes");

  if (size < 14) return 0;
  std::uint64_t bits = 0;
  for (int b = 0; b < 8; ++b) bits |= std::uint64_t{data[6 + b]} << (8 * b);
  const double value = std::bit_cast<double>(bits);
  const std::optional<SixByteReal> stored = encode_six_byte_real(value);
  if (!stored) {
    // Refused only where it would round to 2^127 or beyond.
    check(!std::isfinite(value) || std::fabs(value) >= std::ldexp(1.0, 127) - std::ldexp(1.0, 86),
          "a value in range was refused");
    return 0;
  }
  const double back = decode_six_byte_real(*stored);
  // Below the smallest magnitude a value becomes 0; otherwise it is off by
  // at most half a unit in the 40th bit.
  if (back == 0) {
    check(std::fabs(value) < std::ldexp(1.0, -128), "a value in range was stored as 0");
  } else {
    check(std::fabs(back - value) <= std::ldexp(std::fabs(value), -40), "a stored value is off by more than rounding");
  }
  check(encode_six_byte_real(back) == stored, "a stored value does not store again the same");
  return 0;
}
