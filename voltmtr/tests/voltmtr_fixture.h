// voltmtr on the virtual PC.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tests/harness/program_test.h"
#include "voltmtr/voltmtr.h"

namespace adc8::voltmtr {

inline constexpr std::uint8_t normal = 0x07;
inline constexpr std::uint8_t inverse = 0x70;

// The seven lines of one channel in voltmtr.dat; an uncalibrated channel by
// default.
struct ChannelLines {
  std::string zero_volts = " 0";
  std::string full_volts = " 0";
  std::string zero_count = " 0";
  std::string full_count = " 0";
  std::string gain = " 0";
  std::string offset = " 0";
  std::string spare;
};

// The screens' horizontal rule as UTF-8.
std::string ruler();

// The channel of the worked example: 0 V at count 2048, 10 V at count 4094.
ChannelLines example_channel();

class VoltmtrTest : public testing::ProgramTest<Voltmtr> {
 protected:
  // Runs the program to its failure report: the error number, or nothing
  // when it ended or stopped otherwise.
  std::optional<int> run_to_failure(std::string* what_failed = nullptr);

  // voltmtr.dat with every channel's lines, each line ended by `line_end`.
  static std::string calibration_file(const std::array<ChannelLines, channels>& lines,
                                      const std::string& line_end = "\r\n");
  // Writes voltmtr.dat with `channel` as given and the others uncalibrated.
  void give_calibration(int channel = 0, const ChannelLines& lines = {});
};

}  // namespace adc8::voltmtr
