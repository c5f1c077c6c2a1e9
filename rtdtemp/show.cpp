// The live display of the eight Pt100 temperatures.
#include <cmath>

#include "platform/c_numbers.h"
#include "rtdtemp/rtdtemp.h"
#include "rtdtemp/texts.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace adc8::rtdtemp {

using screen::clear_screen;
using screen::write_position;

// Draws what stays put while show() runs: each row's digit fills the gap before "=" at column 37,
// and the blanks from column 40 to 52 leave room for the value.
void Rtdtemp::show_menu() {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 25, 8, texts::show_title, 1);
  for (int i = 0; i < channels; ++i) {
    write_position(pc_.screen, 25, static_cast<std::int16_t>(10 + i), texts::show_channel, 1);
    const char digit = static_cast<char>('0' + i);
    write_position(pc_.screen, 37, static_cast<std::int16_t>(10 + i), std::string_view(&digit, 1), 1);
  }
  write_position(pc_.screen, 25, 19, screen::texts::show_end, 1);
}

double resistance(const Data& date, int channel, float count) {
  // With a gain of 0.1 and an offset of 0, a count of 1385 gives 138.5 ohms.
  return static_cast<double>(date.s[channel]) * count + date.n[channel];
}

// A cubic in Horner form: 100 ohms gives about 0.03 degrees, 0 ohms gives a0.
double pt100_celsius(double r) {
  // Resistance in ohms to degrees Celsius.
  const double a0 = -247.545;
  const double a1 = 2.40341;
  const double a2 = 0.000614993;
  const double a3 = 1.0825e-06;
  return ((a3 * r + a2) * r + a1) * r + a0;
}

double Rtdtemp::temperature(int channel, float raw) const { return pt100_celsius(resistance(date, channel, raw)); }

std::string temperature_text(std::optional<double> celsius) {
  // Both forms fill eight columns, so dashes fully cover an old value; 1093.52 takes nine and
  // still ends before the unit at column 53.
  return celsius ? format_c(" %6.2f ", *celsius) : std::string(" ------ ");
}

void Rtdtemp::show() {
  show_menu();
  run_display([&](int i) {
    const float raw = read_board(static_cast<std::uint8_t>(i));
    write_position(pc_.screen, 42, static_cast<std::int16_t>(10 + i), "", 0);
    // NaN, a converter that did not answer, must become nullopt here, before the conversion, to
    // show as dashes.
    pc_.screen.write_plain(temperature_text(std::isnan(raw) ? std::nullopt : std::optional(temperature(i, raw))));
  });
}

}  // namespace adc8::rtdtemp
