#include "platform/x86/x86_port_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ADC8_HAVE_PORT_IO 1
#else
#define ADC8_HAVE_PORT_IO 0
#endif

namespace adc8 {

namespace {

struct KernelPortPermission final : PortPermission {
  int ioperm(unsigned long first, unsigned long count, int on) override {
#if ADC8_HAVE_PORT_IO
    return ::ioperm(first, count, on);
#else
    (void)first, (void)count, (void)on;
    // ENOSYS leads acquire to the message about a kernel without port access.
    errno = ENOSYS;
    return -1;
#endif
  }
  int iopl(int level) override {
#if ADC8_HAVE_PORT_IO
    return ::iopl(level);
#else
    (void)level;
    errno = ENOSYS;
    return -1;
#endif
  }
};

}  // namespace

PortPermission& kernel_port_permission() {
  static KernelPortPermission permission;
  return permission;
}

std::unique_ptr<X86PortBus> X86PortBus::acquire(std::uint16_t first, unsigned count, std::string& error,
                                                PortPermission& permission) {
  // The constructor is private, so std::make_unique could not call it.
  if (permission.ioperm(first, count, 1) == 0) return std::unique_ptr<X86PortBus>(new X86PortBus);
  // Saved at once, because the iopl call below may overwrite errno and the message reports both
  // reasons.
  int ioperm_errno = errno;
  if (permission.iopl(3) == 0) return std::unique_ptr<X86PortBus>(new X86PortBus);
  int iopl_errno = errno;
  char range[32];
  // The range is shown inclusive: first 0x300 with count 16 gives 0x300-0x30f.
  std::snprintf(range, sizeof range, "0x%03x-0x%03x", first, first + count - 1);
  error = std::string("no access to the I/O ports ") + range + ": ioperm: " + std::strerror(ioperm_errno) +
          ", iopl: " + std::strerror(iopl_errno);
  if (ioperm_errno == ENOSYS || iopl_errno == ENOSYS)
    error += "; this kernel offers no port access: run it on one built with CONFIG_X86_IOPL_IOPERM, as root or with CAP_SYS_RAWIO";
  else
    error += "; run it as root or give it CAP_SYS_RAWIO (setcap cap_sys_rawio+ep)";
  return nullptr;
}

#if ADC8_HAVE_PORT_IO
std::uint8_t X86PortBus::inb(std::uint16_t port) { return ::inb(port); }
std::uint16_t X86PortBus::inw(std::uint16_t port) { return ::inw(port); }
// The system's outb and outw take the value before the port, the reverse of these methods.
void X86PortBus::outb(std::uint16_t port, std::uint8_t value) { ::outb(value, port); }
void X86PortBus::outw(std::uint16_t port, std::uint16_t value) { ::outw(value, port); }
#else
std::uint8_t X86PortBus::inb(std::uint16_t) { return 0xFF; }
std::uint16_t X86PortBus::inw(std::uint16_t) { return 0xFFFF; }
void X86PortBus::outb(std::uint16_t, std::uint8_t) {}
void X86PortBus::outw(std::uint16_t, std::uint16_t) {}
#endif

}  // namespace adc8
