// THERM1.DAT: per channel seven text lines, kept as they were read and
// written back as they stand, except the four measured values, which are
// renewed from their numbers.
#include "console/console.h"
#include "console/data_file.h"
#include "tcmeter/tcmeter.h"

namespace adc8::tcmeter {

void Tcmeter::load_calibration() {
  console::LineReader reader(console::load_data_file(pc_.screen, pc_.files, file_name));
  for (int i = 0; i < channels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    for (std::string* text : {&zero_mv_text[c], &full_mv_text[c], &zero_count_text[c], &full_count_text[c],
                              &gain_text[c], &offset_text[c], &type_code[c]}) {
      *text = console::next_data_line(pc_.screen, reader, file_name, file_lines);
    }
  }
  for (std::size_t c = 0; c < channels; ++c) {
    // The number on the channel's line `t` (0 for the first).
    const auto number = [&](const std::string& text, int t) {
      return console::data_number(pc_.screen, text, file_name, static_cast<int>(c) * lines_per_channel + t + 1);
    };
    zero_mv[c] = number(zero_mv_text[c], 0);
    full_mv[c] = number(full_mv_text[c], 1);
    zero_count[c] = number(zero_count_text[c], 2);
    full_count[c] = number(full_count_text[c], 3);
    gain[c] = number(gain_text[c], 4);
    offset[c] = number(offset_text[c], 5);
  }
}

void Tcmeter::save_calibration() {
  std::string bytes;
  for (std::size_t c = 0; c < channels; ++c) {
    // The six numbers the channel's lines stand for, on lines 1 to 6.
    int line = static_cast<int>(c) * lines_per_channel;
    for (float number : {zero_mv[c], full_mv[c], zero_count[c], full_count[c], gain[c], offset[c]})
      console::check_storable(pc_.screen, number, file_name, ++line);
  }
  for (std::size_t c = 0; c < channels; ++c) {
    zero_mv_text[c] = console::plain_decimal(zero_mv[c]);
    full_mv_text[c] = console::plain_decimal(full_mv[c]);
    zero_count_text[c] = console::plain_decimal(zero_count[c]);
    full_count_text[c] = console::plain_decimal(full_count[c]);
    for (const std::string* text : {&zero_mv_text[c], &full_mv_text[c], &zero_count_text[c], &full_count_text[c],
                                    &gain_text[c], &offset_text[c], &type_code[c]})
      console::append_line(bytes, *text);
  }
  console::save_data_file(pc_.screen, pc_.files, file_name, bytes);
}

}  // namespace adc8::tcmeter
