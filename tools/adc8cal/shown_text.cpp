/*
 * Turns bytes from files and command lines into text that stays on one line of a terminal. The
 * bytes are first split into pieces, one per character shown, with an escape such as \x1b as a
 * single piece. Cutting then drops whole pieces, so neither an escape nor a UTF-8 sequence is
 * broken in half. The two helpers for finished UTF-8 count lead bytes instead and escape nothing.
 */
#include "tools/adc8cal/shown_text.h"

#include <vector>

#include "platform/c_numbers.h"
#include "platform/cp437.h"

namespace adc8::adc8cal {

namespace {

constexpr std::string_view ellipsis = "…";

std::string escape(unsigned char b) {
  switch (b) {
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\\': return "\\\\";
    default: return format_c("\\x%02x", b);
  }
}

// The UTF-8 text of `bytes` with escapes, one piece per character shown.
std::vector<std::string> pieces_of(std::string_view bytes) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F || b == '\\') {
      pieces.push_back(escape(b));
      ++i;
      continue;
    }
    if (b < 0x80) {
      pieces.emplace_back(1, bytes[i++]);
      continue;
    }
    std::size_t next = i;
    // The decoder moves `next` past the character it read. When that is U+FFFD or a C1 control, a
    // single byte is escaped and the scan goes on at the byte after it, so a good character behind
    // a bad byte is still found.
    const char32_t c = detail::decode_utf8(bytes.data(), bytes.size(), next);
    // C1 controls are controls too.
    if (c == U'\uFFFD' || (c >= 0x80 && c < 0xA0)) {
      pieces.push_back(escape(b));
      ++i;
    } else {
      pieces.emplace_back(bytes.substr(i, next - i));
      i = next;
    }
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += pieces[i];
  return text;
}

}  // namespace

std::size_t width_of(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string clipped(std::string_view utf8, std::size_t max_chars) {
  if (width_of(utf8) <= max_chars) return std::string(utf8);
  std::string text;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    // One place is kept for the ellipsis, so max_chars must be at least 1: with 10, nine
    // characters and "…" remain.
    if (starts && ++chars > max_chars - 1) break;
    text += utf8[i];
  }
  return text + std::string(ellipsis);
}

std::string shown_text(std::string_view cp437, std::size_t max_chars) {
  std::vector<std::string> pieces;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == '\\') pieces.push_back(escape(b));
    else if (b < 0x80) pieces.emplace_back(1, c);
    else pieces.push_back(utf8_encode(cp437_upper_half[b - 0x80]));
  }
  if (pieces.size() <= max_chars) return joined(pieces, 0, pieces.size());
  return joined(pieces, 0, max_chars - 1) + std::string(ellipsis);
}

std::string shown_path(std::string_view path, std::size_t max_chars) {
  const std::vector<std::string> pieces = pieces_of(path);
  if (pieces.size() <= max_chars) return joined(pieces, 0, pieces.size());
  // The folder's start and the file's name tell which file it is.
  const std::size_t tail = max_chars * 2 / 3, head = max_chars - tail - 1;
  // With the default of 120 the tail gets 80 pieces, the head 39 and the ellipsis 1.
  return joined(pieces, 0, head) + std::string(ellipsis) + joined(pieces, pieces.size() - tail, pieces.size());
}

}  // namespace adc8::adc8cal
