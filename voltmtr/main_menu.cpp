// Start-up, the main menu and the end of the program.
#include "console/console.h"
#include "console/main_menu.h"
#include "console/program_run.h"
#include "platform/cp437.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

namespace {
constexpr char horizontal_line = '\xC4';  // "─" in code page 437
constexpr int rule_length = 79;
// The main menu's lines, from row 10.
constexpr auto menu_voltages = " Spannungen anzeigen       =  F1 "_cp437;
constexpr auto menu_calibrate = " Meßeingänge eichen        =  F2 "_cp437;
}  // namespace

void Voltmtr::start_up() {
  base_port = card::base_address;
  ruler = std::string(rule_length, horizontal_line);
  blank_line = std::string(rule_length, ' ');
  console::set_normal(pc_.screen);
  pc_.screen.set_cursor_shape(CursorShape::hidden);
  load_calibration();
}

void Voltmtr::main_menu() {
  console::run_main_menu(pc_.screen, pc_.keyboard, ruler, 10,
                         {{menu_voltages, console::scan_f1, [this] { show_voltages(); }},
                          {menu_calibrate, console::scan_f2, [this] { calibrate_channels(); }}});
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
