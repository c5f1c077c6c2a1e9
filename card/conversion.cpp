#include "card/conversion.h"

namespace adc8::card {

bool wait_until_ready(PortBus& ports, Clock& clock, std::uint16_t address) {
  const std::uint64_t start_us = clock.now_us();
  while (!(ports.inb(address + status_port) & ready_bit)) {
    if (clock.now_us() - start_us > ready_timeout_us) return false;
  }
  return true;
}

int read_result(PortBus& ports, std::uint16_t address) {
  int low = ports.inb(address + result_low_port);
  int high = ports.inb(address + status_port) & result_high_mask;
  return high * 256 + low;
}

std::optional<int> take_result(PortBus& ports, Clock& clock, std::uint16_t address) {
  if (!wait_until_ready(ports, clock, address)) return std::nullopt;
  return read_result(ports, address);
}

}  // namespace adc8::card
