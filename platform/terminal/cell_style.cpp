/*
 * Turns PC screen attributes and characters into what a terminal can draw. cell_style splits an
 * attribute byte into curses colours, flags and a colour pair number. highest_pair and
 * pair_colours give the range of those numbers and the way back from a number to its colours, so
 * the three must keep to the same numbering. narrow_glyph stands apart and finds a substitute for
 * a character.
 */
#include "platform/terminal/cell_style.h"

namespace adc8::term {

namespace {

// 8 colours: pair = background * 8 + foreground, except that light grey on
// black, the terminal's own colours, takes pair 0 and black on black its
// place, as an 8-colour terminal has no room for a 65th pair.
constexpr int swap_default(int pair) { return pair == 0 ? 7 : pair == 7 ? 0 : pair; }

}  // namespace

CellStyle cell_style(std::uint8_t attribute, ColourDepth depth) {
  CellStyle style;
  const int foreground = attribute & 0x0F;
  // Three bits only: bit 7 is the blink flag, so backgrounds have no bright half.
  const int background = (attribute >> 4) & 0x07;
  style.blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColourDepth::sixteen:
      style.foreground = curses_colour(foreground);
      style.background = curses_colour(background);
      // Attribute 0x3E has foreground 14 and background 3, in curses numbers 11 and 6, which gives
      // pair 1 + 6 * 16 + 11 = 108. The 1 keeps pair 0 out of use, as curses reserves it for the
      // terminal's default colours.
      style.pair = 1 + style.background * 16 + style.foreground;
      break;
    case ColourDepth::eight:
      style.foreground = curses_colour(foreground & 7);
      style.background = curses_colour(background);
      style.bold = (foreground & 8) != 0;
      // Brightness is not part of the pair: 0x3E gives 6 * 8 + 3 = 51 with bold, and 0x36 the same
      // pair without it. 0x07 comes to 7 and is swapped to pair 0.
      style.pair = swap_default(style.background * 8 + style.foreground);
      break;
    case ColourDepth::none:
      // A monochrome screen: light grey backgrounds in reverse video, bright
      // foregrounds in bold.
      style.bold = (foreground & 8) != 0;
      // The colours and the pair keep their defaults here; other backgrounds look like black.
      style.reverse = background == 7;
      break;
  }
  return style;
}

int highest_pair(ColourDepth depth) {
  switch (depth) {
    // The largest number cell_style can give: 1 + 7 * 16 + 15.
    case ColourDepth::sixteen: return 128;
    // Likewise 7 * 8 + 7; the swap only exchanges numbers within 0 to 63.
    case ColourDepth::eight: return 63;
    case ColourDepth::none: break;
  }
  return 0;
}

CellStyle pair_colours(int pair, ColourDepth depth) {
  CellStyle style;
  style.pair = pair;
  if (depth == ColourDepth::sixteen && pair >= 1) {
    // Undoes the formula of cell_style: for pair 108, 107 % 16 is 11 and 107 / 16 is 6.
    style.foreground = (pair - 1) % 16;
    style.background = (pair - 1) / 16;
  } else if (depth == ColourDepth::eight) {
    // The swap is its own inverse, so the same function leads back from the pair to the colours.
    const int index = swap_default(pair);
    style.foreground = index % 8;
    style.background = index / 8;
  }
  return style;
}

NarrowGlyph narrow_glyph(char32_t glyph) {
  // Control codes and 127 are left out; they match no case below and end as '?'.
  if (glyph >= 0x20 && glyph < 0x7F) return {static_cast<char>(glyph), false};
  // Lines, blocks and symbols of the alternate character set, by their
  // "acsc" letters; double and mixed lines become single ones.
  switch (glyph) {
    case U'┌': case U'╔': case U'╓': case U'╒': return {'l', true};
    case U'┐': case U'╗': case U'╖': case U'╕': return {'k', true};
    case U'└': case U'╚': case U'╙': case U'╘': return {'m', true};
    case U'┘': case U'╝': case U'╜': case U'╛': return {'j', true};
    case U'─': case U'═': return {'q', true};
    case U'│': case U'║': return {'x', true};
    case U'├': case U'╠': case U'╞': case U'╟': return {'t', true};
    case U'┤': case U'╣': case U'╡': case U'╢': return {'u', true};
    case U'┬': case U'╦': case U'╤': case U'╥': return {'w', true};
    case U'┴': case U'╩': case U'╧': case U'╨': return {'v', true};
    case U'┼': case U'╬': case U'╪': case U'╫': return {'n', true};
    // Half blocks become whole ones, so the picture gets coarser but keeps its one cell per
    // character.
    case U'█': case U'▄': case U'▀': case U'▌': case U'▐': case U'■': return {'0', true};
    case U'░': case U'▒': case U'▓': return {'a', true};
    case U'°': return {'f', true};
    case U'±': return {'g', true};
    case U'≤': return {'y', true};
    case U'≥': return {'z', true};
    case U'π': return {'{', true};
    case U'£': return {'}', true};
    // This '~' is a letter of the alternate set, while the one for '≈' below is a plain tilde: the
    // character means nothing without its flag.
    case U'·': case U'∙': case U'•': return {'~', true};
    case U'↑': case U'▲': return {'-', true};
    case U'↓': case U'▼': return {'.', true};
    case U'←': case U'◄': return {',', true};
    case U'→': case U'►': return {'+', true};
    default: break;
  }
  // Letters as their bare ASCII letter, other signs as a look-alike.
  switch (glyph) {
    case U'ä': case U'à': case U'á': case U'â': case U'å': case U'æ': case U'ª': case U'α': return {'a', false};
    case U'Ä': case U'Å': case U'Æ': return {'A', false};
    case U'é': case U'è': case U'ê': case U'ë': case U'ε': return {'e', false};
    case U'É': return {'E', false};
    case U'ï': case U'î': case U'ì': case U'í': return {'i', false};
    case U'ö': case U'ò': case U'ó': case U'ô': case U'º': return {'o', false};
    case U'Ö': return {'O', false};
    case U'ü': case U'ù': case U'ú': case U'û': case U'µ': return {'u', false};
    case U'Ü': return {'U', false};
    case U'ÿ': return {'y', false};
    case U'ç': case U'¢': return {'c', false};
    case U'Ç': return {'C', false};
    case U'ñ': case U'ⁿ': return {'n', false};
    case U'Ñ': return {'N', false};
    case U'ß': return {'s', false};
    case U'ƒ': return {'f', false};
    case U'¥': return {'Y', false};
    case U'²': return {'2', false};
    case U'«': return {'<', false};
    case U'»': return {'>', false};
    case U'¡': return {'!', false};
    case U'÷': return {'/', false};
    case U'≡': return {'=', false};
    case U'≈': return {'~', false};
    case U'¬': case U'⌐': return {'-', false};
    case U'\u00A0': return {' ', false};
    default: return {'?', false};
  }
}

}  // namespace adc8::term
