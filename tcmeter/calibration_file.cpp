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
    zero_mv[c] = console::read_number(zero_mv_text[c]);
    full_mv[c] = console::read_number(full_mv_text[c]);
    zero_count[c] = console::read_number(zero_count_text[c]);
    full_count[c] = console::read_number(full_count_text[c]);
    gain[c] = console::read_number(gain_text[c]);
    offset[c] = console::read_number(offset_text[c]);
  }
}

void Tcmeter::save_calibration() {
  std::string bytes;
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
