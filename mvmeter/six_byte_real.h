// The 6-byte real of MVMETER.DAT: an exponent byte biased by 129 (0 is the
// value 0), a 39-bit fraction least significant byte first, the sign in bit 7
// of the last byte; 40 significant bits, magnitudes from 2^-128 to just under
// 2^127.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace adc8::mvmeter {

using SixByteReal = std::array<std::uint8_t, 6>;

// The value the six bytes stand for; exact, as a double holds 53 bits.
double decode_six_byte_real(const SixByteReal& bytes);

// `value` rounded to the nearest 40-bit value (halves to an even fraction).
// Magnitudes below the smallest one become 0; nothing for magnitudes above
// the largest one, infinities and NaN, which the form cannot hold.
std::optional<SixByteReal> encode_six_byte_real(double value);

// `value` as the file holds it: rounded to the 6-byte real, or NaN where the
// form cannot hold it.
double rounded_to_six_byte_real(double value);

}  // namespace adc8::mvmeter
