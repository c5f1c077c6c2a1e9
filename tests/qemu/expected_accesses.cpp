// Prints the port accesses that the card steps make on the simulated card,
// one per line ("outw 0x100 0x0035"): what the emulated PC's log must show.
#include <cstdio>

#include "platform/clock.h"
#include "sim/simulated_card.h"
#include "tests/qemu/card_steps.h"

int main() {
  using namespace adc8;
  // A bus with nothing on it reads all ones: the converter looks ready with
  // the count 4095 and all three digital inputs set. The simulated card is
  // set up to answer the same.
  VirtualClock clock;
  sim::FixedSignals signals;
  for (int input = 0; input <= 8; ++input) signals.set_count(input, 4095);
  signals.set_digital_inputs(7);
  // The card runs on the steps' clock: a conversion is done during the
  // millisecond wait, so the first look at the ready bit finds it set, as on
  // the emulated bus.
  sim::SimulatedCard card(clock, signals);
  VirtualClock trace_clock;
  sim::TracedPortBus traced(card, trace_clock, [](const sim::PortAccess& access) {
    // Drop the time stamp: the emulator's log has none to compare.
    std::string line = sim::trace_line(access);
    std::printf("%s\n", line.substr(line.find(' ') + 1).c_str());
  });
  qemu::CardStepsResult result = qemu::run_card_steps(traced, clock);
  std::fprintf(stderr, "readings %.1f %.1f, output 0x%02x, inputs %s\n", result.first_reading,
               result.second_reading, result.output_after, result.inputs.c_str());
  return 0;
}
