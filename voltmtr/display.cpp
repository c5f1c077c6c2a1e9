// The card reading and the live display of the eight voltages.
#include <vector>

#include "console/console.h"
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
constexpr int first_channel_row = 9;
constexpr int value_column = 39;
// Values from this on lose their decimal, so that they keep to the field.
constexpr float whole_volts_from = 100;
}  // namespace

void Voltmtr::show_voltages() {
  TextScreen& screen = pc_.screen;
  console::clear_screen(screen);
  console::set_inverse(screen);
  console::write_at(screen, 25, 4, " Anzeige der Eingangsspannungen "_cp437);
  console::set_normal(screen);
  console::write_at(screen, 1, 6, ruler);
  console::write_at(screen, 1, 7, ruler);
  std::vector<console::LiveField> fields;
  for (int i = 0; i < channels; ++i) {
    const int row = first_channel_row + i;
    console::write_at(screen, 20, row,
                      {texts::display_channel, console::value_text(static_cast<float>(i)), texts::display_unit});
    // The field is what the line shows from the value's column on.
    fields.emplace_back(value_column, row,
                        std::string(texts::display_unit.view().substr(value_column - texts::display_unit_column)));
  }
  console::write_at(screen, 1, 17, blank_line);
  console::write_at(screen, 1, 18, ruler);
  console::write_at(screen, 1, 19, ruler);
  console::set_inverse(screen);
  console::write_at(screen, 60, 23, " Ende = F10 "_cp437);
  console::set_normal(screen);

  const std::string f10 = console::extended_key(console::scan_f10);
  for (;;) {
    // One look at the keyboard per pass; every other key is used up.
    if (console::poll_key(pc_.keyboard) == f10) return;
    for (int i = 0; i < channels; ++i) {
      if (!read_channel(i)) {
        fields[i].show(screen, "-----");  // no reading
        continue;
      }
      const float volts = raw_count[i] * gain[i] + offset[i];
      fields[i].show(screen, console::masked(volts, volts >= whole_volts_from ? "####" : "###.#"));
    }
  }
}

}  // namespace adc8::voltmtr
