// The two live displays: the eight temperatures in whole degrees and the
// eight thermovoltages in millivolts.
#include <vector>

#include "console/console.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

using console::write_at;

void Tcmeter::compute_thermo_mv(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const float counts_times_gain = raw_count[c] * gain[c];
  thermo_mv[c] = counts_times_gain + offset[c];
}

void Tcmeter::show_temperatures() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::set_inverse(screen);
  write_at(screen, 30, 4, texts::temperatures_title);
  console::set_normal(screen);
  write_at(screen, 1, 5, ruler);
  write_at(screen, 1, 6, ruler);
  // The value stands from column 43 over the blanks before "Grad".
  std::vector<console::LiveField> fields;
  for (int i = 0; i < channels; ++i) {
    look_up_type_name(i);
    write_at(screen, 25, 7 + i,
             {texts::temperature_channel, console::value_text(static_cast<float>(i)), texts::temperature_rest,
              type_name});
    fields.emplace_back(43, 7 + i, std::string(8, ' ') + "Grad" + type_name);
  }
  write_at(screen, 1, 15, ruler);
  write_at(screen, 1, 16, ruler);
  console::set_inverse(screen);
  write_at(screen, 60, 23, texts::display_end);
  console::set_normal(screen);

  for (;;) {
    if (console::poll_key(pc_.keyboard) == console::extended_key(console::scan_f10)) return;
    const bool junction_read = read_ref_temp();
    for (int i = 0; i < channels; ++i) {
      const auto c = static_cast<std::size_t>(i);
      // Without a reading, or without the junction's temperature that the
      // compensation needs, the channel shows no number.
      if (!read_channel(i) || (ref_junction_on == 1 && !junction_read)) {
        fields[c].show(screen, "----");
        continue;
      }
      compute_thermo_mv(i);
      thermo_temperature(i);
      if (ref_junction_on == 1) temperature[c] = ref_temp + temperature[c];
      fields[c].show(screen, console::masked(temperature[c], "####"));
    }
  }
}

void Tcmeter::show_thermovoltages() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::set_inverse(screen);
  write_at(screen, 25, 4, texts::thermovoltages_title);
  console::set_normal(screen);
  write_at(screen, 1, 6, ruler);
  write_at(screen, 1, 7, ruler);
  // The value stands from column 39 over the blanks before "mV".
  std::vector<console::LiveField> fields;
  for (int i = 0; i < channels; ++i) {
    look_up_type_name(i);
    write_at(screen, 20, 9 + i,
             {texts::thermovoltage_channel, console::value_text(static_cast<float>(i)), texts::thermovoltage_rest,
              type_name});
    fields.emplace_back(39, 9 + i, std::string(6, ' ') + "mV    " + type_name);
  }
  write_at(screen, 1, 17, blank_line);
  write_at(screen, 1, 18, ruler);
  write_at(screen, 1, 19, ruler);
  console::set_inverse(screen);
  write_at(screen, 60, 23, texts::display_end);
  console::set_normal(screen);

  for (;;) {
    if (console::poll_key(pc_.keyboard) == console::extended_key(console::scan_f10)) return;
    for (int i = 0; i < channels; ++i) {
      const auto c = static_cast<std::size_t>(i);
      if (!read_channel(i)) {
        fields[c].show(screen, "-----");
        continue;
      }
      compute_thermo_mv(i);
      fields[c].show(screen, console::masked(thermo_mv[c], thermo_mv[c] >= 100 ? "####" : "###.#"));
    }
  }
}

}  // namespace adc8::tcmeter
