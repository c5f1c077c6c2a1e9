// The calibration screen: a channel chosen by its digit, its zero and
// full-scale points entered, and on F10 the lines of all eight channels
// computed and the file written.
#include <cmath>

#include "console/console.h"
#include "voltmtr/texts.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

namespace {
constexpr int channel_column = 53;
constexpr int channel_row = 7;
constexpr int message_column = 10;
constexpr int message_row = 19;
constexpr int kept_row = 20;
constexpr int beyond_range_row = 21;
}  // namespace

void Voltmtr::calibrate_channels() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  beyond_range_shown_ = false;
  selected_channel = 0;
  console::write_at(screen, 1, 3, " Vor einer Inbetriebnahme empfiehlt sich ein Abgleich der Meßeingänge"_cp437);
  console::write_at(screen, 1, 4, "       Dadurch wird die Genauigkeit der Meßergebnisse erhöht"_cp437);
  console::write_at(screen, 1, 5, ruler);
  console::write_at(screen, 18, channel_row,
                    {" >>>>>> Messtelle wählen (0 - 7) = "_cp437,
                     console::value_text(static_cast<float>(selected_channel)), "<<<<<< "_cp437});
  console::write_at(screen, 1, 9, ruler);
  console::set_inverse(screen);
  console::write_at(screen, 24, 11, " Nullabgleich            =  F1 "_cp437);
  console::write_at(screen, 24, 12, " Endwert abgleich        =  F2 "_cp437);
  console::write_at(screen, 24, 13, " Messung beenden         = F10 "_cp437);
  console::set_normal(screen);
  show_channels_kept();

  const std::string f1 = console::extended_key(console::scan_f1);
  const std::string f2 = console::extended_key(console::scan_f2);
  const std::string f10 = console::extended_key(console::scan_f10);
  for (;;) {
    const std::string key = console::next_key(pc_.keyboard);
    if (key.size() == 1 && key >= "0" && key < "8") {
      selected_channel = key[0] - '0';
      console::set_inverse(screen);
      console::write_at(screen, channel_column, channel_row, console::value_text(static_cast<float>(selected_channel)));
      console::set_normal(screen);
    } else if (key == f1 || key == f2) {
      enter_point(key == f1 ? Point::zero : Point::full, selected_channel);
      show_channels_kept();
    } else if (key == f10) {
      compute_calibration();
      save_calibration();
      console::set_normal(screen);
      return;
    }
  }
}

void Voltmtr::enter_point(Point point, int channel) {
  TextScreen& screen = pc_.screen;
  const bool zero = point == Point::zero;
  float& volts = zero ? zero_volts[channel] : full_volts[channel];
  float& count = zero ? zero_count[channel] : full_count[channel];

  console::write_at(screen, message_column, message_row, std::string(texts::longest_message, ' '));
  const std::optional<std::string> field = console::enter_point_value(screen, pc_.keyboard, point, volts, "###.## V");
  if (!field) return;  // the session is ending: no point is taken

  // The reference must be on the input now, right after Enter.
  if (!read_channel(channel)) {
    console::write_at(screen, message_column, message_row, texts::no_reading);
    return;
  }
  // Enter alone keeps the voltage shown; a new reading is taken all the same.
  float typed = volts;
  if (!field->empty()) {
    typed = console::read_number(*field);
    if (!std::isfinite(typed)) {
      console::write_at(screen, message_column, message_row, texts::out_of_range);
      return;
    }
  }
  count = raw_count[channel];
  volts = typed;
}

TwoPointLine<float> Voltmtr::line_of(int k) const {
  return two_point_line<double>(zero_volts[k], zero_count[k], full_volts[k], full_count[k]);
}

std::vector<int> Voltmtr::channels_kept(LineOutcome why) const {
  std::vector<int> kept;
  for (int k = 0; k < channels; ++k)
    if (line_of(k).outcome == why) kept.push_back(k);
  return kept;
}

void Voltmtr::compute_calibration() {
  for (int k = 0; k < channels; ++k) {
    // No line through a single count, nor one beyond the range of a single.
    const TwoPointLine<float> line = line_of(k);
    if (!line.computed()) continue;
    gain[k] = line.gain;
    offset[k] = line.offset;
  }
}

void Voltmtr::show_channels_kept() {
  const auto line_of_channels = [&](std::string_view heading, LineOutcome why) {
    const std::vector<int> kept = channels_kept(why);
    std::string line;
    if (!kept.empty()) {
      line = heading;
      for (int k : kept) line += " " + std::to_string(k);
    }
    line.resize(blank_line.size(), ' ');
    return line;
  };
  console::write_at(pc_.screen, 1, kept_row, line_of_channels(texts::channels_kept, LineOutcome::equal_counts));
  // The row below is written only while it has, or had, channels to name:
  // a failure report goes on the line after the screen's last text.
  const std::string beyond_range = line_of_channels(texts::channels_beyond_range, LineOutcome::beyond_range);
  const bool any_beyond_range = beyond_range != blank_line;
  if (any_beyond_range || beyond_range_shown_) console::write_at(pc_.screen, 1, beyond_range_row, beyond_range);
  beyond_range_shown_ = any_beyond_range;
}

}  // namespace adc8::voltmtr
