/*
 * Tests the 6-byte real conversions at exact values, at rounding borders and at both ends of the
 * range. Exact cases are checked in both directions against fixed bytes, while rounded ones are
 * encoded and decoded again, so the comparison is between doubles. The range tests expect small
 * magnitudes to become 0 and large ones to give no bytes at all.
 */
#include "mvmeter/six_byte_real.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mvmeter/mvmeter.h"

namespace adc8::mvmeter {
namespace {

struct Case {
  const char* name;
  double value;
  SixByteReal bytes;
};

// cancel_value belongs here because 10^17 is 5^17 * 2^17 and 5^17 is below 2^40, so it fits the 40
// bits without rounding.
const Case exact_cases[] = {
    {"zero", 0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"one", 1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"ten", 10.0, {0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},
    {"minus_one", -1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {"largest_count", 4095.0, {0x8C, 0x00, 0x00, 0x00, 0xF0, 0x7F}},
    {"cancel_value", cancel_value, {0xB9, 0xC5, 0x2E, 0xBC, 0xA2, 0x31}},
    {"smallest", std::ldexp(1.0, -128), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"largest", std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {"lowest_fraction_bit", 1.0 + std::ldexp(1.0, -39), {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {"minus_half", -0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x80}},
};

TEST(SixByteReal, values_of_the_table_decode_and_encode_exactly) {
  for (const Case& c : exact_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_six_byte_real(c.bytes), c.value);
    EXPECT_EQ(encode_six_byte_real(c.value), c.bytes);
  }
}

TEST(SixByteReal, a_zero_exponent_is_zero_whatever_the_other_bytes_hold) {
  EXPECT_EQ(decode_six_byte_real({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF}), 0.0);
  // -0.0 compares equal to 0.0, so it becomes six zero bytes and loses its sign.
  EXPECT_EQ(encode_six_byte_real(-0.0), (SixByteReal{}));
}

TEST(SixByteReal, encoding_rounds_to_the_nearest_forty_bit_value) {
  const double step = std::ldexp(1.0, -39);  // one unit of the last fraction bit at 1.0
  struct Rounding {
    const char* name;
    double value;
    double stored;
  };
  // Ties go to the even fraction: 1.5 steps round up to 2, 0.5 down to 0. Half a step under 2.0
  // rounds to 2^40 units, which needs the next exponent. Just under 2^-128 the exponent starts at
  // 0 and the same carry lifts it to 1, the smallest valid one.
  const Rounding cases[] = {
      {"below_half_a_unit_down", 1.0 + 0.49 * step, 1.0},
      {"above_half_a_unit_up", 1.0 + 0.51 * step, 1.0 + step},
      {"half_to_even_down", 1.0 + 0.5 * step, 1.0},
      {"half_to_even_up", 1.0 + 1.5 * step, 1.0 + 2 * step},
      {"carry_into_the_exponent", 2.0 - 0.5 * step, 2.0},
      {"negative_like_positive", -(1.0 + 0.51 * step), -(1.0 + step)},
      {"below_the_smallest_is_zero", std::ldexp(1.0, -129), 0.0},
      {"just_below_the_smallest_rounds_up_to_it", std::ldexp(1.0 - std::ldexp(1.0, -45), -128),
       std::ldexp(1.0, -128)},
  };
  for (const Rounding& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SixByteReal> bytes = encode_six_byte_real(c.value);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode_six_byte_real(*bytes), c.stored);
  }
}

TEST(SixByteReal, magnitudes_the_form_cannot_hold_are_refused_not_wrapped) {
  // 2^127 would need the exponent 127 + 129 = 256, which cut to one byte would be 0 and read back
  // as zero.
  EXPECT_FALSE(encode_six_byte_real(std::ldexp(1.0, 127)));
  EXPECT_FALSE(encode_six_byte_real(-1e39));
  EXPECT_FALSE(encode_six_byte_real(std::ldexp(2.0 - std::ldexp(1.0, -41), 126)));  // rounds up past the largest
  EXPECT_FALSE(encode_six_byte_real(INFINITY));
  EXPECT_FALSE(encode_six_byte_real(NAN));
}

}  // namespace
}  // namespace adc8::mvmeter
