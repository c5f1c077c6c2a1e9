// The real I/O ports of an x86 PC, reached with the processor's in and out
// instructions once the kernel has granted access to the card's ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/port_bus.h"

namespace adc8 {

// How the kernel's permission is asked for; a seam for the refusal path.
struct PortPermission {
  virtual ~PortPermission() = default;
  // 0 on success, else -1 with errno set, as the system calls do.
  virtual int ioperm(unsigned long first, unsigned long count, int on) = 0;
  virtual int iopl(int level) = 0;
};

// The kernel's own ioperm and iopl.
PortPermission& kernel_port_permission();

class X86PortBus final : public PortBus {
 public:
  // Access to ports `first` to `first + count - 1`: ioperm for that block,
  // else iopl. On refusal gives nothing and says why in `error`.
  static std::unique_ptr<X86PortBus> acquire(std::uint16_t first, unsigned count, std::string& error,
                                             PortPermission& permission = kernel_port_permission());

  std::uint8_t inb(std::uint16_t port) override;
  std::uint16_t inw(std::uint16_t port) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

 private:
  X86PortBus() = default;
};

}  // namespace adc8
