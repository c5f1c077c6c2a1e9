/*
 * hwport - byte and word access to the I/O ports of a PC.
 *
 * Four functions, each one single port access and nothing more: no range
 * check, no waiting, no locking. Every argument is one 32-bit value of which
 * only the low 16 bits count, so port numbers and values are taken modulo
 * 65536 (port 0x10100 is port 0x100). Every result is a 16-bit value.
 *
 *   ReadBytePort(port)         one 8-bit input; the byte, 0 to 255
 *   ReadWordPort(port)         one 16-bit input (low byte from port, high
 *                              byte from port + 1); the word
 *   WriteBytePort(port, value) one 8-bit output of the low byte of value;
 *                              returns value as passed, all 16 bits
 *                              (value 0x1234 writes 0x34, returns 0x1234)
 *   WriteWordPort(port, value) one 16-bit output of value; returns value
 *
 * The 32-bit Windows form, hwport.dll, exports the same four names with the
 * ordinals 1 to 4 in this order, in the __stdcall convention.
 *
 * Port permission (Linux)
 * -----------------------
 * A user program may touch only the ports the kernel has opened for it; an
 * in or out instruction on any other port kills the program with SIGSEGV.
 * The library therefore never executes one without permission. On the first
 * access to a port it asks the kernel for that port (ioperm) and, if that is
 * refused, for all ports (iopl level 3), and remembers the answer. The kernel
 * grants this permission to one thread at a time, so the question is asked
 * once in each thread that calls the library; threads started after the
 * permission was granted inherit it from their creator. Without permission
 * (no CAP_SYS_RAWIO, a kernel built without port access, a locked-down
 * kernel) every call still returns:
 *
 *   ReadBytePort   0xFF    what the bus returns with nothing on it
 *   ReadWordPort   0xFFFF
 *   WriteBytePort  the value as passed; nothing is written
 *   WriteWordPort  the value as passed; nothing is written
 *
 * A word access at port 0xFFFF would reach one port beyond the last one,
 * which no kernel permission covers; it is always treated as refused.
 *
 * The calls are safe from any number of threads. A sequence of accesses that
 * must not be interleaved with another thread's is for the caller to guard.
 */
#ifndef HWPORT_H
#define HWPORT_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HWPORT_CALL __stdcall
#else
#define HWPORT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

uint16_t HWPORT_CALL ReadBytePort(uint32_t port);
uint16_t HWPORT_CALL ReadWordPort(uint32_t port);
uint16_t HWPORT_CALL WriteBytePort(uint32_t port, uint32_t value);
uint16_t HWPORT_CALL WriteWordPort(uint32_t port, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
