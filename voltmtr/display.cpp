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
// The value stands from column 39 over the blanks before the unit.
constexpr console::LiveLayout voltages_layout{.title = voltages_title,
                                              .title_column = 25,
                                              .upper_rulers_row = 6,
                                              .line_column = 20,
                                              .first_line_row = 9,
                                              .value_column = 39,
                                              .lower_rulers_row = 18,
                                              .blank_above_lower_rulers = true};
}  // namespace

void Voltmtr::show_voltages() {
  console::LiveDisplay display(pc_.screen, voltages_layout, ruler, blank_line, [](int channel) {
    return std::string(texts::display_channel) + console::value_text(static_cast<float>(channel)) +
           std::string(texts::display_unit);
  });
  // One look at the keyboard per pass; every other key is used up.
  while (!console::f10_pressed(pc_.keyboard)) {
    for (int i = 0; i < channels; ++i) {
      if (!read_channel(i)) {
        display.show(i, "-----");  // no reading
        continue;
      }
      display.show(i, console::five_place_text(raw_count[i] * gain[i] + offset[i]));
    }
  }
}

}  // namespace adc8::voltmtr
