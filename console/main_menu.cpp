/*
 * Draws the menu, waits for a function key, runs the chosen screen to its end and starts over. The
 * redraw each time round lets a screen leave anything behind. F10 is tested before the choices, so
 * a choice given that key could not be opened.
 */
#include "console/main_menu.h"

#include <string>

#include "console/console.h"
#include "platform/cp437.h"

namespace adc8::console {

namespace {
constexpr int line_column = 23;
constexpr auto heading = "Hauptmenü"_cp437;
constexpr auto end_line = " Messung beenden           = F10 "_cp437;
}  // namespace

void run_main_menu(TextScreen& screen, Keyboard& keyboard, std::string_view ruler, int first_row,
                   std::initializer_list<MenuChoice> choices) {
  for (;;) {
    clear_screen(screen);
    write_at(screen, 32, 5, heading);
    write_at(screen, 1, 6, ruler);
    set_inverse(screen);
    int row = first_row;
    for (const MenuChoice& choice : choices) {
      write_at(screen, line_column, row, choice.line);
      row += 2;
    }
    write_at(screen, line_column, row, end_line);
    set_normal(screen);

    // Points into choices, which lives as long as this call.
    const MenuChoice* chosen = nullptr;
    while (!chosen) {
      const std::string key = next_key(keyboard);
      if (key.size() != 2) continue;  // only the extended keys act
      // Through unsigned char, so that a scan code above 127 does not turn negative and miss its
      // choice.
      const int scan_code = static_cast<unsigned char>(key[1]);
      if (scan_code == scan_f10) return;
      for (const MenuChoice& choice : choices)
        if (choice.scan_code == scan_code) chosen = &choice;
    }
    chosen->open();
  }
}

}  // namespace adc8::console
