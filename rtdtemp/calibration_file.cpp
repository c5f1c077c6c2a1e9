// PT100.DAT: the gain and offset of every channel, kept between runs as 16
// text lines " %E " with CR LF, channel 0 first, gain before offset.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/c_numbers.h"
#include "platform/two_point_line.h"
#include "rtdtemp/rtdtemp.h"
#include "screen/texts.h"

namespace adc8::rtdtemp {

namespace {

// The word buffer holds 29 characters and its terminator; the rest of a
// longer word is skipped.
constexpr std::size_t word_buffer_length = 29;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next blank-delimited word from `pos`, or nothing at the end of the file.
std::optional<std::string> next_word(const std::string& bytes, std::size_t& pos) {
  while (pos < bytes.size() && is_separator(bytes[pos])) ++pos;
  if (pos == bytes.size()) return std::nullopt;
  std::size_t start = pos;
  while (pos < bytes.size() && !is_separator(bytes[pos])) ++pos;
  return bytes.substr(start, std::min(pos - start, word_buffer_length));
}

}  // namespace

std::string Rtdtemp::decode_datefile(const std::string& bytes) {
  std::size_t pos = 0;
  for (int i = 0; i < channels; ++i) {
    std::optional<std::string> gain = next_word(bytes, pos);
    std::optional<std::string> offset = gain ? next_word(bytes, pos) : std::nullopt;
    if (gain) date.s[i] = static_cast<float>(parse_c_number(*gain));
    if (offset) date.n[i] = static_cast<float>(parse_c_number(*offset));
    if (!offset) return "it ends before the offset of channel " + std::to_string(i);
    // A value beyond the range of a single (1e39) would be stored as a word
    // that reads back as 0: such a file is refused as unreadable, like a
    // short one, and the end of the run leaves it as it is.
    if (!std::isfinite(date.s[i]) || !std::isfinite(date.n[i]))
      return "the line of channel " + std::to_string(i) + " is beyond the range of a single-precision number";
  }
  return "";
}

std::int16_t Rtdtemp::write_datefile() {
  // " INF " would read back as 0: a value that is not a finite number is
  // never stored, and the previous file stays.
  if (!all_finite(date.s) || !all_finite(date.n)) {
    show_file_error(screen::texts::write_error);
    return -1;
  }
  std::string bytes;
  for (int i = 0; i < channels; ++i) {
    bytes += format_c(" %E %c%c", static_cast<double>(date.s[i]), 13, 10);
    bytes += format_c(" %E %c%c", static_cast<double>(date.n[i]), 13, 10);
  }
  return save_datefile(bytes);
}

}  // namespace adc8::rtdtemp
