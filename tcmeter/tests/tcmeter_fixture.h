// tcmeter on the virtual PC.
#pragma once

#include <array>
#include <string>

#include "tcmeter/tcmeter.h"
#include "tests/harness/program_test.h"

namespace adc8::tcmeter {

inline constexpr std::uint8_t normal = 0x07;
inline constexpr std::uint8_t inverse = 0x70;

// The rule the screens draw, as UTF-8.
inline std::string ruler_text() {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "─";
  return rule;
}

// The seven lines of one channel in THERM1.DAT; an uncalibrated channel
// without a type by default.
struct ChannelLines {
  std::string zero_mv = " 0", full_mv = " 0", zero_count = " 0", full_count = " 0", gain = " 0", offset = " 0",
              type;
};
using FileChannels = std::array<ChannelLines, channels>;

class TcmeterTest : public testing::ProgramTest<Tcmeter> {
 protected:
  // Runs the program to a failure report; fails the test when none comes.
  ProgramFailure run_to_failure();

  // The bytes of THERM1.DAT for these channels.
  static std::string therm_file(const FileChannels& lines);
  void give_file(const FileChannels& lines = {}) { pc.directory.write(file_name, therm_file(lines)); }
  // The lines of THERM1.DAT as the program left it.
  std::vector<std::string> file_lines_written() const;
};

}  // namespace adc8::tcmeter
