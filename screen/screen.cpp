/*
 * Draws the blank screen with its banner window and writes coloured text at a position. Both
 * functions work through the attribute held by the TextScreen, so a colour has to be set before
 * the writes that need it. That attribute outlasts the call, and a later write that sets none
 * inherits it.
 */
#include "screen/screen.h"

#include <string>

#include "platform/cp437.h"

namespace adc8::screen {

namespace {

constexpr int frame_column = 12;
// Inner width: the text fills columns 13 to 69, between borders at 12 and 70.
constexpr int banner_width = 57;

constexpr auto banner_line_1 = "      adc8 · Messprogramme für die A/D-Wandlerkarte      "_cp437;
constexpr auto banner_line_2 = "  8 Kanäle · 12 Bit · Pt100 · Volt · mV · Thermoelement  "_cp437;
static_assert(banner_line_1.size() == banner_width && banner_line_2.size() == banner_width);

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

void clear_screen(TextScreen& screen) {
  screen.set_attribute(background_colours);
  screen.clear();

  screen.set_attribute(frame_colours);
  const std::string blanks(banner_width, ' ');
  screen.move_cursor(frame_column, 2);
  screen.write(std::string("╔"_cp437.view()) + repeated("═"_cp437, banner_width) + std::string("╗"_cp437.view()));
  for (int row = 3; row <= 4; ++row) {
    screen.move_cursor(frame_column, row);
    screen.write(std::string("║"_cp437.view()) + blanks + std::string("║"_cp437.view()));
  }
  screen.move_cursor(frame_column, 5);
  screen.write(std::string("╚"_cp437.view()) + repeated("═"_cp437, banner_width) + std::string("╝"_cp437.view()));

  screen.set_attribute(banner_colours);
  screen.move_cursor(frame_column + 1, 3);
  screen.write(banner_line_1);
  screen.move_cursor(frame_column + 1, 4);
  screen.write(banner_line_2);

  // The shadow: one column right of and one row below the frame.
  // The literal first, then the string: clang 14 fails on the two in one.
  constexpr auto block_cp437 = "█"_cp437;
  const std::string block(block_cp437.view());
  // The banner colours still apply, and their black foreground fills each block. The 59 blocks
  // span columns 13 to 71, meeting the side strip at 12 + 57 + 2 = 71.
  screen.move_cursor(frame_column + 1, 6);
  screen.write(repeated(block, banner_width + 2));
  for (int row = 3; row <= 5; ++row) {
    screen.move_cursor(frame_column + banner_width + 2, row);
    screen.write(block);
  }

  screen.set_attribute(after_clear_colours);
}

void write_position(TextScreen& screen, std::int16_t x, std::int16_t y, std::string_view text, std::int16_t attr) {
  // With neither value, as when calibrate() passes 2, the colours set just before stay in force.
  if (attr == 0) screen.set_attribute(erase_colours);
  if (attr == 1) screen.set_attribute(highlight_colours);
  screen.move_cursor(x, y);
  screen.write(text);
}

}  // namespace adc8::screen
