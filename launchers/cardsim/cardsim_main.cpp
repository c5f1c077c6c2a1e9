// cardsim: the measuring programs on the simulated converter card.
#include <vector>

#include "platform/terminal/run_in_terminal.h"
#include "rtdtemp/rtdtemp.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"
#include "tcmeter/tcmeter.h"
#include "mvmeter/mvmeter.h"
#include "launchers/cardsim/cardsim.h"
#include "tools/adc8log/recorder.h"

int main(int argc, char** argv) {
  // One line per program.
  const std::vector<adc8::sim::ProgramEntry> programs = {
      {"rtdtemp", adc8::rtdtemp::run},
      {"voltdio", adc8::voltdio::run},
      {"voltmtr", adc8::voltmtr::run},
      {"tcmeter", adc8::tcmeter::run},
      {"mvmeter", adc8::mvmeter::run},
      {"adc8log", nullptr,
       [](adc8::PortBus& ports, adc8::Clock& clock, const std::vector<std::string>& arguments) {
         // The recorder is handed the ports and clock that run_cardsim chose for this run, which
         // may be the traced or counted ones, so its port accesses show up in those files as well.
         return adc8::recorder::run_adc8log(
             arguments, [&](const adc8::recorder::RecordOnCard& use) { return use(ports, clock); }, stdout, stderr);
       }},
  };
  adc8::SystemClock clock;
  const adc8::sim::Runner in_this_terminal = [](adc8::PortBus& ports, adc8::Clock& program_clock,
                                                 const adc8::Program& program) {
    // Without a terminal on standard input the program is not started and the status is 1. The
    // check sits in the runner, so --help, a bad command line and adc8log do not depend on a
    // terminal.
    return adc8::standard_input_is_a_terminal() ? adc8::run_in_terminal(ports, program_clock, program) : 1;
  };
  return adc8::sim::run_cardsim({argv + 1, argv + argc}, programs, clock, in_this_terminal, stdout, stderr);
}
