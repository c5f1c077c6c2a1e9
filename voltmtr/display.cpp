// The card reading and the live display of the eight voltages.
#include "console/console.h"
#include "console/live_display.h"
#include "card/conversion.h"
#include "voltmtr/texts.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

bool Voltmtr::read_channel(int n) {
  const std::optional<int> count = card::convert_channel(pc_.ports, pc_.clock, base_port, n);
  if (!count) return false;
  raw_count[n] = static_cast<float>(*count);
  return true;
}

namespace {
constexpr auto voltages_title = " Anzeige der Eingangsspannungen "_cp437;
}  // namespace

void Voltmtr::show_voltages() {
  // The value stands from column 39 over the blanks before the unit.
  console::LiveDisplay display(pc_.screen, console::voltages_layout(voltages_title), ruler, blank_line, [](int channel) {
    return std::string(texts::display_channel) + console::value_text(static_cast<float>(channel)) +
           std::string(texts::display_unit);
  });
  display.show_readings(pc_.keyboard, [this](int channel) -> std::optional<float> {
    if (!read_channel(channel)) return std::nullopt;
    return volts(channel);
  });
}

}  // namespace adc8::voltmtr
