/*
 * Pins the writing and reading of numbers to exact texts and values. The plain decimal forms, the
 * masks, the number reading and the first fields each have a table of named cases, which one
 * parameterised test runs through; single tests cover the round trip, overflow and the rounding to
 * an index. The name of a case becomes part of its test's name, so it must be unique in its table
 * and consist of letters, digits and underscores.
 */
#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace adc8::console {
namespace {

struct FormCase {
  const char* name;
  float value;
  const char* text;
};

// Adds nothing to its base; it exists to hand each case to the test through GetParam().
class PlainDecimal : public ::testing::TestWithParam<FormCase> {};

// plain_decimal returns a std::string, so the comparison with the const char* is by content and
// not by address.
TEST_P(PlainDecimal, writes_the_sixteen_digits_of_the_stored_single) {
  EXPECT_EQ(plain_decimal(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PlainDecimal,
    ::testing::Values(FormCase{"zero", 0.0f, " 0"}, FormCase{"negative_zero_has_no_sign", -0.0f, " 0"},
                      FormCase{"whole", 2048.0f, " 2048"}, FormCase{"negative_whole", -5.0f, "-5"},
                      FormCase{"typed_1_1", 1.1f, " 1.100000023841858"},
                      FormCase{"typed_12_3", 12.3f, " 12.30000019073486"},
                      FormCase{"negative_1_3", -1.3f, "-1.299999952316284"},
                      FormCase{"tenth_has_no_zero_before_the_point", 0.1f, " .1000000014901161"},
                      FormCase{"half", 0.5f, " .5"},
                      FormCase{"below_a_tenth_in_exponent_form", 0.0123f, " 1.229999959468842E-002"},
                      FormCase{"exponent_form_drops_trailing_zeros", 0.0625f, " 6.25E-002"},
                      FormCase{"gain_of_the_example_channel", 50.0f / 2900.0f, " 1.724137924611568E-002"},
                      FormCase{"offset_of_the_example_channel", -1.7241379f, "-1.724137902259827"},
                      FormCase{"power_of_two_below_a_tenth", 0.03125f, " 3.125E-002"},
                      FormCase{"largest_whole_single", 3.4028235e38f, " 3.402823466385289E+038"},
                      FormCase{"exact_value_rounds_half_up", 1.0000001f, " 1.00000011920929"},
                      // 2^-24 is 5.9604644775390625E-008 exactly: a 5 in the 17th digit.
                      FormCase{"a_tie_at_the_17th_digit_rounds_up", 5.9604644775390625e-8f,
                               " 5.960464477539063E-008"},
                      FormCase{"infinity", std::numeric_limits<float>::infinity(), " Inf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mask may hold text around its run of "#"; the expected text is then the whole result with
// that text in it.
struct MaskCase {
  const char* name;
  float value;
  const char* mask;
  const char* text;
};

class Masked : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masked, rounds_and_aligns_in_the_width_of_the_mask) {
  EXPECT_EQ(masked(GetParam().value, GetParam().mask), GetParam().text);
}

// Whether a value fits is decided after rounding: 99.96 becomes "100.0" and just fills "###.#",
// while 9999.5 becomes 10000, too long for "####". The percent form then shows the value
// unrounded, "%9999.5 ". The minus takes a position too, so -150 fits "####" but needs six
// characters with one decimal, one more than "###.#" has. In "= %1000  Grad" the first blank
// belongs to the percent form and the second to the mask.
INSTANTIATE_TEST_SUITE_P(
    Masks, Masked,
    ::testing::Values(MaskCase{"rounds_up_one_decimal", 5.06f, "###.#", "  5.1"},
                      MaskCase{"negative_sign_before_the_digit", -5.06f, "###.#", " -5.1"},
                      MaskCase{"whole_degrees", 123.4f, "####", " 123"},
                      MaskCase{"too_long_gives_the_percent_form", -123.4f, "###.#", "%-123.4000015258789 "},
                      MaskCase{"minus_takes_one_of_the_positions", -150.0f, "####", "-150"},
                      MaskCase{"minus_150_does_not_fit_five_with_a_decimal", -150.0f, "###.#", "%-150 "},
                      MaskCase{"zero_before_the_point_two_decimals", 0.5f, "###.##", "  0.50"},
                      MaskCase{"zero_before_the_point_one_decimal", 0.5f, "###.#", "  0.5"},
                      MaskCase{"rounded_value_still_fits", 99.96f, "###.#", "100.0"},
                      MaskCase{"rounds_down", 99.94f, "###.#", " 99.9"},
                      MaskCase{"hundred_millivolts", 100.0f, "####", " 100"},
                      MaskCase{"negative_millivolts", -12.34f, "###.#", "-12.3"},
                      MaskCase{"temperature", 967.26f, "####", " 967"},
                      MaskCase{"negative_temperature", -130.01f, "####", "-130"},
                      MaskCase{"half_degree_rounds_out_of_the_field", 9999.5f, "####", "%9999.5 "},
                      MaskCase{"negative_half_degree_out_of_the_field", -999.5f, "####", "%-999.5 "},
                      MaskCase{"just_below_the_half_fits", 9999.4f, "####", "9999"},
                      MaskCase{"tiny_value_is_zero", 0.0004f, "###.#", "  0.0"},
                      MaskCase{"text_after_the_field_is_kept", 5.0f, "###.## mV", "  5.00 mV"},
                      MaskCase{"field_inside_a_longer_text", 20.08f, " beträgt ### Grad", " beträgt  20 Grad"},
                      MaskCase{"percent_form_inside_a_text", 1000.0f, "= ### Grad", "= %1000  Grad"},
                      MaskCase{"zero", 0.0f, "###.#", "  0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  const char* text;
  float value;
};

class ReadNumber : public ::testing::TestWithParam<ReadCase> {};

// Compared exactly, with no tolerance: the result must be the very single that the compiler makes
// of the literal.
TEST_P(ReadNumber, reads_the_number_at_the_start_of_the_text) {
  EXPECT_EQ(read_number(GetParam().text), GetParam().value);
}

// Reading keeps what was valid before the first character that does not fit: "1,5" gives 1, "0x10"
// gives the 0 before the "x", and "4E" gives 4 because an exponent without digits is left unread.
// A sign with no digit after it is no number and gives 0. The last case is the text that the plain
// decimal form gives for the same quotient, 50/2900.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadNumber,
    ::testing::Values(ReadCase{"leading_blank", " 10", 10.0f}, ReadCase{"plain", "10", 10.0f},
                      ReadCase{"exponent", "1E1", 10.0f}, ReadCase{"letters_give_zero", "abc", 0.0f},
                      ReadCase{"negative_exponent", "2.5E-1", 0.25f}, ReadCase{"comma_ends_it", "1,5", 1.0f},
                      ReadCase{"d_exponent_lower_case", "1.5d2", 150.0f},
                      ReadCase{"d_exponent_upper_case", "-2D-1", -0.2f},
                      ReadCase{"tab_and_line_feed_skipped", "\t\n 7", 7.0f},
                      ReadCase{"point_without_zero", " .5", 0.5f}, ReadCase{"plus_sign", "+3", 3.0f},
                      ReadCase{"exponent_without_digits_is_not_read", "4E", 4.0f},
                      ReadCase{"rounded_to_single", " 1.100000023841858", 1.1f},
                      ReadCase{"empty", "", 0.0f}, ReadCase{"sign_alone", "-", 0.0f},
                      ReadCase{"hexadecimal_is_not_a_number", "0x10", 0.0f},
                      ReadCase{"exponent_form_of_the_file", " 1.724137924611568E-002", 50.0f / 2900.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// Nine significant digits are enough to tell any two singles apart, so the 16 of the plain form
// must bring back the same value. The list covers whole numbers, decimals and the exponent form at
// both ends, with either sign.
TEST(ReadNumber, every_plain_decimal_form_reads_back_to_the_same_single) {
  for (float v : {0.0f, 1.1f, -1.3f, 0.1f, 0.0123f, 3.4e38f, -1e-30f, 2048.0f, 1.0f / 3.0f, 123456.789f})
    EXPECT_EQ(read_number(plain_decimal(v)), v) << plain_decimal(v);
}

// The largest finite single is about 3.4E38, so 1E39 must overflow to infinity and neither stop at
// that limit nor give 0.
TEST(ReadNumber, a_magnitude_beyond_the_single_range_is_infinite) {
  EXPECT_TRUE(std::isinf(read_number("1E39")));
}

struct FieldCase {
  const char* name;
  const char* line;
  const char* field;
};

class FirstField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FirstField, takes_the_text_up_to_the_comma_or_inside_the_quotes) {
  EXPECT_EQ(first_field(GetParam().line), GetParam().field);
}

// Quotes shield a comma, and whatever follows the closing quote is dropped, so "1"2 gives 1. A
// quote that is never closed takes the rest of the line, commas included. A comma at the very
// start gives an empty field, the same result as an empty line.
INSTANTIATE_TEST_SUITE_P(
    Lines, FirstField,
    ::testing::Values(FieldCase{"comma_ends_the_field", "12,5", "12"},
                      FieldCase{"quotes_hold_the_comma", "\"12,5\"", "12,5"},
                      FieldCase{"empty_line", "", ""}, FieldCase{"leading_blanks_skipped", "   7.5", "7.5"},
                      FieldCase{"unclosed_quote_runs_to_the_end", "\"ab,c", "ab,c"},
                      FieldCase{"text_after_the_closing_quote_is_dropped", "\"1\"2", "1"},
                      FieldCase{"comma_first_gives_an_empty_field", ",5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The quotes keep "12,5" together as one field, but they do not make the comma a decimal point:
// read_number still stops there and gives 12.
TEST(FirstField, a_quoted_field_reads_as_the_number_before_its_comma) {
  EXPECT_EQ(read_number(first_field("\"12,5\"")), 12.0f);
}

// 2.5 and 3.5 both lie halfway and go to the even neighbours 2 and 4; rounding halves up would
// give 3 for the first.
TEST(NearestInteger, rounds_halves_to_even_and_refuses_what_is_no_index) {
  EXPECT_EQ(nearest_integer(2.5f), 2);
  EXPECT_EQ(nearest_integer(3.5f), 4);
  EXPECT_EQ(nearest_integer(-0.6f), -1);
  // Converting a float beyond the int range to int is undefined in C++, so such a value has to be
  // refused before any conversion.
  EXPECT_EQ(nearest_integer(1e30f), std::nullopt);
  // Comparisons of NaN with a limit are false, so a check that only looks for values too small or
  // too large would let it through.
  EXPECT_EQ(nearest_integer(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

}  // namespace
}  // namespace adc8::console
