/*
 * hwport.dll rebuilt with one deliberate defect, chosen by a macro, so that
 * the binary check can be shown to reject it. Without any macro this is a
 * correct build, which the check must accept.
 *
 *   CDECL               the C calling convention: plain ret, caller pops
 *   NO_ZERO_EXTENSION   ReadBytePort leaves the high byte of ax as it was
 *   VALUE_FIRST         the write functions take (value, port)
 */
#include <stdint.h>

#ifdef CDECL
#define CALL
#else
#define CALL __attribute__((stdcall))
#endif

uint16_t CALL ReadBytePort(uint32_t port) {
#ifdef NO_ZERO_EXTENSION
  uint32_t value;
  __asm__ volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
#else
  uint8_t value;
  __asm__ volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
#endif
  return value;
}

uint16_t CALL ReadWordPort(uint32_t port) {
  uint16_t value;
  __asm__ volatile("inw %w1, %w0" : "=a"(value) : "d"(port));
  return value;
}

#ifdef VALUE_FIRST
#define WRITE_ARGS uint32_t value, uint32_t port
#else
#define WRITE_ARGS uint32_t port, uint32_t value
#endif

uint16_t CALL WriteBytePort(WRITE_ARGS) {
  __asm__ volatile("outb %b0, %w1" : : "a"(value), "d"(port));
  return (uint16_t)value;
}

uint16_t CALL WriteWordPort(WRITE_ARGS) {
  __asm__ volatile("outw %w0, %w1" : : "a"(value), "d"(port));
  return (uint16_t)value;
}
