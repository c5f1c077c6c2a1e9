/*
 * Draws the fixed parts of the display once, then rewrites only the value fields. The constructor
 * builds one LiveField per input from the tail of its line, in input order, so the input number is
 * the index into fields_. show_readings fetches, formats and shows the eight values pass after
 * pass until F10.
 */
#include "console/live_display.h"

#include "platform/cp437.h"

namespace adc8::console {

namespace {
constexpr int inputs = 8;
constexpr float whole_units_from = 100;
}  // namespace

LiveDisplay::LiveDisplay(TextScreen& screen, const LiveLayout& layout, std::string_view ruler,
                         std::string_view blank_line, const std::function<std::string(int input)>& line_text)
    : screen_(screen) {
  clear_screen(screen);
  set_inverse(screen);
  write_at(screen, layout.title_column, 4, layout.title);
  set_normal(screen);
  write_at(screen, 1, layout.upper_rulers_row, ruler);
  write_at(screen, 1, layout.upper_rulers_row + 1, ruler);
  for (int i = 0; i < inputs; ++i) {
    const int row = layout.first_line_row + i;
    const std::string line = line_text(i);
    write_at(screen, layout.line_column, row, line);
    // The field is what the line shows from the value's column on.
    const auto field_start = static_cast<std::size_t>(layout.value_column - layout.line_column);
    // The line text must reach at least to the value column, or substr throws; with
    // voltages_layout that is 39 - 20 = 19 characters.
    fields_.emplace_back(layout.value_column, row, line.substr(field_start));
  }
  if (layout.blank_above_lower_rulers) write_at(screen, 1, layout.lower_rulers_row - 1, blank_line);
  write_at(screen, 1, layout.lower_rulers_row, ruler);
  write_at(screen, 1, layout.lower_rulers_row + 1, ruler);
  set_inverse(screen);
  write_at(screen, 60, 23, " Ende = F10 "_cp437);
  // The fields write in the current colours, so the values would appear in inverse without this.
  set_normal(screen);
}

void LiveDisplay::show(int input, std::string_view value) {
  fields_[static_cast<std::size_t>(input)].show(screen_, value);
}

void LiveDisplay::show_readings(Keyboard& keyboard, const std::function<std::optional<float>(int input)>& reading) {
  // The key is looked at between passes only, so F10 takes effect after all eight inputs have been
  // read.
  while (!f10_pressed(keyboard)) {
    for (int i = 0; i < inputs; ++i) {
      const std::optional<float> value = reading(i);
      if (!value) {
        show(i, "-----");
        continue;
      }
      show(i, reading_text(*value));
    }
  }
}

// The mask is chosen before rounding: 99.96 still takes "###.#" and becomes "100.0", which just
// fills the five places.
std::string reading_text(float value) { return masked(value, value >= whole_units_from ? "####" : "###.#"); }

bool f10_pressed(Keyboard& keyboard) { return poll_key(keyboard) == extended_key(scan_f10); }

}  // namespace adc8::console
