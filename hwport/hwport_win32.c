/*
 * hwport.dll for 32-bit Windows: each export is one in or out instruction
 * between taking its arguments from the stack and returning with the
 * __stdcall pop. Built without a C runtime and without an entry point, so
 * the DLL imports nothing and runs no code when it is loaded or unloaded.
 * Port access itself is granted (or trapped) by Windows, not by the DLL.
 */
#include "hwport.h"

uint16_t HWPORT_CALL ReadBytePort(uint32_t port) {
  uint8_t value;
  __asm__ volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
  return value; /* zero-extended: the high byte of the result is 0 */
}

uint16_t HWPORT_CALL ReadWordPort(uint32_t port) {
  uint16_t value;
  __asm__ volatile("inw %w1, %w0" : "=a"(value) : "d"(port));
  return value;
}

uint16_t HWPORT_CALL WriteBytePort(uint32_t port, uint32_t value) {
  __asm__ volatile("outb %b0, %w1" : : "a"(value), "d"(port));
  return (uint16_t)value;
}

uint16_t HWPORT_CALL WriteWordPort(uint32_t port, uint32_t value) {
  __asm__ volatile("outw %w0, %w1" : : "a"(value), "d"(port));
  return (uint16_t)value;
}
