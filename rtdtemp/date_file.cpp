// The data file's error screens, and PT100.DAT: the gain and offset of every
// channel, kept between runs as 16 text lines " %E " with CR LF, channel 0
// first, gain before offset.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/c_numbers.h"
#include "platform/program_failure.h"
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
  // A file that opened but could not be read (an I/O error) is a read error.
  const bool unreadable = file.status == LoadStatus::cannot_read;
  show_file_error(unreadable ? std::string_view(texts::read_error) : std::string_view(texts::open_error));
  // A missing file: the program runs uncalibrated and creates it at the end.
  // A file that is there but cannot be opened holds a calibration that the
  // end of the run would overwrite: stop instead of going on uncalibrated.
  result = file.status == LoadStatus::missing ? 0 : -1;
  if (result != 0)
    file_failure = (unreadable ? "cannot be read: " : "cannot be opened: ") + system_reason(file.error_number);
  return std::nullopt;
}

std::int16_t ProgramFrame::save_datefile(std::string_view bytes) {
  const SaveResult saved = pc_.files.save(texts_.file_name, bytes);
  if (saved.saved()) return 0;
  const bool write_failed = saved.status == SaveStatus::write_failed;
  file_failure = (write_failed ? "cannot be written: " : "cannot be replaced: ") + system_reason(saved.error_number) +
                 "; the previous file is unchanged";
  show_file_error(write_failed ? std::string_view(texts::write_error) : std::string_view(texts::open_error));
  return -1;
}

int ProgramFrame::end_of_run(int status) const { return end_of_program(status, texts_.file_name, file_failure); }

std::int16_t Rtdtemp::read_datefile() {
  std::int16_t result = 0;
  std::optional<std::string> bytes = load_datefile(result);
  if (!bytes) return result;
  std::size_t pos = 0;
  for (int i = 0; i < channels; ++i) {
    std::optional<std::string> gain = next_word(*bytes, pos);
    std::optional<std::string> offset = gain ? next_word(*bytes, pos) : std::nullopt;
    if (gain) date.s[i] = static_cast<float>(parse_c_number(*gain));
    if (offset) date.n[i] = static_cast<float>(parse_c_number(*offset));
    // A value beyond the range of a single (1e39) would be stored as a word
    // that reads back as 0: such a file is refused as unreadable, like a
    // short one, and the end of the run leaves it as it is.
    if (!offset || !std::isfinite(date.s[i]) || !std::isfinite(date.n[i])) {
      file_failure = !offset ? "holds " + std::to_string(2 * i + (gain ? 1 : 0)) +
                                   " values, fewer than the 16 of a calibration"
                             : "the value of line " + std::to_string(2 * i + (std::isfinite(date.s[i]) ? 2 : 1)) +
                                   " is beyond the range of a single-precision number";
      show_file_error(texts::read_error);
      return -1;
    }
  }
  return 0;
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
