/*
 * Starts conversions and collects their counts by polling: convert_channel writes the channel,
 * take_result waits for the ready bit and only then lets read_result join the two ports, and a
 * timeout comes back as an empty optional.
 */
#include "card/conversion.h"

#include <algorithm>

namespace adc8::card {

bool wait_until_ready(PortBus& ports, Clock& clock, std::uint16_t address) {
  const std::uint64_t start_us = clock.now_us();
  for (;;) {
    if (ports.inb(address + status_port) & ready_bit) return true;
    const std::uint64_t waited_us = clock.now_us() - start_us;
    // Tested before the pause is worked out, so the unsigned subtraction below cannot wrap; after
    // 99,500 us the pause is 501, not 1,000.
    if (waited_us > ready_timeout_us) return false;
    // The last pause ends just past the deadline, so the status is read
    // once more there before the wait gives up.
    if (waited_us >= busy_poll_us) clock.sleep_us(std::min(idle_poll_us, ready_timeout_us + 1 - waited_us));
  }
}

int read_result(PortBus& ports, std::uint16_t address) {
  int low = ports.inb(address + result_low_port);
  // The mask drops the ready bit and the digital inputs: low byte 0x34 and status 0x12 give 2 *
  // 256 + 52 = 564.
  int high = ports.inb(address + status_port) & result_high_mask;
  return high * 256 + low;
}

std::optional<int> take_result(PortBus& ports, Clock& clock, std::uint16_t address) {
  if (!wait_until_ready(ports, clock, address)) return std::nullopt;
  return read_result(ports, address);
}

std::optional<int> convert_channel(PortBus& ports, Clock& clock, std::uint16_t address, int channel) {
  const auto channel_byte = static_cast<std::uint8_t>(channel);
  ports.outb(address, channel_byte);
  ports.outb(address, channel_byte);
  return take_result(ports, clock, address);
}

}  // namespace adc8::card
