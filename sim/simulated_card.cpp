/*
 * Simulates the converter card without a timer: a write to the base port only notes the start
 * time, and later reads of the two result registers complete the conversion once the clock has
 * passed its end. Word accesses are split into two byte accesses, low byte first. A separate bus
 * wrapper passes accesses through and reports each with its time.
 */
#include "sim/simulated_card.h"

#include <algorithm>
#include <cstdio>

namespace adc8::sim {

SimulatedCard::SimulatedCard(Clock& clock, InputSignals& signals, std::uint16_t base)
    : clock_(clock), signals_(signals), base_(base) {}

// Does nothing when no conversion is pending or the converter is stuck, so the previous result
// stays latched.
void SimulatedCard::finish_conversion() {
  if (!converting_ || stuck_) return;
  std::uint64_t done_us = conversion_start_us_ + conversion_us_;
  if (clock_.now_us() < done_us) return;
  // The signal is sampled at the time the conversion ended, so a late poll does not shift the
  // reading. Clamping keeps the result within 12 bits.
  result_ = std::clamp(signals_.count(selected_, done_us), 0, 4095);
  converting_ = false;
  ready_ = true;
}

void SimulatedCard::write_register(std::uint16_t port, std::uint8_t value) {
  if (port != base_) return;  // base+1 takes the high byte of the control word: ignored
  // Bit 3 selects the reference-junction sensor in place of inputs 0 to 7.
  selected_ = (value & 0x08) ? 8 : (value & 0x07);
  output_bits_ = value & 0x30;
  // A write during a conversion restarts it for the newly selected input; the old result stays
  // readable until the new one is latched.
  ready_ = false;
  converting_ = true;
  conversion_start_us_ = clock_.now_us();
}

std::uint8_t SimulatedCard::read_register(std::uint16_t port) {
  if (port == base_) {
    finish_conversion();
    return static_cast<std::uint8_t>(result_ & 0xFF);
  }
  if (port == base_ + 1) {
    finish_conversion();
    int digital = signals_.digital_inputs(clock_.now_us()) & 7;
    // With result 0xABC, ready set and digital inputs 5, this gives 0x0A | 0x10 | 0xA0 = 0xBA.
    return static_cast<std::uint8_t>(((result_ >> 8) & 0x0F) | (ready_ ? 0x10 : 0) | (digital << 5));
  }
  return 0xFF;
}

std::uint8_t SimulatedCard::inb(std::uint16_t port) { return read_register(port); }

std::uint16_t SimulatedCard::inw(std::uint16_t port) {
  std::uint8_t low = read_register(port);
  std::uint8_t high = read_register(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void SimulatedCard::outb(std::uint16_t port, std::uint8_t value) { write_register(port, value); }

void SimulatedCard::outw(std::uint16_t port, std::uint16_t value) {
  write_register(port, static_cast<std::uint8_t>(value & 0xFF));
  write_register(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::string trace_line(const PortAccess& a) {
  // Indexed by the value of Kind, so the order must match the enumerators.
  static constexpr const char* names[] = {"inb", "inw", "outb", "outw"};
  bool word = a.kind == PortAccess::Kind::inw || a.kind == PortAccess::Kind::outw;
  char line[64];
  std::snprintf(line, sizeof line, word ? "%llu %s 0x%03x 0x%04x" : "%llu %s 0x%03x 0x%02x",
                static_cast<unsigned long long>(a.time_us), names[static_cast<int>(a.kind)], a.port, a.value);
  return line;
}

TracedPortBus::TracedPortBus(PortBus& inner, Clock& clock, std::function<void(const PortAccess&)> sink)
    : inner_(inner), clock_(clock), sink_(std::move(sink)), start_us_(clock.now_us()) {}

void TracedPortBus::report(PortAccess::Kind kind, std::uint16_t port, std::uint16_t value) {
  sink_(PortAccess{clock_.now_us() - start_us_, kind, port, value});
}

std::uint8_t TracedPortBus::inb(std::uint16_t port) {
  // A read is reported afterwards, as its value is known only then; writes are reported before
  // they are passed on.
  std::uint8_t value = inner_.inb(port);
  report(PortAccess::Kind::inb, port, value);
  return value;
}

std::uint16_t TracedPortBus::inw(std::uint16_t port) {
  std::uint16_t value = inner_.inw(port);
  report(PortAccess::Kind::inw, port, value);
  return value;
}

void TracedPortBus::outb(std::uint16_t port, std::uint8_t value) {
  report(PortAccess::Kind::outb, port, value);
  inner_.outb(port, value);
}

void TracedPortBus::outw(std::uint16_t port, std::uint16_t value) {
  report(PortAccess::Kind::outw, port, value);
  inner_.outw(port, value);
}

}  // namespace adc8::sim
