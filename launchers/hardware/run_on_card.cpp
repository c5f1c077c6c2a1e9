#include "launchers/hardware/run_on_card.h"

#include <cstdio>
#include <string>

#include "card/registers.h"
#include "platform/x86/x86_port_bus.h"

namespace adc8::launch {

int run_on_card(const char* program_name, const Program& program) {
  std::string error;
  std::unique_ptr<X86PortBus> ports = X86PortBus::acquire(card::base_address, card::port_count, error);
  if (!ports) {
    std::fprintf(stderr, "%s: cannot reach the converter card: %s; without a card, 'cardsim %s' runs it on a simulated one\n",
                 program_name, error.c_str(), program_name);
    return 1;
  }
  SystemClock clock;
  return run_in_terminal(*ports, clock, program);
}

}  // namespace adc8::launch
