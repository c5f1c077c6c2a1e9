// The converter card's register block, as every program drives it.
#pragma once

#include <cstdint>

namespace adc8::card {

// The card's base I/O port; its block spans base+0 to base+2.
inline constexpr std::uint16_t base_address = 0x100;
inline constexpr unsigned port_count = 3;

// Port offsets from the base.
inline constexpr std::uint16_t control_port = 0;  // write: control byte; read: result bits 0-7
inline constexpr std::uint16_t status_port = 1;   // read: result bits 8-11, ready, digital inputs
inline constexpr std::uint16_t result_low_port = 0;

// The control byte: bits 0-2 the input channel, bit 3 alone the
// reference-junction sensor, bit 4 digital output 2, bit 5 digital output 1.
// A set output bit drives that output LOW.
inline constexpr std::uint8_t channel_mask = 0x07;
inline constexpr std::uint8_t reference_junction_input = 0x08;
inline constexpr std::uint8_t output_2_bit = 0x10;
inline constexpr std::uint8_t output_1_bit = 0x20;

// The status byte.
inline constexpr std::uint8_t result_high_mask = 0x0F;
inline constexpr std::uint8_t ready_bit = 0x10;
inline constexpr std::uint8_t input_1_bit = 0x20;
inline constexpr std::uint8_t input_2_bit = 0x40;
inline constexpr std::uint8_t input_3_bit = 0x80;

inline constexpr int max_count = 4095;

}  // namespace adc8::card
