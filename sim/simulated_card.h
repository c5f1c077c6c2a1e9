// sim: the converter card, simulated behind the same port bus as the real
// one, and the input signals it converts (input_signals.h).
//
// A write to base+0 (byte, or the low byte of a word) selects the input from
// bits 0-3 (8 is the reference-junction sensor), sets the two digital outputs
// from bits 4 and 5, clears the ready bit and starts a conversion. Once the
// conversion time has passed on the card's clock the 12-bit result is latched
// and bit 4 of base+1 is set. base+0 and bits 0-3 of base+1 read the latched
// result, bits 5-7 of base+1 the three digital inputs; base+2 reads 0xFF, as
// does every port where the card does not answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace adc8::sim {

// What the card's inputs see.
class InputSignals {
 public:
  virtual ~InputSignals() = default;
  // The count (0-4095) of input 0-7, or 8 for the reference-junction sensor.
  virtual int count(int input, std::uint64_t now_us) = 0;
  // Bit 0 is digital input 1, bit 1 input 2, bit 2 input 3.
  virtual int digital_inputs(std::uint64_t now_us) = 0;
};

// Constant inputs, all 0 until set.
class FixedSignals final : public InputSignals {
 public:
  void set_count(int input, int count) { counts_.at(static_cast<std::size_t>(input)) = count; }
  void set_digital_inputs(int bits) { digital_ = bits & 7; }
  int count(int input, std::uint64_t) override { return counts_.at(static_cast<std::size_t>(input)); }
  int digital_inputs(std::uint64_t) override { return digital_; }

 private:
  std::vector<int> counts_ = std::vector<int>(9, 0);
  int digital_ = 0;
};

class SimulatedCard final : public PortBus {
 public:
  static constexpr std::uint16_t default_base = 0x100;
  static constexpr std::uint64_t default_conversion_us = 25;

  SimulatedCard(Clock& clock, InputSignals& signals, std::uint16_t base = default_base);

  void set_conversion_us(std::uint64_t us) { conversion_us_ = us; }
  // A dead converter: the ready bit never comes.
  void set_stuck(bool stuck) { stuck_ = stuck; }

  // The digital output bits as last written (bit 5 output 1, bit 4 output 2),
  // and the input last selected; for tests.
  int output_bits() const { return output_bits_; }
  int selected_input() const { return selected_; }

  std::uint8_t inb(std::uint16_t port) override;
  std::uint16_t inw(std::uint16_t port) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

 private:
  void write_register(std::uint16_t port, std::uint8_t value);
  std::uint8_t read_register(std::uint16_t port);
  void finish_conversion();

  Clock& clock_;
  InputSignals& signals_;
  std::uint16_t base_;
  std::uint64_t conversion_us_ = default_conversion_us;
  bool stuck_ = false;
  int selected_ = 0;
  int output_bits_ = 0x30;  // the card's own state before the first write
  int result_ = 0;
  bool converting_ = false;
  bool ready_ = false;
  std::uint64_t conversion_start_us_ = 0;
};

// One port access as a trace shows it.
struct PortAccess {
  enum class Kind { inb, inw, outb, outw };
  std::uint64_t time_us;  // since the trace began
  Kind kind;
  std::uint16_t port;
  std::uint16_t value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// "20314 outw 0x100 0x0037": microseconds, access, port, value.
std::string trace_line(const PortAccess& access);

// Passes every access on to `inner` and reports it to `sink`.
class TracedPortBus final : public PortBus {
 public:
  TracedPortBus(PortBus& inner, Clock& clock, std::function<void(const PortAccess&)> sink);

  std::uint8_t inb(std::uint16_t port) override;
  std::uint16_t inw(std::uint16_t port) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

 private:
  void report(PortAccess::Kind kind, std::uint16_t port, std::uint16_t value);

  PortBus& inner_;
  Clock& clock_;
  std::function<void(const PortAccess&)> sink_;
  std::uint64_t start_us_;
};

}  // namespace adc8::sim
