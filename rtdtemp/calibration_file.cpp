// PT100.DAT: the gain and offset of every channel, kept between runs as 16
// text lines " %E " with CR LF, channel 0 first, gain before offset.
#include <cmath>
#include <optional>
#include <string>

#include "platform/c_numbers.h"
#include "platform/program_failure.h"
#include "platform/two_point_line.h"
#include "rtdtemp/rtdtemp.h"
#include "screen/texts.h"

namespace adc8::rtdtemp {

namespace {

// The word buffer holds 29 characters and its terminator; the rest of a
// longer word is skipped.
constexpr std::size_t word_buffer_length = 29;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

DateFileWords split_date_file(std::string_view bytes) {
  DateFileWords file;
  std::size_t pos = 0;
  for (; file.count < file_words; ++file.count) {
    const std::size_t start = pos;
    while (pos < bytes.size() && is_separator(bytes[pos])) ++pos;
    if (pos == bytes.size()) {
      pos = start;
      break;
    }
    const auto i = static_cast<std::size_t>(file.count);
    file.separators[i] = bytes.substr(start, pos - start);
    const std::size_t word = pos;
    while (pos < bytes.size() && !is_separator(bytes[pos])) ++pos;
    file.words[i] = bytes.substr(word, pos - word);
  }
  file.rest = bytes.substr(pos);
  return file;
}

std::optional<std::string> decode_date_file(std::string_view bytes, Data& date) {
  const DateFileWords file = split_date_file(bytes);
  const auto value = [&](int i) {
    return static_cast<float>(parse_c_number(file.words[static_cast<std::size_t>(i)].substr(0, word_buffer_length)));
  };
  for (int i = 0; i < channels; ++i) {
    if (2 * i < file.count) date.s[i] = value(2 * i);
    if (2 * i + 1 < file.count) date.n[i] = value(2 * i + 1);
    if (2 * i + 1 >= file.count)
      return "holds " + std::to_string(file.count) + " values, fewer than the 16 of a calibration";
    // A value beyond the range of a single (1e39) would be stored as a word
    // that reads back as 0: such a file is refused as unreadable, like a
    // short one, and the end of the run leaves it as it is.
    if (!std::isfinite(date.s[i]) || !std::isfinite(date.n[i]))
      return "the value of line " + std::to_string(2 * i + (std::isfinite(date.s[i]) ? 2 : 1)) +
             " is beyond the range of a single-precision number";
  }
  return std::nullopt;
}

std::string date_file_word(float value) { return format_c("%E", static_cast<double>(value)); }

std::string encode_date_file(const Data& date) {
  std::string bytes;
  for (int i = 0; i < channels; ++i) {
    bytes += " " + date_file_word(date.s[i]) + " \r\n";
    bytes += " " + date_file_word(date.n[i]) + " \r\n";
  }
  return bytes;
}

std::string Rtdtemp::decode_datefile(const std::string& bytes) {
  return decode_date_file(bytes, date).value_or("");
}

std::int16_t Rtdtemp::write_datefile() {
  // " INF " would read back as 0: a value that is not a finite number is
  // never stored, and the previous file stays.
  if (!all_finite(date.s) || !all_finite(date.n)) {
    show_file_error(screen::texts::write_error);
    return -1;
  }
  return save_datefile(encode_date_file(date));
}

}  // namespace adc8::rtdtemp
