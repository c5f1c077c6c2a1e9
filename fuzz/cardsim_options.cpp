// cardsim's command line: any arguments (the input split at zero bytes) give
// either settings within their ranges or one line of error starting
// "cardsim: ".
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "launchers/cardsim/cardsim_options.h"

using adc8::fuzz::check;
using namespace adc8::sim;

// Takes the input apart, parses it against a fixed list of programs and checks whichever result
// comes back; ranges are checked only when there is neither an error nor a request for help or
// version.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the list is built on the first call and kept for the many that follow.
  static const std::vector<std::string> programs = {"rtdtemp", "voltdio", "tcmeter", "voltmtr", "mvmeter"};
  std::vector<std::string> args;
  std::string_view rest = adc8::fuzz::text_of(data, size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    // The last argument may lack a zero byte after it; the rest is then set empty, which ends the
    // loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const CommandLine line = parse_command_line(args, programs);
  if (!line.error.empty()) {
    check(line.error.rfind("cardsim: ", 0) == 0, "an error that does not begin with cardsim:", line.error);
    // A line feed inside an argument may reappear in the error that repeats it, so such input is
    // exempt from the one-line rule.
    const bool typed_line_end = std::any_of(args.begin(), args.end(),
                                            [](const std::string& a) { return a.find('\n') != std::string::npos; });
    check(typed_line_end || line.error.find('\n') == std::string::npos, "an error of more than one line", line.error);
    return 0;
  }
  if (line.help || line.version) return 0;
  const CardsimOptions& o = line.options;
  check(std::find(programs.begin(), programs.end(), o.program) != programs.end(), "an unknown program taken");
  check(o.conversion_us <= max_conversion_us, "a conversion time out of range taken");
  // A count that was not given passes; one that was given must lie in 0 to 4095, both ends
  // included.
  for (const auto& count : o.inputs.counts) check(!count || (*count >= 0 && *count <= 4095), "a count out of range");
  check(!o.inputs.digital_inputs || (*o.inputs.digital_inputs >= 0 && *o.inputs.digital_inputs <= 7),
        "digital inputs out of range");
  return 0;
}
