/*
 * Builds calibration files by filling the tables of a separate Mvmeter and writing its
 * calibration_bytes(), so the tested program gets the values only by loading them.
 */
#include "mvmeter/tests/mvmeter_fixture.h"

namespace adc8::mvmeter {

void MvmeterTest::give_calibration(double gain, double offset) {
  Mvmeter calibrated(pc.pc);
  calibrated.gain.fill(gain);
  calibrated.offset.fill(offset);
  pc.directory.write("MVMETER.DAT", calibrated.calibration_bytes());
}

void MvmeterTest::give_points_to(testing::VirtualPc& pc) {
  Mvmeter points(pc.pc);
  points.full_mv.fill(10);
  points.full_count.fill(100);
  pc.directory.write("MVMETER.DAT", points.calibration_bytes());
}

}  // namespace adc8::mvmeter
