/*
 * Converts between UTF-8 and code page 437 at run time, one way by searching the header's table,
 * the other by indexing a table of 256 glyphs. The ways are not inverse for control codes: byte 1
 * becomes ☺, but ☺ becomes '?'.
 */
#include "platform/cp437.h"

namespace adc8 {

namespace {

// The lower half shows the classic glyphs for the control codes; 0 is a blank.
constexpr std::array<char32_t, 32> control_glyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

std::array<char32_t, 256> make_glyphs() {
  std::array<char32_t, 256> glyphs{};
  for (int i = 0; i < 32; ++i) glyphs[i] = control_glyphs[i];
  for (int i = 32; i < 127; ++i) glyphs[i] = static_cast<char32_t>(i);
  glyphs[127] = U'⌂';
  for (int i = 0; i < 128; ++i) glyphs[128 + i] = cp437_upper_half[i];
  return glyphs;
}

}  // namespace

// Filled by a run-time function, so static initializers in other source files must not rely on it.
const std::array<char32_t, 256> cp437_glyphs = make_glyphs();

std::string to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The decoder moves i on by at least one byte, even on bad input, so the loop ends.
  for (std::size_t i = 0; i < utf8.size();) {
    int code = cp437_from_unicode(detail::decode_utf8(utf8.data(), utf8.size(), i));
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return out;
}

std::string utf8_encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For ä, U+00E4, the top bits give C3 and the low six give A4.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  // Where char is signed, byte 0x84 would be a negative index without the cast; with it, entry 132
  // gives ä.
  for (char b : cp437) out += utf8_encode(cp437_glyphs[static_cast<unsigned char>(b)]);
  return out;
}

}  // namespace adc8
