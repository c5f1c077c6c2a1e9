/*
 * hwport for Linux: the four port functions behind the kernel's port
 * permission. Only the four functions are exported; everything else here is
 * hidden. There are no constructors or destructors: loading and unloading
 * run none of this code, and the first call may come right after loading.
 */
#include "hwport.h"

#define HWPORT_EXPORT __attribute__((visibility("default")))

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define HWPORT_HAVE_PORT_IO 1
#else
#define HWPORT_HAVE_PORT_IO 0
#endif

#if HWPORT_HAVE_PORT_IO

/*
 * The kernel keeps port permission per thread (the I/O bitmap and the I/O
 * privilege level belong to the task), so what a thread learned is kept in
 * thread-local storage: no other thread reads or writes it, and no lock is
 * needed. A thread starts knowing nothing and asks again, which is also
 * right for threads that inherited a permission: asking for an open port
 * succeeds at once.
 */
enum thread_permission {
  PERMISSION_PER_PORT = 0, /* ask ioperm per port, remember in the bitmap */
  PERMISSION_ALL_PORTS,    /* iopl(3) was granted: every port is open */
  PERMISSION_REFUSED,      /* the kernel refused both: no port ever */
};

static _Thread_local unsigned char thread_permission;
static _Thread_local uint64_t thread_open_ports[65536 / 64];

static int port_is_open(unsigned port) {
  return (thread_open_ports[port / 64] >> (port % 64)) & 1u;
}

static void remember_open(unsigned port) {
  thread_open_ports[port / 64] |= (uint64_t)1 << (port % 64);
}

/*
 * May this thread access `width` ports from `port` on? Asks the kernel the
 * first time. ioperm fails only for want of CAP_SYS_RAWIO, a kernel without
 * port access or lockdown (all of which refuse iopl as well), or for want of
 * memory, which iopl does not need; so after both are refused no port will
 * be opened and the thread stops asking.
 */
static int may_access(uint16_t port, unsigned width) {
  if ((unsigned)port + width > 65536u) return 0;
  switch (thread_permission) {
    case PERMISSION_ALL_PORTS:
      return 1;
    case PERMISSION_REFUSED:
      return 0;
    default:
      break;
  }
  if (port_is_open(port) && (width == 1 || port_is_open(port + 1u))) return 1;
  if (ioperm(port, width, 1) == 0) {
    for (unsigned i = 0; i < width; ++i) remember_open(port + i);
    return 1;
  }
  if (iopl(3) == 0) {
    thread_permission = PERMISSION_ALL_PORTS;
    return 1;
  }
  thread_permission = PERMISSION_REFUSED;
  return 0;
}

static inline uint8_t in8(uint16_t port) {
  uint8_t value;
  __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

static inline uint16_t in16(uint16_t port) {
  uint16_t value;
  __asm__ volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
  return value;
}

static inline void out8(uint16_t port, uint8_t value) {
  __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

static inline void out16(uint16_t port, uint16_t value) {
  __asm__ volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

#else /* no port instructions on this processor: every access is refused */

static int may_access(uint16_t port, unsigned width) {
  (void)port, (void)width;
  return 0;
}
static inline uint8_t in8(uint16_t port) { return (void)port, 0xFF; }
static inline uint16_t in16(uint16_t port) { return (void)port, 0xFFFF; }
static inline void out8(uint16_t port, uint8_t value) { (void)port, (void)value; }
static inline void out16(uint16_t port, uint16_t value) { (void)port, (void)value; }

#endif

/* A refused read returns all ones, what an empty bus returns. */

HWPORT_EXPORT uint16_t ReadBytePort(uint32_t port) {
  uint16_t p = (uint16_t)port;
  return may_access(p, 1) ? in8(p) : 0xFF;
}

HWPORT_EXPORT uint16_t ReadWordPort(uint32_t port) {
  uint16_t p = (uint16_t)port;
  return may_access(p, 2) ? in16(p) : 0xFFFF;
}

HWPORT_EXPORT uint16_t WriteBytePort(uint32_t port, uint32_t value) {
  uint16_t p = (uint16_t)port;
  if (may_access(p, 1)) out8(p, (uint8_t)value);
  return (uint16_t)value;
}

HWPORT_EXPORT uint16_t WriteWordPort(uint32_t port, uint32_t value) {
  uint16_t p = (uint16_t)port;
  if (may_access(p, 2)) out16(p, (uint16_t)value);
  return (uint16_t)value;
}
