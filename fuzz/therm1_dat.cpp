// THERM1.DAT through tcmeter's own loader and saver: any bytes either load or
// end the program with its failure report; what loads is stored and loaded
// again to the same numbers and texts, and a second store writes the same
// bytes.
#include "fuzz/fuzz_pc.h"
#include "tcmeter/tcmeter.h"

namespace {

using adc8::fuzz::check;
using adc8::fuzz::check_same_numbers;
using adc8::tcmeter::Tcmeter;
using adc8::tcmeter::file_name;

using Loaded = adc8::fuzz::LoadedProgram<Tcmeter>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loaded first(file_name, adc8::fuzz::text_of(data, size));
  if (!first.loaded) return 0;
  const std::string stored = first.store();
  Loaded second(file_name, stored);
  check(second.loaded, "the stored file does not load", stored);
  const Tcmeter& a = first.program;
  const Tcmeter& b = second.program;
  check_same_numbers(a.zero_mv, b.zero_mv, "a zero-point voltage changed");
  check_same_numbers(a.full_mv, b.full_mv, "an end-point voltage changed");
  check_same_numbers(a.zero_count, b.zero_count, "a zero-point count changed");
  check_same_numbers(a.full_count, b.full_count, "an end-point count changed");
  check_same_numbers(a.gain, b.gain, "a gain changed");
  check_same_numbers(a.offset, b.offset, "an offset changed");
  check(a.gain_text == b.gain_text && a.offset_text == b.offset_text && a.type_code == b.type_code,
        "a line kept as text changed");
  check(second.store() == stored, "a second store wrote other bytes", stored);
  return 0;
}
