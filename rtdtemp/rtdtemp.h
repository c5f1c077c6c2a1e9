// rtdtemp: the Pt100 temperature program, and the pieces that voltdio shares
// with it (program_frame.h).
//
// The program's state lives in one object, its routines are its members, as
// the program's procedures over its program-wide variables; each test gets a
// fresh program.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "rtdtemp/program_frame.h"

namespace adc8::rtdtemp {

class Rtdtemp final : public ProgramFrame {
 public:
  explicit Rtdtemp(Pc& pc);

  // The whole program. The reference points live for one run only: they are
  // cleared before anything else.
  int main();

  void show() override;
  void show_menu();

  // The mean of ten conversions of `channel`; NaN when the converter did not
  // answer.
  float read_board(std::uint8_t channel) override;

  std::string decode_datefile(const std::string& bytes) override;
  std::int16_t write_datefile() override;

  // The temperature in degrees Celsius of `channel` at the reading `raw`
  // (counts), through its line in `date` and the Pt100 polynomial.
  double temperature(int channel, float raw) const;
};

// Runs rtdtemp on `pc`; the exit status.
int run(Pc& pc);

}  // namespace adc8::rtdtemp
