// Code page 437: the character set of the programs' screens and texts.
//
// Screen texts stand in the source as readable UTF-8. The `_cp437` literal
// turns them into code page 437 bytes at compile time, so every layer works on
// the bytes the screen cells hold; the run-time functions serve formatted
// text, typed keys and the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace adc8 {

// The Unicode character that each code page 437 byte shows.
extern const std::array<char32_t, 256> cp437_glyphs;

// The upper half as a constant table, for the compile-time conversion.
inline constexpr std::array<char32_t, 128> cp437_upper_half = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// The code page 437 byte for a Unicode character, or -1 when it has none.
// ASCII maps to itself; the upper half is searched.
constexpr int cp437_from_unicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (std::size_t i = 0; i < cp437_upper_half.size(); ++i)
    if (cp437_upper_half[i] == c) return static_cast<int>(0x80 + i);
  if (c == U'β') return 0xE1;  // the German sharp s is often typed as beta
  return -1;
}

namespace detail {

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`; bad bytes give U+FFFD.
constexpr char32_t decode_utf8(const char* s, std::size_t n, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return U'\uFFFD';
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= n || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

template <std::size_t N>
struct Utf8Literal {
  char chars[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  consteval std::size_t cp437_length() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < N;) {
      decode_utf8(chars, N - 1, i);
      ++count;
    }
    return count;
  }
};

}  // namespace detail

// A text in code page 437 bytes, fixed at compile time.
template <std::size_t Length>
struct Cp437Text {
  std::array<char, Length> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), bytes.size()}; }
  constexpr operator std::string_view() const { return view(); }
  static constexpr std::size_t size() { return Length; }
};

// "Meßeingang"_cp437: a screen text in code page 437. A character that code
// page 437 cannot show fails the build.
template <detail::Utf8Literal Text>
consteval auto operator""_cp437() {
  Cp437Text<Text.cp437_length()> out;
  std::size_t o = 0;
  for (std::size_t i = 0; i + 1 < sizeof(Text.chars);) {
    int code = cp437_from_unicode(detail::decode_utf8(Text.chars, sizeof(Text.chars) - 1, i));
    if (code < 0) throw "character not in code page 437";
    out.bytes[o++] = static_cast<char>(code);
  }
  return out;
}

// UTF-8 to code page 437; characters it cannot show become '?'.
std::string to_cp437(std::string_view utf8);
// Code page 437 to UTF-8, each byte as the glyph it shows (0 shows as a blank).
std::string cp437_to_utf8(std::string_view cp437);
// One Unicode character in UTF-8.
std::string utf8_encode(char32_t c);

}  // namespace adc8
