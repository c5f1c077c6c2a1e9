// The data files of the console programs as text lines: each line is its
// text and CR LF, and holds at most 255 characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace adc8::console {

// The most characters a text (a line, a typed entry, a key text) holds.
inline constexpr std::size_t max_text_length = 255;

// Reads the lines of a file's bytes in turn. A line ends at CR, and an LF
// right after the CR belongs to that end; a bare LF ends a line too, so a
// file edited with a Linux editor reads the same. A last line without a line
// end is taken as well. Characters past the 255th of a line are dropped.
class LineReader {
 public:
  explicit LineReader(std::string bytes) : bytes_(std::move(bytes)) {}
  // The next line, or nothing once every line has been read.
  std::optional<std::string> next_line();
  // The number of lines read so far.
  int lines_read() const { return lines_read_; }
  // Where the next line begins in the bytes: the lines read so far, whole
  // and with their line ends, lie before it.
  std::size_t position() const { return position_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  int lines_read_ = 0;
};

// Appends `text` and CR LF to `file_bytes`.
void append_line(std::string& file_bytes, std::string_view text);

}  // namespace adc8::console
