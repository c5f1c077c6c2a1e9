// voltmtr.dat: seven CR LF lines per channel, channel 0 first: the two
// voltages, the two counts, gain and offset in the plain decimal form, and
// the spare line exactly as it was read.
#include <cstring>

#include "console/console.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

void Voltmtr::load_calibration() {
  const LoadResult file = pc_.files.load(file_name);
  if (file.status == LoadStatus::missing)
    console::report_failure(pc_.screen, console::error_file_not_found,
                            std::string(file_name) + " not found in the current directory");
  if (file.status != LoadStatus::loaded)
    console::report_failure(pc_.screen, console::error_write_refused,
                            std::string("cannot read ") + file_name + ": " + std::strerror(file.error_number));

  console::LineReader lines(file.bytes);
  const auto next_line = [&] {
    std::optional<std::string> line = lines.next_line();
    if (!line)
      console::report_failure(pc_.screen, console::error_input_past_end,
                              std::string(file_name) + " ends after " + std::to_string(lines.lines_read()) +
                                  " lines; it needs " + std::to_string(file_lines));
    return *line;
  };
  for (int k = 0; k < channels; ++k) {
    for (float* value : {&zero_volts[k], &full_volts[k], &zero_count[k], &full_count[k], &gain[k], &offset[k]})
      *value = console::read_number(next_line());
    spare[k] = next_line();
  }
}

void Voltmtr::save_calibration() {
  std::string bytes;
  for (int k = 0; k < channels; ++k) {
    for (float value : {zero_volts[k], full_volts[k], zero_count[k], full_count[k], gain[k], offset[k]})
      console::append_line(bytes, console::plain_decimal(value));
    console::append_line(bytes, spare[k]);
  }
  const SaveResult saved = pc_.files.save(file_name, bytes);
  if (saved.saved()) return;
  const bool disk_full = saved.failure == SaveFailure::no_space || saved.failure == SaveFailure::short_write;
  const std::string reason = saved.error_number != 0 ? std::strerror(saved.error_number) : "the disk took less than given";
  console::report_failure(pc_.screen, disk_full ? console::error_disk_full : console::error_write_refused,
                          std::string("cannot write ") + file_name + ": " + reason);
}

}  // namespace adc8::voltmtr
