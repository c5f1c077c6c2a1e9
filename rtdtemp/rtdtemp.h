// rtdtemp: the Pt100 temperature program, on the frame it shares with voltdio
// (screen/program_frame.h): its card reading, the resistance-to-temperature
// table of its display and its data file PT100.DAT.
//
// The program's state lives in one object, its routines are its members, as
// the program's procedures over its program-wide variables; each test gets a
// fresh program.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/program_frame.h"

namespace adc8::rtdtemp {

using screen::channels;
using screen::Data;
using screen::ProgramFrame;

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
