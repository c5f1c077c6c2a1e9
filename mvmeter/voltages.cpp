// The card reading and the live display of the eight inputs in millivolts.
#include <cmath>
#include <limits>

#include "card/conversion.h"
#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "platform/c_numbers.h"

namespace adc8::mvmeter {

namespace {

constexpr int pass_pause_ms = 500;
constexpr int value_column = 35;
constexpr int value_field = 7;  // columns 35 to 41, up to the "mV"

}  // namespace

double Mvmeter::read_channel(std::uint16_t base, int channel) {
  std::optional<int> count;
  // The first conversion after the switch to the channel is thrown away.
  for (int conversion = 0; conversion < 2; ++conversion) {
    count = card::convert_channel(pc_.ports, pc_.clock, base, channel);
    if (!count) return std::numeric_limits<double>::quiet_NaN();
  }
  return static_cast<double>(*count);
}

std::string millivolt_text(double value) {
  // Tenths, halves away from zero; a value that rounds to zero shows "0.0".
  const double tenths = std::round(value * 10.0);
  std::string digits = format_c("%.0f", std::fabs(tenths));
  if (digits.size() < 2) digits.insert(0, 1, '0');
  digits.insert(digits.size() - 1, 1, '.');
  if (tenths < 0) digits.insert(0, 1, '-');
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
  return digits;
}

void Mvmeter::show_voltages(Table gain, Table offset) {
  TextScreen& screen = pc_.screen;
  screen.clear();
  write_at(15, 5, texts::show_title);
  screen.set_attribute(inverse_attribute);
  write_at(40, 25, texts::show_end);
  screen.set_attribute(normal_attribute);
  for (int k = 0; k < channels; ++k) {
    const char digit = static_cast<char>('0' + k);
    write_at(15, 8 + k, texts::show_label);
    screen.write(std::string_view(&digit, 1));
    screen.write(texts::show_unit);
  }

  for (;;) {
    for (int k = 0; k < channels; ++k) {
      // A dead converter makes a pass last almost a second: once the session
      // is ending, the rest of the pass is not read.
      if (pc_.keyboard.closing()) break;
      const double count = read_channel(base, k);
      write_at(value_column, 8 + k, std::string(value_field, ' '));
      screen.move_cursor(value_column, 8 + k);
      screen.write(std::isnan(count) ? std::string(texts::show_no_reading) : millivolt_text(millivolts(gain[k], offset[k], count)));
    }
    if (f10_among_waiting_keys(pc_.keyboard) || f10_during_pause(pass_pause_ms)) return;
  }
}

// The pause between passes, watching the keyboard: F10 ends it at once,
// other keys are read as they come.
bool Mvmeter::f10_during_pause(int ms) {
  const std::uint64_t end_us = pc_.clock.now_us() + static_cast<std::uint64_t>(ms) * 1000;
  for (std::uint64_t now_us = pc_.clock.now_us(); now_us < end_us; now_us = pc_.clock.now_us()) {
    const int left_ms = static_cast<int>((end_us - now_us + 999) / 1000);
    if (pc_.keyboard.key_waiting_idle(left_ms) && f10_among_waiting_keys(pc_.keyboard)) return true;
  }
  return false;
}

}  // namespace adc8::mvmeter
