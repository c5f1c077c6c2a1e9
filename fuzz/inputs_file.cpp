// cardsim's inputs file: any text gives either settings within their ranges
// or one line "line L: ..." with the settings left as they were.
#include "fuzz/fuzz_pc.h"
#include "sim/input_signals.h"

using adc8::fuzz::check;
using adc8::sim::InputSettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputSettings settings;
  settings.counts[3] = 1234;  // a good setting that a bad file must leave alone
  const InputSettings before = settings;
  const std::string error = adc8::sim::parse_inputs_text(adc8::fuzz::text_of(data, size), settings);
  if (!error.empty()) {
    check(error.rfind("line ", 0) == 0, "an error that does not name its line", error);
    check(error.find('\n') == std::string::npos, "an error of more than one line", error);
    check(settings == before, "a bad file changed the settings");
    return 0;
  }
  for (const auto& count : settings.counts) check(!count || (*count >= 0 && *count <= 4095), "a count out of range");
  check(!settings.digital_inputs || (*settings.digital_inputs >= 0 && *settings.digital_inputs <= 7),
        "digital inputs out of range");
  return 0;
}
