// Start-up, the main menu with its key dispatch, the end of the program and
// the card reading that every measurement goes through.
#include "console/console.h"
#include "card/conversion.h"
#include "console/program_run.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

using console::write_at;

Tcmeter::Tcmeter(Pc& pc) : pc_(pc) {
  // An uncalibrated channel: every value 0, written as " 0".
  const std::string zero = console::plain_decimal(0);
  for (auto* texts : {&zero_mv_text, &full_mv_text, &zero_count_text, &full_count_text, &gain_text, &offset_text})
    texts->fill(zero);
}

bool Tcmeter::read_channel(int n) {
  const std::optional<int> count = card::convert_channel(pc_.ports, pc_.clock, base_port, n);
  if (!count) return false;
  raw_count[static_cast<std::size_t>(n)] = static_cast<float>(*count);
  return true;
}

void Tcmeter::start_up() {
  pc_.screen.set_cursor_shape(CursorShape::hidden);
  base_port = 256;
  ruler.assign(79, '\xC4');  // "─" in code page 437
  blank_line.assign(79, ' ');
  selected_channel = 0;
  ref_junction_on = 1;
  init_coefficients();
  load_calibration();
}

void Tcmeter::main_menu() {
  TextScreen& screen = pc_.screen;
  for (;;) {
    console::clear_screen(screen);
    write_at(screen, 32, 5, texts::main_menu_heading);
    write_at(screen, 1, 6, ruler);
    console::set_inverse(screen);
    write_at(screen, 23, 8, texts::menu_temperatures);
    write_at(screen, 23, 10, texts::menu_thermovoltages);
    write_at(screen, 23, 12, texts::menu_calibrate);
    write_at(screen, 23, 14, texts::menu_reference_junction);
    write_at(screen, 23, 16, texts::menu_end);
    console::set_normal(screen);

    bool screen_shown = false;
    while (!screen_shown) {
      const std::string key = console::next_key(pc_.keyboard);
      if (key.size() != 2) continue;
      screen_shown = true;
      switch (key[1]) {
        case console::scan_f1: show_temperatures(); break;
        case console::scan_f2: show_thermovoltages(); break;
        case console::scan_f3: calibrate_channels(); break;
        case console::scan_f4: reference_junction_screen(); break;
        case console::scan_f10: return;
        default: screen_shown = false; break;
      }
    }
  }
}

int Tcmeter::main() {
  return console::run_to_end([this] {
    start_up();
    main_menu();
  });
}

int run(Pc& pc) {
  Tcmeter program(pc);
  return program.main();
}

}  // namespace adc8::tcmeter
