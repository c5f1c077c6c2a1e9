// The main menu of tcmeter and voltmtr: "Hauptmenü" over a ruler, the
// program's lines in inverse at column 23 on every other row, " Messung
// beenden = F10 " last, and the function keys that open the screens.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace adc8::console {

// A line of the menu and the screen its function key opens.
struct MenuChoice {
  std::string_view line;
  int scan_code;
  std::function<void()> open;
};

// Draws the menu with `ruler` and the `choices` from `first_row` on, then
// waits for a key: a choice's function key opens its screen, after which the
// menu is drawn again; F10 ends the menu. Only extended keys act, every
// other key is used up.
void run_main_menu(TextScreen& screen, Keyboard& keyboard, std::string_view ruler, int first_row,
                   std::initializer_list<MenuChoice> choices);

}  // namespace adc8::console
