// voltmtr.dat through voltmtr's own loader and saver: any bytes either load
// or end the program with its failure report; what loads is stored and
// loaded again to the same numbers and spare lines, and a second store writes
// the same bytes.
#include "fuzz/fuzz_pc.h"
#include "voltmtr/voltmtr.h"

namespace {

using adc8::fuzz::check;
using adc8::fuzz::check_same_numbers;
using adc8::voltmtr::file_name;
using adc8::voltmtr::Voltmtr;

using Loaded = adc8::fuzz::LoadedProgram<Voltmtr>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loaded first(file_name, adc8::fuzz::text_of(data, size));
  if (!first.loaded) return 0;
  const std::string stored = first.store();
  Loaded second(file_name, stored);
  check(second.loaded, "the stored file does not load", stored);
  const Voltmtr& a = first.program;
  const Voltmtr& b = second.program;
  check_same_numbers(a.zero_volts, b.zero_volts, "a zero-point voltage changed");
  check_same_numbers(a.full_volts, b.full_volts, "a full-scale voltage changed");
  check_same_numbers(a.zero_count, b.zero_count, "a zero-point count changed");
  check_same_numbers(a.full_count, b.full_count, "a full-scale count changed");
  check_same_numbers(a.gain, b.gain, "a gain changed");
  check_same_numbers(a.offset, b.offset, "an offset changed");
  check(a.spare == b.spare, "a spare line changed");
  check(second.store() == stored, "a second store wrote other bytes", stored);
  return 0;
}
