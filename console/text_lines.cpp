/*
 * Cuts file bytes into lines by moving a single position forward through them, and builds such
 * bytes line by line.
 */
#include "console/text_lines.h"

namespace adc8::console {

std::optional<std::string> LineReader::next_line() {
  if (position_ >= bytes_.size()) return std::nullopt;
  const auto end = bytes_.find_first_of("\r\n", position_);
  std::string line = bytes_.substr(position_, end == std::string::npos ? std::string::npos : end - position_);
  if (end == std::string::npos) {
    position_ = bytes_.size();
  } else {
    position_ = end + 1;
    if (bytes_[end] == '\r' && position_ < bytes_.size() && bytes_[position_] == '\n') ++position_;
  }
  // Cut only after the position has moved past the line end, so the dropped characters never turn
  // up as a line of their own.
  if (line.size() > max_text_length) line.resize(max_text_length);
  ++lines_read_;
  return line;
}

void append_line(std::string& file_bytes, std::string_view text) {
  file_bytes += text;
  file_bytes += "\r\n";
}

}  // namespace adc8::console
