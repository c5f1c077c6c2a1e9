// The two live displays: the eight temperatures in whole degrees and the
// eight thermovoltages in millivolts.
#include "console/console.h"
#include "console/live_display.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

namespace {

// The value stands from column 43 over the blanks before "Grad".
constexpr console::LiveLayout temperatures_layout{.title = texts::temperatures_title,
                                                  .title_column = 30,
                                                  .upper_rulers_row = 5,
                                                  .line_column = 25,
                                                  .first_line_row = 7,
                                                  .value_column = 43,
                                                  .lower_rulers_row = 15,
                                                  .blank_above_lower_rulers = false};

}  // namespace

void Tcmeter::compute_thermo_mv(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const float counts_times_gain = raw_count[c] * gain[c];
  thermo_mv[c] = counts_times_gain + offset[c];
}

float Tcmeter::compensated_temperature(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  compute_thermo_mv(channel);
  thermo_temperature(channel);
  if (ref_junction_on == 1) temperature[c] = ref_temp + temperature[c];
  return temperature[c];
}

std::string Tcmeter::display_line(int channel, std::string_view channel_text, std::string_view rest_text) {
  look_up_type_name(channel);
  return std::string(channel_text) + console::value_text(static_cast<float>(channel)) + std::string(rest_text) +
         type_name;
}

void Tcmeter::show_temperatures() {
  console::LiveDisplay display(pc_.screen, temperatures_layout, ruler, blank_line, [this](int channel) {
    return display_line(channel, texts::temperature_channel, texts::temperature_rest);
  });
  while (!console::f10_pressed(pc_.keyboard)) {
    const bool junction_read = read_ref_temp();
    for (int i = 0; i < channels; ++i) {
      // Without a reading, or without the junction's temperature that the
      // compensation needs, the channel shows no number.
      if (!read_channel(i) || (ref_junction_on == 1 && !junction_read)) {
        display.show(i, "----");
        continue;
      }
      display.show(i, console::masked(compensated_temperature(i), "####"));
    }
  }
}

void Tcmeter::show_thermovoltages() {
  // The value stands from column 39 over the blanks before "mV".
  console::LiveDisplay display(pc_.screen, console::voltages_layout(texts::thermovoltages_title), ruler, blank_line,
                               [this](int channel) {
                                 return display_line(channel, texts::thermovoltage_channel, texts::thermovoltage_rest);
                               });
  display.show_readings(pc_.keyboard, [this](int channel) -> std::optional<float> {
    if (!read_channel(channel)) return std::nullopt;
    compute_thermo_mv(channel);
    return thermo_mv[static_cast<std::size_t>(channel)];
  });
}

}  // namespace adc8::tcmeter
