/*
 * Works by splitting a value into a power of two and a significand in [1, 2), whose leading 1 is
 * implied and not stored. The encoder rounds before it tests the exponent range, because rounding
 * can raise the exponent by one.
 */
#include "mvmeter/six_byte_real.h"

#include <cmath>

namespace adc8::mvmeter {

namespace {

constexpr int exponent_bias = 129;
constexpr int fraction_bits = 39;
constexpr std::uint8_t sign_bit = 0x80;

}  // namespace

double decode_six_byte_real(const SixByteReal& bytes) {
  if (bytes[0] == 0) return 0.0;
  std::uint64_t fraction = bytes[5] & 0x7F;
  for (int i = 4; i >= 1; --i) fraction = (fraction << 8) | bytes[i];
  const double significand = 1.0 + std::ldexp(static_cast<double>(fraction), -fraction_bits);
  const double magnitude = std::ldexp(significand, bytes[0] - exponent_bias);
  return (bytes[5] & sign_bit) ? -magnitude : magnitude;
}

std::optional<SixByteReal> encode_six_byte_real(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0.0) return SixByteReal{};
  int power = 0;
  const double mantissa = std::frexp(std::fabs(value), &power);  // in [0.5, 1)
  // 2^39 + fraction, exactly, then rounded to a whole number.
  double scaled = std::nearbyint(std::ldexp(mantissa, fraction_bits + 1));
  // frexp counts from [0.5, 1), one power above the 1.x form: 10.0 gives 0.625 and power 4, so the
  // exponent byte is 4 - 1 + 129 = 132 (0x84).
  int exponent = power - 1 + exponent_bias;
  if (scaled == std::ldexp(1.0, fraction_bits + 1)) {  // rounded up to the next power of two
    scaled = std::ldexp(1.0, fraction_bits);
    ++exponent;
  }
  if (exponent < 1) return SixByteReal{};
  if (exponent > 255) return std::nullopt;
  // Taking off 2^39 drops the implied 1 and leaves 39 bits, so bit 7 of the last byte is free for
  // the sign. For 10.0 this is 2^37, which ends up as 0x20 in that byte.
  std::uint64_t fraction = static_cast<std::uint64_t>(scaled) - (std::uint64_t{1} << fraction_bits);
  SixByteReal bytes{};
  bytes[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) {
    bytes[i] = static_cast<std::uint8_t>(fraction & 0xFF);
    fraction >>= 8;
  }
  if (value < 0) bytes[5] |= sign_bit;
  return bytes;
}

double rounded_to_six_byte_real(double value) {
  const std::optional<SixByteReal> bytes = encode_six_byte_real(value);
  return bytes ? decode_six_byte_real(*bytes) : std::nan("");
}

}  // namespace adc8::mvmeter
