// mvmeter on the virtual PC.
#pragma once

#include <string>

#include "mvmeter/mvmeter.h"
#include "tests/harness/program_test.h"

namespace adc8::mvmeter {

inline constexpr std::uint8_t normal = 0x07;
inline constexpr std::uint8_t inverse = 0x70;
inline constexpr std::uint8_t bright = 0x0F;

class MvmeterTest : public testing::ProgramTest<Mvmeter> {
 protected:
  // A MVMETER.DAT of 336 zero bytes: every table 0.
  void give_empty_calibration() { pc.directory.write("MVMETER.DAT", std::string(336, '\0')); }
  // A MVMETER.DAT with the line count -> `gain` x count + `offset` on every
  // channel, written through the tables' own file form.
  void give_calibration(double gain, double offset);
  // A MVMETER.DAT with two points that F10 in the calibration menu turns into
  // lines: on every channel 0 mV at count 0 and 10 mV at count 100.
  void give_points() { give_points_to(pc); }
  static void give_points_to(testing::VirtualPc& pc);
};

}  // namespace adc8::mvmeter
