// VOLTDIO.DAT through voltdio's own loader and saver: a file shorter than the
// record, or one whose record holds a value that is not a finite number, is
// refused; any other loads, and storing it gives back the record's 192 bytes
// exactly, every single bit for bit.
#include <cmath>

#include "fuzz/fuzz_pc.h"
#include "voltdio/voltdio.h"

namespace {

using adc8::fuzz::check;
using adc8::fuzz::FuzzPc;
using adc8::voltdio::Voltdio;

constexpr const char* file_name = "VOLTDIO.DAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = adc8::fuzz::text_of(data, size);
  FuzzPc pc(file_name, bytes);
  Voltdio program(pc.pc);
  const bool loaded = program.read_datefile() == 0;
  const bool finite = size < adc8::voltdio::record_size || [&] {
    const adc8::voltdio::Data date = adc8::voltdio::decode_record(bytes);
    for (const auto* member : {&date.y1, &date.y2, &date.x1, &date.x2, &date.s, &date.n})
      for (float value : *member)
        if (!std::isfinite(value)) return false;
    return true;
  }();
  check(loaded == (size >= adc8::voltdio::record_size && finite),
        "a file was refused or taken against its length and values");
  if (!loaded) return 0;
  check(program.write_datefile() == 0, "the store failed");
  const std::string stored = pc.files.files.at(file_name);
  check(stored == bytes.substr(0, adc8::voltdio::record_size), "the stored record differs from the loaded one");

  FuzzPc again(file_name, stored);
  Voltdio reloaded(again.pc);
  check(reloaded.read_datefile() == 0, "the stored file does not load");
  check(adc8::voltdio::encode_record(reloaded.date) == stored, "the stored file loads to other values");
  return 0;
}
