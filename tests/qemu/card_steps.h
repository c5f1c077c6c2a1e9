// The card steps of rtdtemp that the emulated PC runs on its real port bus
// and the host runs on the simulated card, so that the two access lists can
// be laid side by side.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace adc8::qemu {

// The port where the guest marks the start of each of its phases in the
// emulator's log; nothing answers there.
inline constexpr std::uint16_t marker_port = 0x110;

struct CardStepsResult {
  float first_reading = 0;   // read_board(5) with both outputs LOW
  float second_reading = 0;  // read_board(7) after output 1 went HIGH
  int output_after = 0;      // `output` after the toggle
  std::string inputs;        // the three input states the inputs screen showed
};

// With channel 2 selected: read_board(5); the outputs screen with F1 (output
// 1 toggles, the control byte goes to the card) and F10; the inputs screen
// with F10 (one status read); read_board(7). Keys and waits run on `clock`,
// virtual time, so the accesses depend on nothing but what the ports answer.
CardStepsResult run_card_steps(PortBus& ports, VirtualClock& clock);

}  // namespace adc8::qemu
