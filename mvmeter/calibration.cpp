// The calibration menu, its two entry screens and the line through the two
// points of each channel.
#include <cmath>

#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "platform/two_point_line.h"

namespace adc8::mvmeter {

namespace {

std::string channel_field(int channel) { return {' ', static_cast<char>('0' + channel), ' '}; }

}  // namespace

void Mvmeter::enter_point(int channel, std::string_view text, Table& mv, Table& count) {
  TextScreen& screen = pc_.screen;
  write_at(10, 10, text);
  write_at(20, 12, texts::confirm_with_enter);
  screen.set_attribute(inverse_attribute);
  write_at(10, 24, texts::comma_hint);
  screen.set_attribute(normal_attribute);

  // Esc starts the entry again at the same place.
  double value;
  do {
    value = enter_number(20, 15, 6);
  } while (value == cancel_value);

  // The reading is taken with the reference still connected.
  const double reading = read_channel(base, channel);
  if (std::isnan(reading)) {
    // No point without a reading: the channel keeps the one it had.
    write_at(10, 17, texts::no_reading);
    wait_for_any_key();
    return;
  }
  // Kept as the file will hold it, so that the check of equal points sees
  // what is stored: a typed 12,3 is the file's 12.3.
  mv[channel] = rounded_to_six_byte_real(value);
  count[channel] = reading;
}

void Mvmeter::enter_zero_point(int channel) { enter_point(channel, texts::connect_zero, zero_mv, zero_count); }

void Mvmeter::enter_full_scale(int channel) { enter_point(channel, texts::connect_full, full_mv, full_count); }

bool Mvmeter::compute_calibration() {
  // Points far outside any real voltage (only a foreign file holds them)
  // can give a line the file cannot hold.
  const auto file_holds = [](double value) { return encode_six_byte_real(value).has_value(); };
  for (int k = 0; k < channels; ++k) {
    // Coinciding points give no line; the test comes before the division.
    // The failing channel and those after it keep their own.
    const TwoPointLine<double> line = two_point_line<double>(zero_mv[k], zero_count[k], full_mv[k], full_count[k],
                                                             {.values_must_differ = true}, file_holds);
    if (!line.computed()) return false;
    gain[k] = line.gain;
    offset[k] = line.offset;
  }
  return true;
}

void Mvmeter::calibration_menu() {
  TextScreen& screen = pc_.screen;
  bool done = false;
  while (!done) {
    screen.clear();
    write_at(5, 5, texts::calibrate_advice_1);
    write_at(5, 6, texts::calibrate_advice_2);
    write_at(10, 9, texts::calibrate_select);
    screen.set_attribute(inverse_attribute);
    write_at(42, 9, channel_field(0));
    write_at(15, 13, texts::calibrate_zero);
    write_at(15, 15, texts::calibrate_full);
    write_at(15, 17, texts::calibrate_end);
    screen.set_attribute(normal_attribute);
    int channel = 0;

    for (;;) {
      const int key = pc_.keyboard.read_key();
      if (key >= '0' && key <= '7') {
        channel = key - '0';
        screen.set_attribute(inverse_attribute);
        write_at(42, 9, channel_field(channel));
        screen.set_attribute(normal_attribute);
      } else if (key == 0) {
        screen.clear();
        const int choice = pc_.keyboard.read_key();
        if (choice == key_f1) enter_zero_point(channel);
        if (choice == key_f2) enter_full_scale(channel);
        if (choice == key_f10) done = true;
        break;  // drawn again, the channel back at 0
      }
    }
  }

  if (!compute_calibration()) {
    screen.clear();
    write_at(10, 10, texts::calibration_failed);
    write_at(10, 12, texts::press_a_key);
    wait_for_any_key();
    screen.clear();
    return;
  }
  save_calibration();
}

}  // namespace adc8::mvmeter
