/* A small C client built against an installed copy of hwport with
 * pkg-config. Where port access is refused it checks the documented
 * results; where this process could gain access, the calls would reach real
 * hardware, so it skips (exit status 77). */
#include <hwport.h>
#include <stdio.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
static int may_access_ports(void) {
  if (ioperm(0x100, 2, 1) == 0) return ioperm(0x100, 2, 0), 1;
  if (iopl(3) == 0) return iopl(0), 1;
  return 0;
}
#else
static int may_access_ports(void) { return 0; }
#endif

static int failures;

static void expect(const char* what, unsigned got, unsigned wanted) {
  if (got != wanted) {
    printf("FAIL %s: 0x%X, expected 0x%X\n", what, got, wanted);
    ++failures;
  }
}

int main(void) {
  if (may_access_ports()) {
    puts("skipped: this process may access I/O ports, the calls would reach real hardware");
    return 77;
  }
  expect("ReadBytePort(0x100)", ReadBytePort(0x100), 0xFF);
  expect("ReadWordPort(0x10100)", ReadWordPort(0x10100), 0xFFFF);
  expect("WriteBytePort(0x100, 0x1234)", WriteBytePort(0x100, 0x1234), 0x1234);
  expect("WriteWordPort(0x100, 0xBEEF)", WriteWordPort(0x100, 0xBEEF), 0xBEEF);
  printf("%d passed, %d failed\n", 4 - failures, failures);
  return failures ? 1 : 0;
}
