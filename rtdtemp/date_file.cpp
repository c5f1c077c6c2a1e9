// The data file's error screens, and PT100.DAT: the gain and offset of every
// channel, kept between runs as 16 text lines " %E " with CR LF, channel 0
// first, gain before offset.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/c_numbers.h"
#include "rtdtemp/rtdtemp.h"
#include "rtdtemp/texts.h"
#include "screen/screen.h"

namespace adc8::rtdtemp {

using screen::clear_screen;
using screen::write_position;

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

void ProgramFrame::show_file_error(std::string_view message) {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 20, 10, message, 1);
  write_position(pc_.screen, 20, 12, texts::end_with_any_key, 1);
  try {
    if (pc_.keyboard.read_key() == 0) pc_.keyboard.read_key();
  } catch (const SessionEnded&) {
    // The end of the session answers the message.
  }
}

std::optional<std::string> ProgramFrame::load_datefile(std::int16_t& result) {
  LoadResult file = pc_.files.load(texts_.file_name);
  if (file.status == LoadStatus::loaded) {
    result = 0;
    return std::move(file.bytes);
  }
  show_file_error(texts::open_error);
  // A missing file: the program runs uncalibrated and creates it at the end.
  // A file that is there but cannot be opened holds a calibration that the
  // end of the run would overwrite: stop instead of going on uncalibrated.
  result = file.status == LoadStatus::missing ? 0 : -1;
  return std::nullopt;
}

std::int16_t ProgramFrame::save_datefile(std::string_view bytes) {
  switch (pc_.files.save(texts_.file_name, bytes).status) {
    case SaveStatus::saved: return 0;
    case SaveStatus::cannot_create: show_file_error(texts::open_error); return -1;
    case SaveStatus::write_failed: show_file_error(texts::write_error); return -1;
  }
  return -1;
}

std::int16_t ProgramFrame::read_datefile() {
  std::int16_t result = 0;
  std::optional<std::string> bytes = load_datefile(result);
  if (!bytes) return result;
  if (!decode_datefile(*bytes).empty()) {
    show_file_error(texts::read_error);
    return -1;
  }
  return 0;
}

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
  std::string bytes;
  for (int i = 0; i < channels; ++i) {
    bytes += format_c(" %E %c%c", static_cast<double>(date.s[i]), 13, 10);
    bytes += format_c(" %E %c%c", static_cast<double>(date.n[i]), 13, 10);
  }
  return save_datefile(bytes);
}

}  // namespace adc8::rtdtemp
