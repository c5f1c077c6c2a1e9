// An application outside the set: loads libhwport.so and makes one call of
// each of its four exports, printing what each returned. The emulator's log
// shows the port access each call made. Without permission the calls return
// the same, having touched no port.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "hwport.h"

namespace {

using ReadPort = decltype(&ReadBytePort);
using WritePort = decltype(&WriteBytePort);

int failures = 0;

void check(const char* call, std::uint32_t result, std::uint32_t expected) {
  result &= 0xFFFF;
  bool ok = result == expected;
  if (!ok) ++failures;
  std::printf("hwport: %s = 0x%04x%s\n", call, result, ok ? "" : " (wrong)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hwport_client LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "hwport: %s\n", dlerror());
    return 2;
  }
  auto read_byte = reinterpret_cast<ReadPort>(dlsym(library, "ReadBytePort"));
  auto read_word = reinterpret_cast<ReadPort>(dlsym(library, "ReadWordPort"));
  auto write_byte = reinterpret_cast<WritePort>(dlsym(library, "WriteBytePort"));
  auto write_word = reinterpret_cast<WritePort>(dlsym(library, "WriteWordPort"));
  if (!read_byte || !read_word || !write_byte || !write_word) {
    std::fprintf(stderr, "hwport: an export is missing\n");
    return 2;
  }
  // Nothing answers at the card's ports in the emulated PC: they read all
  // ones, as refused reads do. Port numbers above 0xFFFF wrap to the card's
  // ports.
  check("ReadBytePort(0x10101)", read_byte(0x10101), 0x00FF);
  check("ReadWordPort(0x100)", read_word(0x100), 0xFFFF);
  check("WriteBytePort(0x10100, 0x1234)", write_byte(0x10100, 0x1234), 0x1234);
  check("WriteWordPort(0x20100, 0x1abcd)", write_word(0x20100, 0x1ABCD), 0xABCD);
  dlclose(library);
  return failures == 0 ? 0 : 1;
}
