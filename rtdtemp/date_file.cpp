// PT100.DAT: the gain and offset of every channel, kept between runs as 16
// text lines " %E " with CR LF, channel 0 first, gain before offset.
#include <algorithm>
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

void wait_for_key(Keyboard& keyboard) {
  if (keyboard.read_key() == 0) keyboard.read_key();
}

// Blanks the screen, shows `message` and the request for a key, and waits.
void show_file_error(Pc& pc, std::string_view message) {
  clear_screen(pc.screen);
  write_position(pc.screen, 20, 10, message, 1);
  write_position(pc.screen, 20, 12, texts::end_with_any_key, 1);
  wait_for_key(pc.keyboard);
}

}  // namespace

std::int16_t Rtdtemp::read_datefile() {
  LoadResult file = pc_.files.load(file_name);
  if (file.status == LoadStatus::missing) {
    show_file_error(pc_, texts::open_error);
    return 0;  // the program runs uncalibrated and creates the file at the end
  }
  if (file.status == LoadStatus::cannot_open) {
    // A file that is there but cannot be opened holds a calibration that the
    // end of the run would overwrite: stop instead of going on uncalibrated.
    show_file_error(pc_, texts::open_error);
    return -1;
  }
  std::size_t pos = 0;
  for (int i = 0; i < channels; ++i) {
    std::optional<std::string> gain = next_word(file.bytes, pos);
    std::optional<std::string> offset = gain ? next_word(file.bytes, pos) : std::nullopt;
    if (gain) date.s[i] = static_cast<float>(parse_c_number(*gain));
    if (!offset) {
      show_file_error(pc_, texts::read_error);
      return -1;
    }
    date.n[i] = static_cast<float>(parse_c_number(*offset));
  }
  return 0;
}

std::int16_t Rtdtemp::write_datefile() {
  std::string bytes;
  for (int i = 0; i < channels; ++i) {
    bytes += format_c(" %E %c%c", static_cast<double>(date.s[i]), 13, 10);
    bytes += format_c(" %E %c%c", static_cast<double>(date.n[i]), 13, 10);
  }
  switch (pc_.files.save(file_name, bytes).status) {
    case SaveStatus::saved: return 0;
    case SaveStatus::cannot_create: show_file_error(pc_, texts::open_error); return -1;
    case SaveStatus::write_failed: show_file_error(pc_, texts::write_error); return -1;
  }
  return -1;
}

}  // namespace adc8::rtdtemp
