// adc8log's command line: any arguments (the input split at zero bytes) give
// either options within their ranges or one line of error starting
// "adc8log: ".
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "tools/adc8log/options.h"

using adc8::fuzz::check;
using namespace adc8::recorder;

// Works through the possible results in order: an error has only its form checked, help and
// version end the run before any range is looked at, and only then must the options hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest = adc8::fuzz::text_of(data, size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    // Two zero bytes in a row give an empty argument, but one at the very end adds none: "a", 0,
    // 0, "b", 0 becomes "a", "" and "b".
    args.emplace_back(rest.substr(0, end));
    // Without the test for npos, npos + 1 would wrap to 0 and the same rest would come round for
    // ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) {
    check(parsed.error.rfind("adc8log: ", 0) == 0, "an error that does not begin with adc8log:", parsed.error);
    // An error may repeat an argument together with a line feed typed in it, so a second line
    // counts as a failure only when no argument holds one.
    const bool typed_line_end = std::any_of(args.begin(), args.end(),
                                            [](const std::string& a) { return a.find('\n') != std::string::npos; });
    check(typed_line_end || parsed.error.find('\n') == std::string::npos, "an error of more than one line",
          parsed.error);
    return 0;
  }
  if (parsed.help || parsed.version) return 0;
  const Options& o = parsed.options;
  const auto& names = program_names();
  check(std::find(names.begin(), names.end(), o.program) != names.end(), "an unknown program taken");
  check(!o.channels.empty() && o.channels.size() <= 8, "no channels, or more than eight");
  for (std::size_t i = 0; i < o.channels.size(); ++i) {
    check(o.channels[i] >= 0 && o.channels[i] <= 7, "a channel out of range");
    // The count includes the channel itself, so 1 means that it has no duplicate.
    check(std::count(o.channels.begin(), o.channels.end(), o.channels[i]) == 1, "a channel twice");
  }
  check(o.interval.count() >= 0, "a negative interval");
  check(!o.duration || o.duration->count() > 0, "a duration of 0 or less");
  check(!o.count || *o.count > 0, "a count of 0");
  check(!o.output || !o.output->empty(), "an empty output name");
  check(o.program == "tcmeter" || (o.compensation && !o.thermovoltages), "a tcmeter option for another program");
  return 0;
}
