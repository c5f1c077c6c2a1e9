// card: the converter card as every program drives it, the register map
// (registers.h) and the taking of one conversion result with a bounded wait
// for the ready bit.
#pragma once

#include <cstdint>
#include <optional>

#include "card/registers.h"
#include "platform/clock.h"
#include "platform/port_bus.h"

namespace adc8::card {

// A conversion takes microseconds; a ready bit that has not come after this
// long will not come (a dead converter, or no card at the address).
inline constexpr std::uint64_t ready_timeout_us = 100'000;

// The status is read without a pause for this long, a few times what a
// conversion normally takes, so a reading is not slowed down by the wait...
inline constexpr std::uint64_t busy_poll_us = 100;
// ...and after that once in this long, so that a converter that does not
// answer does not keep a core busy for the whole bounded wait.
inline constexpr std::uint64_t idle_poll_us = 1'000;

// Reads the status port until its ready bit is set: true when it came,
// false when it did not within ready_timeout_us.
bool wait_until_ready(PortBus& ports, Clock& clock, std::uint16_t address);

// The latched 12-bit result: the low byte from base+0, then bits 0-3 of
// base+1 as bits 8-11.
int read_result(PortBus& ports, std::uint16_t address);

// wait_until_ready and read_result; nothing when the converter is not ready.
std::optional<int> take_result(PortBus& ports, Clock& clock, std::uint16_t address);

// One conversion of input `channel` (0-7; 8 the reference-junction sensor),
// started by writing its channel byte twice, with both output bits clear, as
// the programs that leave the digital outputs alone do: the count, or
// nothing when the converter did not answer.
std::optional<int> convert_channel(PortBus& ports, Clock& clock, std::uint16_t address, int channel);

}  // namespace adc8::card
