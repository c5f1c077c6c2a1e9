/*
 * Checks two mappings a terminal display needs: a PC attribute byte to curses colours, flags and
 * pair number at a given colour depth, and a code page 437 glyph to a single printable byte. The
 * first tests pin chosen attributes and glyphs to exact results. Two sweeps then go through all
 * 256 attributes and all 256 character codes, checking rules instead of exact values. The tests
 * share no state and need no running terminal.
 */
#include "platform/terminal/cell_style.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace adc8::term {
namespace {

TEST(CursesColour, PcOrderToCursesOrder) {
  // The two orders swap the blue and red bits (1 and 4); green (2) and bright (8) stay. PC 14,
  // binary 1110, becomes 11, binary 1011.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(curses_colour(pc), expected[pc]) << "PC colour " << pc;
}

TEST(CellStyle, SixteenColoursShowBrightForegroundsAsColours) {
  // The low four bits, 14, give foreground 11; bits 4 to 6, 3, give background 6.
  CellStyle highlight = cell_style(0x3E, ColourDepth::sixteen);  // yellow on cyan
  EXPECT_EQ(highlight.foreground, 11);
  EXPECT_EQ(highlight.background, 6);
  EXPECT_FALSE(highlight.bold);
  EXPECT_FALSE(highlight.blink);
  // The top bit means blink, not a bright background: 0xC leaves 4, which becomes 1.
  CellStyle selection = cell_style(0xCE, ColourDepth::sixteen);  // yellow on red, blinking
  EXPECT_EQ(selection.foreground, 11);
  EXPECT_EQ(selection.background, 1);
  EXPECT_TRUE(selection.blink);
}

TEST(CellStyle, EightColoursShowBrightForegroundsInBold) {
  CellStyle highlight = cell_style(0x3E, ColourDepth::eight);
  // Foreground 14 without its bright bit is 6, which becomes 3; bold carries the lost bit.
  EXPECT_EQ(highlight.foreground, 3);
  EXPECT_EQ(highlight.background, 6);
  EXPECT_TRUE(highlight.bold);
  CellStyle dark_grey = cell_style(0x08, ColourDepth::eight);
  EXPECT_EQ(dark_grey.foreground, 0);
  EXPECT_TRUE(dark_grey.bold);
  EXPECT_EQ(cell_style(0x07, ColourDepth::eight).pair, 0);  // the terminal's own colours
}

TEST(CellStyle, MonochromeUsesReverseAndBold) {
  EXPECT_TRUE(cell_style(0x70, ColourDepth::none).reverse);
  CellStyle frame = cell_style(0x7F, ColourDepth::none);
  EXPECT_TRUE(frame.reverse);
  EXPECT_TRUE(frame.bold);
  // A coloured background such as blue does not count as reverse.
  CellStyle background = cell_style(0x13, ColourDepth::none);
  EXPECT_FALSE(background.reverse);
  EXPECT_FALSE(background.bold);
  EXPECT_EQ(background.pair, 0);
}

// Every attribute gets a pair that is set up with exactly its colours, and
// different colours never share a pair.
TEST(CellStyle, PairsHoldTheirColoursForEveryAttribute) {
  for (ColourDepth depth : {ColourDepth::eight, ColourDepth::sixteen}) {
    std::map<int, std::pair<int, int>> colours_of_pair;
    for (int attribute = 0; attribute < 256; ++attribute) {
      CellStyle style = cell_style(static_cast<std::uint8_t>(attribute), depth);
      SCOPED_TRACE("attribute " + std::to_string(attribute));
      // ASSERT, not EXPECT: a pair out of range must stop the test before it reaches pair_colours.
      ASSERT_GE(style.pair, 0);
      ASSERT_LE(style.pair, highest_pair(depth));
      auto colours = std::make_pair(style.foreground, style.background);
      // emplace keeps an existing entry, so a later attribute with the same pair is compared with
      // the colours first seen for it.
      auto [it, fresh] = colours_of_pair.emplace(style.pair, colours);
      EXPECT_EQ(it->second, colours);
      if (style.pair == 0) {
        EXPECT_EQ(colours, std::make_pair(7, 0));  // pair 0 is light grey on black
        // Curses does not let init_pair set pair 0, so there is no set-up to compare.
        continue;
      }
      CellStyle set_up = pair_colours(style.pair, depth);
      EXPECT_EQ(set_up.foreground, style.foreground);
      EXPECT_EQ(set_up.background, style.background);
    }
  }
}

TEST(NarrowGlyph, FramesAndBlocksComeFromTheLineDrawingSet) {
  // Double and single lines share letters: both horizontal ones are 'q'.
  const std::pair<char32_t, char> expected[] = {
      {U'╔', 'l'}, {U'═', 'q'}, {U'╗', 'k'}, {U'║', 'x'}, {U'╚', 'm'}, {U'╝', 'j'},
      {U'─', 'q'}, {U'█', '0'}, {U'°', 'f'}, {U'±', 'g'}, {U'░', 'a'}};
  for (auto [glyph, letter] : expected) {
    NarrowGlyph narrow = narrow_glyph(glyph);
    EXPECT_TRUE(narrow.alternate) << utf8_encode(glyph);
    EXPECT_EQ(narrow.character, letter) << utf8_encode(glyph);
  }
}

TEST(NarrowGlyph, LettersBecomeTheirAsciiLetter) {
  // One cell holds one character, so ß gives a single 's'.
  const std::pair<char32_t, char> expected[] = {
      {U'ä', 'a'}, {U'Ö', 'O'}, {U'ü', 'u'}, {U'ß', 's'}, {U'é', 'e'}, {U'A', 'A'}, {U'~', '~'}};
  for (auto [glyph, letter] : expected) {
    NarrowGlyph narrow = narrow_glyph(glyph);
    EXPECT_FALSE(narrow.alternate) << utf8_encode(glyph);
    EXPECT_EQ(narrow.character, letter) << utf8_encode(glyph);
  }
}

TEST(NarrowGlyph, EveryCodePageCharacterHasSomethingPrintable) {
  const std::string acs_letters = "lkmjqxtuwvn0afgyz{}~-.,+";
  for (int code = 0; code < 256; ++code) {
    NarrowGlyph narrow = narrow_glyph(cp437_glyphs[static_cast<std::size_t>(code)]);
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_GE(narrow.character, 0x20);
    // 0x7F is DEL, a control character, so the range ends before it.
    EXPECT_LT(narrow.character, 0x7F);
    if (narrow.alternate) {
      EXPECT_NE(acs_letters.find(narrow.character), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace adc8::term
