/*
 * Builds the calibration data and expected text that the tests share, and turns the harness's
 * failure report into a plain error number. Each call of give_calibration writes a whole file, so
 * a later call replaces the channels of an earlier one.
 */
#include "voltmtr/tests/voltmtr_fixture.h"

namespace adc8::voltmtr {

std::string ruler() {
  std::string rule;
  // The character takes several bytes in UTF-8, so it is appended as a string, 79 times.
  for (int i = 0; i < 79; ++i) rule += "─";
  return rule;
}

ChannelLines example_channel() {
  // Gain is 10 / (4094 - 2048) = 0.0048876 and offset is -2048 times that, -10.00978.
  return {" 0", " 10", " 2048", " 4094", " 4.887585528194904E-003", "-10.00977516174316", "Kanal 0: Netzteil"};
}

std::optional<int> VoltmtrTest::run_to_failure(std::string* what_failed) {
  const std::optional<ProgramFailure> failure = ProgramTest::run_to_failure();
  if (!failure) return std::nullopt;
  if (what_failed) *what_failed = failure->what_failed;
  return failure->number;
}

std::string VoltmtrTest::calibration_file(const std::array<ChannelLines, channels>& lines,
                                          const std::string& line_end) {
  std::string bytes;
  for (const ChannelLines& c : lines)
    for (const std::string* line :
         {&c.zero_volts, &c.full_volts, &c.zero_count, &c.full_count, &c.gain, &c.offset, &c.spare})
      bytes += *line + line_end;
  return bytes;
}

void VoltmtrTest::give_calibration(int channel, const ChannelLines& lines) {
  std::array<ChannelLines, channels> all;
  all[channel] = lines;
  pc.directory.write("voltmtr.dat", calibration_file(all));
}

}  // namespace adc8::voltmtr
