// A live display of the eight inputs, as tcmeter and voltmtr show them: an
// inverse title in row 4, two rulers above and two below the eight lines,
// " Ende = F10 " in inverse at the foot, and each input's value written into
// its line pass after pass.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace adc8::console {

// Where a live display's texts stand.
struct LiveLayout {
  std::string_view title;
  int title_column;
  int upper_rulers_row;
  int line_column;
  int first_line_row;  // the line of input 0; the others follow
  // Each value stands from this column over the blanks of its line.
  int value_column;
  int lower_rulers_row;
  bool blank_above_lower_rulers;
};

// The voltage displays of both programs under their titles: the value of
// input n from column 39 in row 9 + n.
constexpr LiveLayout voltages_layout(std::string_view title) {
  return {.title = title,
          .title_column = 25,
          .upper_rulers_row = 6,
          .line_column = 20,
          .first_line_row = 9,
          .value_column = 39,
          .lower_rulers_row = 18,
          .blank_above_lower_rulers = true};
}

class LiveDisplay {
 public:
  // Clears the screen and draws the display: `ruler` and `blank_line` as
  // the program has them, and the fixed text of each input's line, from its
  // column, as `line_text(input)` gives it (called for inputs 0 to 7 in turn).
  LiveDisplay(TextScreen& screen, const LiveLayout& layout, std::string_view ruler, std::string_view blank_line,
              const std::function<std::string(int input)>& line_text);

  // Writes the value of `input` into its line.
  void show(int input, std::string_view value);

  // Until F10: pass after pass, each input's value from `reading(input)` in
  // tenths, from 100 on in whole units, so that it keeps to its five places;
  // dashes where the converter gave no reading.
  void show_readings(Keyboard& keyboard, const std::function<std::optional<float>(int input)>& reading);

 private:
  TextScreen& screen_;
  std::vector<LiveField> fields_;
};

// A reading as the voltages displays show it: tenths up to 100, whole units
// from there ("  5.0", " 250").
std::string reading_text(float value);

// One look at the keyboard, as a live display makes once a pass: true when
// it was F10. Every other key is used up.
bool f10_pressed(Keyboard& keyboard);

}  // namespace adc8::console
