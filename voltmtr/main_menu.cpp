// Start-up, the main menu and the end of the program.
#include "console/console.h"
#include "console/program_run.h"
#include "platform/cp437.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

namespace {
constexpr char horizontal_line = '\xC4';  // "─" in code page 437
constexpr int rule_length = 79;
}  // namespace

void Voltmtr::start_up() {
  base_port = card::base_address;
  ruler = std::string(rule_length, horizontal_line);
  blank_line = std::string(rule_length, ' ');
  console::set_normal(pc_.screen);
  pc_.screen.set_cursor_shape(CursorShape::hidden);
  load_calibration();
}

void Voltmtr::draw_main_menu() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::write_at(screen, 32, 5, "Hauptmenü"_cp437);
  console::write_at(screen, 1, 6, ruler);
  console::set_inverse(screen);
  console::write_at(screen, 23, 10, " Spannungen anzeigen       =  F1 "_cp437);
  console::write_at(screen, 23, 12, " Meßeingänge eichen        =  F2 "_cp437);
  console::write_at(screen, 23, 14, " Messung beenden           = F10 "_cp437);
  console::set_normal(screen);
}

void Voltmtr::main_menu() {
  for (;;) {
    draw_main_menu();
    for (;;) {
      // Only the two-character texts of the extended keys act here.
      const std::string key = console::next_key(pc_.keyboard);
      if (key.size() != 2) continue;
      const int scan_code = static_cast<unsigned char>(key[1]);
      if (scan_code == console::scan_f10) return;
      if (scan_code == console::scan_f1) {
        show_voltages();
        break;
      }
      if (scan_code == console::scan_f2) {
        calibrate_channels();
        break;
      }
    }
  }
}

int Voltmtr::main() {
  // The screen stays as it is at the end; the launcher gives the terminal back.
  return console::run_to_end([this] {
    start_up();
    main_menu();
  });
}

int run(Pc& pc) {
  Voltmtr program(pc);
  return program.main();
}

}  // namespace adc8::voltmtr
