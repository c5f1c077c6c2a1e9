// cardsim: the measuring programs on the simulated converter card.
#include <vector>

#include "platform/terminal/run_in_terminal.h"
#include "rtdtemp/rtdtemp.h"
#include "launchers/cardsim/cardsim.h"

int main(int argc, char** argv) {
  // One line per program.
  const std::vector<adc8::sim::ProgramEntry> programs = {
      {"rtdtemp", adc8::rtdtemp::run},
  };
  adc8::SystemClock clock;
  return adc8::sim::run_cardsim({argv + 1, argv + argc}, programs, clock, adc8::run_in_terminal, stdout, stderr);
}
