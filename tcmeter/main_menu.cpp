// Start-up, the main menu with its key dispatch, the end of the program and
// the card reading that every measurement goes through.
#include "card/conversion.h"
#include "console/console.h"
#include "console/main_menu.h"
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
  console::run_main_menu(pc_.screen, pc_.keyboard, ruler, 8,
                         {{texts::menu_temperatures, console::scan_f1, [this] { show_temperatures(); }},
                          {texts::menu_thermovoltages, console::scan_f2, [this] { show_thermovoltages(); }},
                          {texts::menu_calibrate, console::scan_f3, [this] { calibrate_channels(); }},
                          {texts::menu_reference_junction, console::scan_f4, [this] { reference_junction_screen(); }}});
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
