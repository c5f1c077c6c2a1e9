// The PC's I/O port bus: byte and 16-bit word reads and writes at a 16-bit
// port number. A word access moves the low byte at `port` and the high byte
// at `port + 1`, as one access.
#pragma once

#include <cstdint>

namespace adc8 {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual std::uint8_t inb(std::uint16_t port) = 0;
  virtual std::uint16_t inw(std::uint16_t port) = 0;
  virtual void outb(std::uint16_t port, std::uint8_t value) = 0;
  virtual void outw(std::uint16_t port, std::uint16_t value) = 0;
};

}  // namespace adc8
