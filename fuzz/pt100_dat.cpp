// PT100.DAT through rtdtemp's own loader and saver: any bytes either load or
// are refused with the read-error screen; what loads is stored and loaded
// again to the same values, to the file's seven significant digits, and a
// second store writes the same bytes.
#include <cmath>

#include "fuzz/fuzz_pc.h"
#include "rtdtemp/rtdtemp.h"

namespace {

using adc8::fuzz::check;
using adc8::fuzz::FuzzPc;
using adc8::rtdtemp::Data;
using adc8::rtdtemp::Rtdtemp;

constexpr const char* file_name = "PT100.DAT";

bool load(std::string_view bytes, Data& date) {
  FuzzPc pc(file_name, bytes);
  Rtdtemp program(pc.pc);
  const bool loaded = program.read_datefile() == 0;
  date = program.date;
  return loaded;
}

std::string store(const Data& date) {
  FuzzPc pc(file_name, "");
  Rtdtemp program(pc.pc);
  program.date = date;
  check(program.write_datefile() == 0, "the store failed");
  return pc.files.files.at(file_name);
}

// The value written with seven significant digits and read back.
bool same_to_seven_digits(float first, float second) {
  if (!std::isfinite(first) || !std::isfinite(second)) return false;
  return std::fabs(double{first} - double{second}) <= 1e-6 * std::fabs(double{first});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Data first;
  if (!load(adc8::fuzz::text_of(data, size), first)) return 0;
  const std::string stored = store(first);
  Data second;
  check(load(stored, second), "the stored file does not load", stored);
  for (int i = 0; i < adc8::rtdtemp::channels; ++i) {
    check(same_to_seven_digits(first.s[i], second.s[i]), "a gain changed on the way through the file",
          adc8::fuzz::exact_text(first.s[i]) + " became " + adc8::fuzz::exact_text(second.s[i]));
    check(same_to_seven_digits(first.n[i], second.n[i]), "an offset changed on the way through the file",
          adc8::fuzz::exact_text(first.n[i]) + " became " + adc8::fuzz::exact_text(second.n[i]));
  }
  check(store(second) == stored, "a second store wrote other bytes", stored);
  return 0;
}
