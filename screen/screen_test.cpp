/*
 * Exercises the drawing functions on a bare TextScreen and reads cells, colours and cursor back.
 * Expected colours and columns are literal numbers, not the constants of the screen layer, so
 * changing a constant there makes a test fail. Each test starts from its own screen and clears it
 * first.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tests/harness/virtual_pc.h"

namespace adc8::screen {
namespace {

TEST(ClearScreen, draws_the_framed_banner_with_its_shadow_on_a_blank_blue_screen) {
  TextScreen screen;
  // A colour used nowhere in the drawing shows that the result does not depend on the attribute
  // found on entry.
  screen.set_attribute(0x4F);
  clear_screen(screen);

  std::string doubles;
  for (int i = 0; i < 57; ++i) doubles += "═";
  EXPECT_SCREEN(screen, 1, 1, std::string(80, ' '), 0x13);
  EXPECT_SCREEN(screen, 1, 2, std::string(11, ' '), 0x13);
  EXPECT_SCREEN(screen, 12, 2, "╔" + doubles + "╗", 0x7F);
  EXPECT_SCREEN(screen, 12, 5, "╚" + doubles + "╝", 0x7F);
  for (int row = 3; row <= 4; ++row) {
    EXPECT_SCREEN(screen, 12, row, "║", 0x7F);
    EXPECT_SCREEN(screen, 70, row, "║", 0x7F);
    for (int c = 13; c <= 69; ++c) EXPECT_EQ(screen.cell(c, row).attribute, 0x70) << c << "," << row;
  }
  std::string blocks;
  for (int i = 0; i < 59; ++i) blocks += "█";
  EXPECT_SCREEN(screen, 13, 6, blocks, 0x70);
  for (int row = 3; row <= 5; ++row) EXPECT_SCREEN(screen, 71, row, "█", 0x70);
  // The shadow is shifted right, so the cell below the frame's left corner keeps the background,
  // as do columns 72 to 80 beside it.
  EXPECT_SCREEN(screen, 12, 6, " ", 0x13);
  EXPECT_SCREEN(screen, 72, 3, std::string(9, ' '), 0x13);
  for (int row = 7; row <= 25; ++row) EXPECT_SCREEN(screen, 1, row, std::string(80, ' '), 0x13);
  EXPECT_EQ(screen.attribute(), 0x03);
}

TEST(ClearScreen, the_banner_names_the_software_set_in_two_lines_of_57_characters) {
  TextScreen screen;
  clear_screen(screen);
  EXPECT_NE(screen.text_at(13, 3, 57).find("adc8"), std::string::npos);
  EXPECT_EQ(screen.text_at(13, 3, 57).front(), ' ');
  EXPECT_NE(screen.cell(69, 4).attribute, 0x7F);
}

TEST(WritePosition, sets_the_colours_by_attr_and_writes_from_the_column) {
  TextScreen screen;
  clear_screen(screen);
  write_position(screen, 53, 12, "", 1);
  EXPECT_SCREEN(screen, 1, 12, std::string(80, ' '), 0x13);
  EXPECT_EQ(screen.attribute(), 0x3E);
  EXPECT_EQ(screen.cursor_column(), 53);
  EXPECT_EQ(screen.cursor_row(), 12);

  write_position(screen, 20, 14, "Meßeingänge"_cp437, 1);
  EXPECT_SCREEN(screen, 20, 14, "Meßeingänge", 0x3E);
  // Eleven characters from column 20 end at 31; two bytes each for ß and ä would have given 33.
  EXPECT_EQ(screen.cursor_column(), 31);
  write_position(screen, 20, 15, "ab", 2);  // keeps yellow on cyan
  EXPECT_SCREEN(screen, 20, 15, "ab", 0x3E);
  write_position(screen, 20, 14, "   ", 0);
  EXPECT_SCREEN(screen, 20, 14, "   ", 0x10);
  screen.set_attribute(0xCE);
  write_position(screen, 70, 16, " 7 ", 5);
  EXPECT_SCREEN(screen, 70, 16, " 7 ", 0xCE);
}

TEST(PlainOutput, keeps_the_colours_of_the_cells_it_writes_into) {
  TextScreen screen;
  clear_screen(screen);
  write_position(screen, 10, 10, "xxxx", 1);
  // The empty text moves the cursor to column 8 and makes black on blue current. The six
  // characters then cover columns 8 to 13: two background cells and the four highlighted ones,
  // none of which may turn 0x10.
  write_position(screen, 8, 10, "", 0);
  screen.write_plain("abcdef");
  EXPECT_SCREEN(screen, 8, 10, "ab", 0x13);
  EXPECT_SCREEN(screen, 10, 10, "cdef", 0x3E);
}

}  // namespace
}  // namespace adc8::screen
