// voltmtr.dat: seven CR LF lines per channel, channel 0 first: the two
// voltages, the two counts, gain and offset in the plain decimal form, and
// the spare line exactly as it was read.
#include "console/console.h"
#include "console/data_file.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

namespace {

// The channel's numbers in the order of its lines.
std::array<float*, console::numbers_per_channel> channel_numbers(Voltmtr& program, int k) {
  return {&program.zero_volts[k], &program.full_volts[k], &program.zero_count[k],
          &program.full_count[k], &program.gain[k],       &program.offset[k]};
}

}  // namespace

void Voltmtr::load_calibration() {
  console::ChannelLines file;
  if (auto fault = console::read_channel_lines(console::load_data_file(pc_.screen, pc_.files, file_name), file))
    console::report_failure(pc_.screen, fault->error_number, file_name, std::move(fault->reason));
  for (int k = 0; k < channels; ++k) {
    const auto c = static_cast<std::size_t>(k);
    const auto numbers = channel_numbers(*this, k);
    for (std::size_t t = 0; t < numbers.size(); ++t) *numbers[t] = file.numbers[c][t];
    spare[c] = file.lines[c][6];
  }
}

void Voltmtr::save_calibration() {
  console::ChannelLines file;
  for (int k = 0; k < channels; ++k) {
    const auto c = static_cast<std::size_t>(k);
    const auto numbers = channel_numbers(*this, k);
    for (std::size_t t = 0; t < numbers.size(); ++t) {
      console::check_storable(pc_.screen, *numbers[t], file_name, k * console::lines_per_channel + int(t) + 1);
      file.lines[c][t] = console::plain_decimal(*numbers[t]);
    }
    file.lines[c][6] = spare[c];
  }
  console::save_data_file(pc_.screen, pc_.files, file_name, console::channel_lines_bytes(file));
}

}  // namespace adc8::voltmtr
