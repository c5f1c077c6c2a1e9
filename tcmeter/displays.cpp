// The two live displays: the eight temperatures in whole degrees and the
// eight thermovoltages in millivolts.
#include <vector>

#include "console/console.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

using console::write_at;

// Where a live display's texts stand and how a channel's reading becomes
// its value; the two displays differ in nothing else.
struct Tcmeter::LiveDisplay {
  std::string_view title;
  int title_column;
  int upper_rulers_row;  // the two rulers above the channel lines
  int line_column;
  int first_line_row;
  std::string_view channel_text;
  std::string_view rest_text;
  // The value stands from this column over the blanks of `value_frame`,
  // the fixed text up to the type name.
  int value_column;
  std::string_view value_frame;
  int lower_rulers_row;  // the two rulers below
  bool blank_above_lower_rulers;
  // Each pass reads the reference-junction sensor before the eight inputs.
  bool reads_junction;
  // The value text of a channel, from its reading and the pass's junction
  // reading.
  std::string (Tcmeter::*value_text)(int channel, bool junction_read);
};

void Tcmeter::compute_thermo_mv(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const float counts_times_gain = raw_count[c] * gain[c];
  thermo_mv[c] = counts_times_gain + offset[c];
}

std::string Tcmeter::temperature_text(int channel, bool junction_read) {
  const auto c = static_cast<std::size_t>(channel);
  // Without a reading, or without the junction's temperature that the
  // compensation needs, the channel shows no number.
  if (!read_channel(channel) || (ref_junction_on == 1 && !junction_read)) return "----";
  compute_thermo_mv(channel);
  thermo_temperature(channel);
  if (ref_junction_on == 1) temperature[c] = ref_temp + temperature[c];
  return console::masked(temperature[c], "####");
}

std::string Tcmeter::thermovoltage_text(int channel, bool) {
  const auto c = static_cast<std::size_t>(channel);
  if (!read_channel(channel)) return "-----";
  compute_thermo_mv(channel);
  return console::masked(thermo_mv[c], thermo_mv[c] >= 100 ? "####" : "###.#");
}

void Tcmeter::show_live(const LiveDisplay& display) {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::set_inverse(screen);
  write_at(screen, display.title_column, 4, display.title);
  console::set_normal(screen);
  write_at(screen, 1, display.upper_rulers_row, ruler);
  write_at(screen, 1, display.upper_rulers_row + 1, ruler);
  std::vector<console::LiveField> fields;
  for (int i = 0; i < channels; ++i) {
    look_up_type_name(i);
    const int row = display.first_line_row + i;
    write_at(screen, display.line_column, row,
             {display.channel_text, console::value_text(static_cast<float>(i)), display.rest_text, type_name});
    fields.emplace_back(display.value_column, row, std::string(display.value_frame) + type_name);
  }
  if (display.blank_above_lower_rulers) write_at(screen, 1, display.lower_rulers_row - 1, blank_line);
  write_at(screen, 1, display.lower_rulers_row, ruler);
  write_at(screen, 1, display.lower_rulers_row + 1, ruler);
  console::set_inverse(screen);
  write_at(screen, 60, 23, texts::display_end);
  console::set_normal(screen);

  for (;;) {
    if (console::poll_key(pc_.keyboard) == console::extended_key(console::scan_f10)) return;
    const bool junction_read = display.reads_junction && read_ref_temp();
    for (int i = 0; i < channels; ++i)
      fields[static_cast<std::size_t>(i)].show(screen, (this->*display.value_text)(i, junction_read));
  }
}

void Tcmeter::show_temperatures() {
  show_live({.title = texts::temperatures_title,
             .title_column = 30,
             .upper_rulers_row = 5,
             .line_column = 25,
             .first_line_row = 7,
             .channel_text = texts::temperature_channel,
             .rest_text = texts::temperature_rest,
             .value_column = 43,
             .value_frame = "        Grad",
             .lower_rulers_row = 15,
             .blank_above_lower_rulers = false,
             .reads_junction = true,
             .value_text = &Tcmeter::temperature_text});
}

void Tcmeter::show_thermovoltages() {
  show_live({.title = texts::thermovoltages_title,
             .title_column = 25,
             .upper_rulers_row = 6,
             .line_column = 20,
             .first_line_row = 9,
             .channel_text = texts::thermovoltage_channel,
             .rest_text = texts::thermovoltage_rest,
             .value_column = 39,
             .value_frame = "      mV    ",
             .lower_rulers_row = 18,
             .blank_above_lower_rulers = true,
             .reads_junction = false,
             .value_text = &Tcmeter::thermovoltage_text});
}

}  // namespace adc8::tcmeter
