// The calibration screen: a channel is chosen, given its thermocouple type
// and calibrated by two points; leaving the screen writes THERM1.DAT.
#include <cmath>

#include "console/console.h"
#include "console/point_entry.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

using console::write_at;

namespace {
// The row under the F10 line that says why a channel kept its calibration.
constexpr int problem_row = 12;
}  // namespace

bool Tcmeter::compute_calibration(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const float counts = full_count[c] - zero_count[c];
  // Equal counts give no line: the channel keeps the one it has.
  if (counts == 0) return false;
  const float millivolts = full_mv[c] - zero_mv[c];
  gain[c] = millivolts / counts;
  const float zero_count_times_gain = zero_count[c] * gain[c];
  offset[c] = zero_mv[c] - zero_count_times_gain;
  gain_text[c] = console::plain_decimal(gain[c]);
  offset_text[c] = console::plain_decimal(offset[c]);
  return true;
}

void Tcmeter::show_calibration_problem(int channel, std::string_view why) {
  TextScreen& screen = pc_.screen;
  write_at(screen, 1, problem_row, blank_line);
  if (!why.empty())
    write_at(screen, 1, problem_row, {texts::not_calibrated, console::value_text(static_cast<float>(channel)), why});
}

Tcmeter::Point Tcmeter::enter_point(int channel, bool full_point) {
  TextScreen& screen = pc_.screen;
  const auto c = static_cast<std::size_t>(channel);
  std::string& text = full_point ? full_mv_text[c] : zero_mv_text[c];
  float& millivolts = full_point ? full_mv[c] : zero_mv[c];
  float& count = full_point ? full_count[c] : zero_count[c];

  const std::optional<std::string> field =
      console::enter_point_value(screen, pc_.keyboard, full_point ? console::CalibrationPoint::full
                                                                  : console::CalibrationPoint::zero,
                                 millivolts, texts::point_mask);
  if (!field) return Point::abandoned;
  // The point is taken only with a reading; without one it stays as it was.
  if (!read_channel(channel)) return Point::no_reading;
  // A value beyond what a single holds could not be stored: the point stays as it was.
  if (!field->empty() && !std::isfinite(console::read_number(*field))) return Point::out_of_range;
  if (!field->empty()) text = *field;
  millivolts = console::read_number(text);
  count = raw_count[c];
  return Point::taken;
}

void Tcmeter::calibrate_channel(int channel) {
  TextScreen& screen = pc_.screen;
  console::set_inverse(screen);
  const Point zero = enter_point(channel, false);
  const Point full = zero == Point::abandoned ? zero : enter_point(channel, true);
  console::set_normal(screen);
  write_at(screen, 1, 15, blank_line);
  write_at(screen, 1, 17, blank_line);
  // The session is ending: the screen leaves on the F10 that comes next.
  if (full == Point::abandoned) return;
  if (zero == Point::no_reading || full == Point::no_reading)
    show_calibration_problem(channel, texts::no_reading);
  else if (zero == Point::out_of_range || full == Point::out_of_range)
    show_calibration_problem(channel, texts::out_of_range);
  else if (!compute_calibration(channel))
    show_calibration_problem(channel, texts::equal_counts);
}

void Tcmeter::calibrate_channels() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  write_at(screen, 1, 3, texts::calibrate_advice_1);
  write_at(screen, 1, 4, texts::calibrate_advice_2);
  write_at(screen, 1, 5, ruler);
  write_at(screen, 18, 7, texts::calibrate_choose);
  look_up_type_name(0);
  write_at(screen, 33, 8, type_name);
  write_at(screen, 1, 9, ruler);

  for (;;) {
    console::set_inverse(screen);
    write_at(screen, 24, 10, texts::calibrate_end);
    console::set_normal(screen);
    const std::string key = console::next_key(pc_.keyboard);
    if (key >= "0" && key < "8") {
      selected_channel = key[0] - '0';
      show_calibration_problem(selected_channel, "");
      console::set_inverse(screen);
      write_at(screen, 52, 7, console::value_text(static_cast<float>(selected_channel)));
      look_up_type_name(selected_channel);
      select_type(selected_channel);
      calibrate_channel(selected_channel);
      write_at(screen, 33, 8, type_name);
    } else if (key == console::extended_key(console::scan_f10)) {
      // Equal counts leave the channel as it is; the file is written all the same.
      compute_calibration(selected_channel);
      save_calibration();
      console::set_normal(screen);
      return;
    }
  }
}

}  // namespace adc8::tcmeter
