// MVMETER.DAT through mvmeter's own loader and saver: a file shorter than
// 336 bytes ends the program with its I/O error; any other loads, is stored
// and loads again to the same values and spare bytes, and a second store
// writes the same bytes.
#include "fuzz/fuzz_pc.h"
#include "mvmeter/mvmeter.h"

namespace {

using adc8::fuzz::check;
using adc8::fuzz::check_same_numbers;
using adc8::mvmeter::Mvmeter;

using Loaded = adc8::fuzz::LoadedProgram<Mvmeter>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loaded first(Mvmeter::file_name, adc8::fuzz::text_of(data, size));
  check(first.loaded == (size >= Mvmeter::file_size), "a file was refused or taken against its length");
  if (!first.loaded) return 0;
  const std::string stored = first.store();
  Loaded second(Mvmeter::file_name, stored);
  check(second.loaded, "the stored file does not load");
  const Mvmeter& a = first.program;
  const Mvmeter& b = second.program;
  check_same_numbers(a.zero_mv, b.zero_mv, "a zero-point voltage changed");
  check_same_numbers(a.full_mv, b.full_mv, "a full-scale voltage changed");
  check_same_numbers(a.zero_count, b.zero_count, "a zero-point count changed");
  check_same_numbers(a.full_count, b.full_count, "a full-scale count changed");
  check_same_numbers(a.gain, b.gain, "a gain changed");
  check_same_numbers(a.offset, b.offset, "an offset changed");
  check(a.spare == b.spare, "a spare value changed");
  check(second.store() == stored, "a second store wrote other bytes");
  return 0;
}
