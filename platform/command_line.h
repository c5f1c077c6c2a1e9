// The long options of a tool's command line, read as GNU tools read them:
// "--" ends the options, "-h" is --help, an option takes its value as
// "--name VALUE" or "--name=VALUE". The tool says which names it knows and
// does the rest (what a value means, what its other arguments are).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace adc8 {

struct LongOptions {
  std::vector<std::string_view> flags;       // take no value
  std::vector<std::string_view> with_value;  // take one value
  // Names refused with a reason of their own in place of "unknown option".
  std::vector<std::pair<std::string_view, std::string_view>> refused;
};

struct CommandLineItem {
  enum class Kind { flag, option, argument, error };
  Kind kind = Kind::argument;
  std::string_view name;  // flag, option: without "--"; -h is the flag "help"
  std::string value;      // option: its value; error: what is wrong, without the tool's name
  std::size_t index = 0;  // where in `args` it stands (an option: its name)
};

class LongOptionScanner {
 public:
  // `args` without the tool's own name; both must outlive the scanner.
  LongOptionScanner(const std::vector<std::string>& args, const LongOptions& options)
      : args_(args), options_(options) {}

  // The next flag, option with its value, other argument or error; nothing
  // after the last argument.
  std::optional<CommandLineItem> next();

 private:
  const std::vector<std::string>& args_;
  const LongOptions& options_;
  std::size_t next_ = 0;
  bool options_ended_ = false;
};

}  // namespace adc8
