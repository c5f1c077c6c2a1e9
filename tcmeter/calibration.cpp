// The calibration screen: a channel is chosen, given its thermocouple type
// and calibrated by two points; leaving the screen writes THERM1.DAT.
#include <cmath>

#include "console/console.h"
#include "console/point_entry.h"
#include "platform/two_point_line.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

using console::write_at;

namespace {
// The row under the F10 line that says why a channel kept its calibration.
constexpr int problem_row = 12;
}  // namespace

LineOutcome Tcmeter::compute_calibration(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  // Equal counts give no line, nor does one beyond the range of a single:
  // the channel keeps the one it has.
  const TwoPointLine<float> line = two_point_line<float>(zero_mv[c], zero_count[c], full_mv[c], full_count[c]);
  if (!line.computed()) return line.outcome;
  gain[c] = line.gain;
  offset[c] = line.offset;
  gain_text[c] = console::plain_decimal(gain[c]);
  offset_text[c] = console::plain_decimal(offset[c]);
  return line.outcome;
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

bool Tcmeter::calibrate_channel(int channel) {
  TextScreen& screen = pc_.screen;
  const auto c = static_cast<std::size_t>(channel);
  // What the channel has, to be given back when its calibration fails: a
  // new point with a stale one would give a line through neither reference.
  const std::array<float*, 6> numbers = {&zero_mv[c],    &full_mv[c], &zero_count[c],
                                         &full_count[c], &gain[c],    &offset[c]};
  const std::array<std::string*, 6> texts = {&zero_mv_text[c],    &full_mv_text[c], &zero_count_text[c],
                                             &full_count_text[c], &gain_text[c],    &offset_text[c]};
  std::array<float, 6> kept_numbers;
  std::array<std::string, 6> kept_texts;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    kept_numbers[i] = *numbers[i];
    kept_texts[i] = *texts[i];
  }

  console::set_inverse(screen);
  const Point zero = enter_point(channel, false);
  const Point full = zero == Point::abandoned ? zero : enter_point(channel, true);
  console::set_normal(screen);
  write_at(screen, 1, 15, blank_line);
  write_at(screen, 1, 17, blank_line);

  std::string_view why;
  if (full == Point::abandoned) {
    // The session is ending: the screen leaves on the F10 that comes next,
    // and a calibration left half done is none.
    why = "";
  } else if (zero == Point::no_reading || full == Point::no_reading) {
    why = texts::no_reading;
  } else if (zero == Point::out_of_range || full == Point::out_of_range) {
    why = texts::out_of_range;
  } else {
    const LineOutcome line = compute_calibration(channel);
    if (line == LineOutcome::computed) return true;
    why = line == LineOutcome::equal_counts ? texts::equal_counts.view() : texts::line_out_of_range.view();
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    *numbers[i] = kept_numbers[i];
    *texts[i] = kept_texts[i];
  }
  if (!why.empty()) show_calibration_problem(channel, why);
  return false;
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
      selected_channel_failed = !calibrate_channel(selected_channel);
      write_at(screen, 33, 8, type_name);
    } else if (key == console::extended_key(console::scan_f10)) {
      // A channel whose calibration failed keeps the one it had; equal counts
      // leave the channel as it is. The file is written all the same.
      if (!selected_channel_failed) compute_calibration(selected_channel);
      save_calibration();
      console::set_normal(screen);
      return;
    }
  }
}

}  // namespace adc8::tcmeter
