/*
 * Turns a list of words into flags, options joined with their values, plain arguments and errors,
 * one item per call. The position and the end of options are remembered between calls, so a caller
 * repeats until nothing comes back.
 */
#include "platform/command_line.h"

#include <algorithm>

namespace adc8 {

namespace {

using Kind = CommandLineItem::Kind;

// Index 0 here is a filler and does not tell which word was wrong.
CommandLineItem error(std::string what) { return CommandLineItem{Kind::error, {}, std::move(what), 0}; }

CommandLineItem unknown_option(const std::string& arg) {
  return error("unknown option '" + arg + "' (see --help)");
}

// The entry of `names` that is `name`, or an empty view.
std::string_view known(const std::vector<std::string_view>& names, std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? std::string_view() : *found;
}

}  // namespace

std::optional<CommandLineItem> LongOptionScanner::next() {
  while (next_ < args_.size()) {
    const std::size_t index = next_++;
    const std::string& arg = args_[index];
    // A lone "-" and an empty word are too short to be options and count as arguments.
    if (options_ended_ || arg.size() < 2 || arg[0] != '-') return CommandLineItem{Kind::argument, {}, {}, index};
    if (arg == "--") {
      options_ended_ = true;
      continue;
    }
    if (arg == "-h") return CommandLineItem{Kind::flag, "help", {}, index};
    if (arg[1] != '-') return unknown_option(arg);
    const std::string_view body = std::string_view(arg).substr(2);
    // Only the first '=' splits: "--name=a=b" gives the value "a=b". Without one, eq is npos and
    // the name is the whole body.
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    if (const std::string_view flag = known(options_.flags, name); !flag.empty()) {
      if (eq != std::string_view::npos) return error("--" + std::string(name) + " takes no value");
      return CommandLineItem{Kind::flag, flag, {}, index};
    }
    for (const auto& [refused, reason] : options_.refused)
      if (refused == name) return error(std::string(reason));
    const std::string_view option = known(options_.with_value, name);
    if (option.empty()) return unknown_option(arg);
    std::string value;
    // "--name=" gives an empty value, while the separate form takes the next word whatever it is,
    // even "--".
    if (eq != std::string_view::npos) value = body.substr(eq + 1);
    else if (next_ < args_.size()) value = args_[next_++];
    else return error("--" + std::string(name) + " needs a value");
    return CommandLineItem{Kind::option, option, std::move(value), index};
  }
  return std::nullopt;
}

}  // namespace adc8
