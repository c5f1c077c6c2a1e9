// The reference-junction sensor on input 8 and its screen, which switches
// the compensation on and off.
#include "console/console.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

// The reading goes through read_channel like that of the eight inputs. Without one, ref_temp keeps
// its last value, so a caller has to look at the result before using it, as show_temperatures
// does. Count 600 gives 600 * 0.33 - 170 = 28 degrees.
bool Tcmeter::read_ref_temp() {
  if (!read_channel(reference_junction)) return false;
  // -170 degrees at count 0, 0.33 degrees per count.
  ref_temp = static_cast<float>(raw_count[reference_junction] * 0.33 - 170);
  return true;
}

void Tcmeter::reference_junction_screen() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::write_at(screen, 1, 3, " ");
  console::write_at(screen, 1, 4, texts::junction_title);
  console::write_at(screen, 1, 5, ruler);
  console::write_at(screen, 1, 6, ruler);
  console::set_inverse(screen);
  console::write_at(screen, 24, 10, texts::junction_on);
  console::write_at(screen, 24, 12, texts::junction_off);
  console::write_at(screen, 24, 14, texts::junction_back);

  console::LiveField line(13, 8, "");
  for (;;) {
    const std::string key = console::poll_key(pc_.keyboard);
    if (key == console::extended_key(console::scan_f1)) {
      // Takes effect in compensated_temperature, which adds ref_temp only while this is 1.
      // THERM1.DAT does not hold the switch; start_up sets it to 1 again.
      ref_junction_on = 1;
    } else if (key == console::extended_key(console::scan_f2)) {
      ref_junction_on = 0;
    } else if (key == console::extended_key(console::scan_f10)) {
      // The inverse set for the menu lines must not carry over to the caller's screen.
      console::set_normal(screen);
      return;
    } else if (read_ref_temp()) {
      line.show(screen, console::masked(ref_temp, texts::junction_temperature));
    } else {
      line.show(screen, texts::junction_no_reading);
    }
  }
}

}  // namespace adc8::tcmeter
