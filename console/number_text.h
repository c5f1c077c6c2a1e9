// Numbers as the console programs write and read them: every value is a
// single-precision real, written in the plain decimal form (the data files
// and values on screen) or through a "#" mask (the live fields), and read
// back from typed text and file lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adc8::console {

// Significant digits of the plain decimal form.
inline constexpr int plain_digits = 16;

// The plain decimal form: a sign position (a blank, or "-" for a negative
// value), then a whole number below 10^16 as its digits (" 2048"), any other
// value as the 16 significant digits of its stored value rounded half up,
// with the point in its place from 0.1 on (" .5", " 12.30000019073486") and
// as "d.dddE-002" below 0.1; zeros at the end of the decimals and a point
// with nothing after it are dropped. Whole numbers of 10^16 and above take
// the exponent form too (" 1E+016"); infinities and NaN give " Inf", "-Inf"
// and " NaN".
std::string plain_decimal(float value);

// The plain decimal form followed by one blank: a value written on screen.
// A channel number thus takes three characters (" 3 ").
std::string value_text(float value);

// `value` through `mask`: a run of "#" with an optional "." and further "#"
// for the decimals, inside text that is copied as it stands ("###.## mV").
// The value is rounded half up on its 16-digit form to the mask's decimals
// and written right-aligned in the width of the run, "-" directly before
// the first digit of a negative value, "0" before the point when the whole
// part is 0 ("  0.5"). A value that does not fit is written in place of the
// run as "%", its plain decimal form without the sign blank, and a blank
// ("%-123.4000015258789 ").
std::string masked(float value, std::string_view mask);

// The number at the start of `text`: blanks, tabs and line feeds skipped,
// an optional sign, digits, an optional "." with digits and an optional
// exponent ("E" or "D" in either case, an optional sign, digits); reading
// stops at the first character that does not fit, and a text that does not
// begin with a number gives 0. Rounded to single precision (a magnitude
// beyond the single range gives an infinity).
float read_number(std::string_view text);

// The first field of an entered line: leading blanks skipped; a field that
// begins with a double quote runs to the next one (the quotes are not part
// of it), any other to the first comma or the end of the line.
std::string first_field(std::string_view line);

// The whole number nearest to `value` (halves to even), as a table index,
// channel, row or column wants it; nothing when it is beyond the int range
// or not a number.
std::optional<int> nearest_integer(float value);

}  // namespace adc8::console
