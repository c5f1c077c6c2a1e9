/*
 * Converts single-precision numbers to text and back. Both plain_decimal and masked widen the
 * value to double and take its digits from sixteen_digits, so they round from the same 16 digits.
 * masked also uses plain_decimal for values that do not fit the mask. In the other direction
 * first_field cuts a field out of a line, and read_number takes the longest numeric beginning of a
 * text.
 */
#include "console/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/c_numbers.h"

namespace adc8::console {

namespace {

// A positive magnitude to 16 significant digits: value = d.ddd... x 10^exponent.
struct SixteenDigits {
  // The digits without a point, the first one standing before it: 12.5 is "125" followed by zeros,
  // with exponent 1.
  std::string digits;
  int exponent;
};

// Increments a string of decimal digits; true when it carried out of the
// first digit (all nines became zeros).
bool increment(std::string& digits) {
  // Carries from the right: "1299" becomes "1300" and gives false, while "999" becomes "000" and
  // gives true, leaving the caller to put the 1 in front.
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

SixteenDigits sixteen_digits(double magnitude) {
  // 25 significant digits, correctly rounded from the stored value, decide
  // the half-up rounding at the 16th as the exact digits would: they differ
  // from those only where digits 17 to 25 are all nines, and there both
  // round the 16th digit up.
  char buffer[48];
  // A precision of 24 counts the digits after the point, which makes 25 with the one before it.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 24).ptr;
  const std::string exact(buffer, end);
  const auto e = exact.find('e');
  SixteenDigits out{std::string(1, exact[0]) + exact.substr(2, e - 2), std::atoi(exact.c_str() + e + 1)};
  // Counting from 0, this index is the 17th digit, the first one dropped.
  const bool round_up = out.digits[plain_digits] >= '5';
  out.digits.resize(plain_digits);
  if (round_up && increment(out.digits)) {
    // All sixteen digits were nines: the value is now 1 followed by zeros, one power of ten
    // higher.
    out.digits = "1" + out.digits.substr(0, plain_digits - 1);
    ++out.exponent;
  }
  return out;
}

void drop_trailing_zeros(std::string& digits) {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

std::string with_point(const std::string& whole, std::string decimals) {
  drop_trailing_zeros(decimals);
  return decimals.empty() ? whole : whole + "." + decimals;
}

std::string exponent_form(const SixteenDigits& d) {
  std::string out = with_point(d.digits.substr(0, 1), d.digits.substr(1));
  out += d.exponent < 0 ? "E-" : "E+";
  // The exponent has at least three digits: the single nearest 1E20 comes out as
  // 1.000000020040877E+020.
  out += format_c("%03d", std::abs(d.exponent));
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string plain_decimal(float value) {
  if (std::isnan(value)) return " NaN";
  // Negative zero is not below 0, so it gets the blank and prints as " 0".
  const std::string sign = value < 0 ? "-" : " ";
  if (std::isinf(value)) return sign + "Inf";
  const double magnitude = std::fabs(static_cast<double>(value));
  const bool whole = magnitude == std::floor(magnitude);
  // A whole number below 1e16 has at most 16 digits and is printed exactly, without rounding.
  if (whole && magnitude < 1e16) return sign + format_c("%.0f", magnitude);
  const SixteenDigits d = sixteen_digits(magnitude);
  // Whole numbers from 1e16 on and fractions below 0.1 take the exponent form: 0.05 gives "
  // 5.000000074505806E-002", the digits the single really holds.
  if (whole || d.exponent < -1) return sign + exponent_form(d);
  // From 0.1 up to 1 no zero stands before the point: 0.1 gives " .1000000014901161".
  if (d.exponent == -1) return sign + with_point("", d.digits);
  // A single with a fraction part is below 2^23, so at most seven of the sixteen digits stand
  // before the point.
  const auto whole_digits = static_cast<std::size_t>(d.exponent + 1);
  return sign + with_point(d.digits.substr(0, whole_digits), d.digits.substr(whole_digits));
}

std::string value_text(float value) { return plain_decimal(value) + " "; }

std::string masked(float value, std::string_view mask) {
  const auto start = mask.find('#');
  if (start == std::string_view::npos) return std::string(mask);
  auto end = start;
  while (end < mask.size() && mask[end] == '#') ++end;
  std::size_t decimals = 0;
  // A point belongs to the field only when a "#" follows it; otherwise it stays in the text after
  // the field. "###.#" gives width 5 and one decimal.
  if (end + 1 < mask.size() && mask[end] == '.' && mask[end + 1] == '#') {
    ++end;
    while (end < mask.size() && mask[end] == '#') ++end, ++decimals;
  }
  const std::size_t width = end - start;
  const std::string_view before = mask.substr(0, start);
  const std::string_view after = mask.substr(end);
  std::string plain = plain_decimal(value);
  if (plain.front() == ' ') plain.erase(0, 1);
  // What stands in the field's place when the value does not fit: 12345 under "####" gives "%12345
  // ", wider than the mask.
  const std::string overflow = "%" + plain + " ";
  if (!std::isfinite(value)) return std::string(before) + overflow + std::string(after);

  // The magnitude times 10^decimals, rounded half up on its 16-digit form.
  std::string scaled = "0";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude != 0) {
    const SixteenDigits d = sixteen_digits(magnitude);
    // How many leading digits survive down to the last decimal of the mask: 12.34 under "###.#"
    // has exponent 1, so 1 + 1 + 1 = 3 digits, "123", are kept and become " 12.3".
    const int kept = d.exponent + static_cast<int>(decimals) + 1;
    if (kept == 0) {
      // The first digit lies just right of the last decimal and only decides the rounding: 0.06
      // with one decimal gives "1", that is 0.1. With kept below 0 the value is too small to round
      // up and "0" stays.
      scaled = d.digits[0] >= '5' ? "1" : "0";
    } else if (kept >= plain_digits) {
      scaled = d.digits + std::string(static_cast<std::size_t>(kept - plain_digits), '0');
    } else if (kept > 0) {
      scaled = d.digits.substr(0, static_cast<std::size_t>(kept));
      if (d.digits[static_cast<std::size_t>(kept)] >= '5' && increment(scaled)) scaled.insert(0, "1");
    }
  }
  // Makes sure one digit is left before the point: "1" with one decimal becomes "01" and then
  // "0.1".
  if (scaled.size() < decimals + 1) scaled.insert(0, decimals + 1 - scaled.size(), '0');
  // The sign comes from the value before rounding, so -0.04 under "###.#" shows as "-0.0".
  std::string field = value < 0 ? "-" : "";
  field += scaled.substr(0, scaled.size() - decimals);
  if (decimals > 0) field += "." + scaled.substr(scaled.size() - decimals);
  if (field.size() > width) return std::string(before) + overflow + std::string(after);
  return std::string(before) + std::string(width - field.size(), ' ') + field + std::string(after);
}

// Copies only characters that fit a number and stops at the first that does not, so "12abc" reads
// as 12.
float read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  while (i < text.size() && is_digit(text[i])) number += text[i++];
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && is_digit(text[i])) number += text[i++];
  }
  // "D" marks the exponent of a double-precision number; the value is the same.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // Collected apart and added only when a digit follows, so "5E+" reads as 5. The letter is
    // rewritten as E: "1.5D2" is passed on as "1.5E2", which is 150.
    std::string exponent = "E";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) exponent += text[j++];
      number += exponent;
    }
  }
  return static_cast<float>(parse_c_number(number));
}

// A quoted field keeps its commas and, without a closing quote, runs to the end of the line. An
// unquoted one ends before the first comma and keeps its trailing blanks.
std::string first_field(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    const auto close = line.find('"', i + 1);
    return std::string(line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
  }
  return std::string(line.substr(i, line.find(',', i) - i));
}

std::optional<int> nearest_integer(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(static_cast<double>(value));
  // Compared as doubles, which hold both int limits exactly; converting a value outside them to
  // int would be undefined.
  if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(rounded);
}

}  // namespace adc8::console
