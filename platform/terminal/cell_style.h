// How a screen cell looks in a terminal: the PC's attribute byte as curses
// colours and attributes, and the cell's character where the terminal's
// character set lacks it.
#pragma once

#include <cstdint>

namespace adc8::term {

// What the terminal can show: no colours, 8 colours (bright foregrounds by
// bold), or 16 colours for the foregrounds.
enum class ColourDepth { none, eight, sixteen };

// The curses colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white, +8 bright) of a PC colour number (0 black,
// 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, +8 bright).
constexpr int curses_colour(int pc_colour) {
  constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc_colour & 7] + (pc_colour & 8);
}

struct CellStyle {
  int foreground = 7;  // curses colour numbers
  int background = 0;
  int pair = 0;        // curses colour pair; 0 with no colours
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// Foreground bits 0-3, background bits 4-6, blink bit 7.
CellStyle cell_style(std::uint8_t attribute, ColourDepth depth);

// Colour pairs from 1 to this number are set up for `depth`; each pair's
// colours are those of `pair_colours`.
int highest_pair(ColourDepth depth);
CellStyle pair_colours(int pair, ColourDepth depth);

// A character the terminal's character set cannot show, drawn as a line or
// block character of the terminal's alternate set (`alternate`, with its
// letter from the terminfo "acsc" table) or as a plain ASCII look-alike.
struct NarrowGlyph {
  char character;
  bool alternate;
};
NarrowGlyph narrow_glyph(char32_t glyph);

}  // namespace adc8::term
