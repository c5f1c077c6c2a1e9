// voltmtr.dat: seven CR LF lines per channel, channel 0 first: the two
// voltages, the two counts, gain and offset in the plain decimal form, and
// the spare line exactly as it was read.
#include "console/console.h"
#include "console/data_file.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

void Voltmtr::load_calibration() {
  console::LineReader lines(console::load_data_file(pc_.screen, pc_.files, file_name));
  const auto next_line = [&] { return console::next_data_line(pc_.screen, lines, file_name, file_lines); };
  for (int k = 0; k < channels; ++k) {
    for (float* value : {&zero_volts[k], &full_volts[k], &zero_count[k], &full_count[k], &gain[k], &offset[k]}) {
      const std::string line = next_line();
      *value = console::data_number(pc_.screen, line, file_name, lines.lines_read());
    }
    spare[k] = next_line();
  }
}

void Voltmtr::save_calibration() {
  std::string bytes;
  int line = 0;
  for (int k = 0; k < channels; ++k) {
    for (float value : {zero_volts[k], full_volts[k], zero_count[k], full_count[k], gain[k], offset[k]}) {
      console::check_storable(pc_.screen, value, file_name, ++line);
      console::append_line(bytes, console::plain_decimal(value));
    }
    console::append_line(bytes, spare[k]);
    ++line;
  }
  console::save_data_file(pc_.screen, pc_.files, file_name, bytes);
}

}  // namespace adc8::voltmtr
