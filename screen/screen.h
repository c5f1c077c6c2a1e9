// screen: the screen layer of rtdtemp and voltdio. Here the text screen: the
// blanked screen with its banner window, and coloured text at a column and
// row. The frame the two programs are built on is in program_frame.h, the
// texts they share in texts.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"

namespace adc8::screen {

// Attributes of the screens.
inline constexpr std::uint8_t background_colours = 0x13;  // cyan on blue
inline constexpr std::uint8_t frame_colours = 0x7F;       // white on light grey
inline constexpr std::uint8_t banner_colours = 0x70;      // black on light grey
inline constexpr std::uint8_t erase_colours = 0x10;       // black on blue
inline constexpr std::uint8_t highlight_colours = 0x3E;   // yellow on cyan
inline constexpr std::uint8_t selection_colours = 0xCE;   // yellow on red, blinking
inline constexpr std::uint8_t after_clear_colours = 0x03; // cyan on black
inline constexpr std::uint8_t console_colours = 0x07;     // light grey on black

// Blanks the screen in cyan on blue and draws the framed banner window with
// its shadow at the top; leaves cyan on black as the current colours.
void clear_screen(TextScreen& screen);

// Writes `text` (code page 437) from column `x`, row `y` (counting from 1).
// `attr` 0 writes black on blue, 1 yellow on cyan; any other value keeps the
// current colours. An empty text only places the cursor.
void write_position(TextScreen& screen, std::int16_t x, std::int16_t y, std::string_view text, std::int16_t attr);

}  // namespace adc8::screen
