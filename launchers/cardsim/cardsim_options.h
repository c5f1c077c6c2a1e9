// cardsim's command line: `cardsim [OPTIONS] PROGRAM`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/conversion.h"
#include "sim/input_signals.h"
#include "sim/simulated_card.h"

namespace adc8::sim {

// The programs give up on a conversion whose ready bit has not come within
// the card layer's bounded wait: a longer conversion time would only make
// every reading fail.
inline constexpr std::uint64_t max_conversion_us = card::ready_timeout_us - 1;

struct CardsimOptions {
  InputSettings inputs;  // --input and --digital-inputs
  std::optional<std::string> inputs_file;
  std::uint64_t conversion_us = SimulatedCard::default_conversion_us;
  bool stuck = false;
  std::optional<std::string> trace_file;
  std::optional<std::string> stats_file;
  std::uint64_t seed = 1;
  std::string program;
  // Everything after a program that takes arguments.
  std::vector<std::string> program_arguments;

  // No input named anywhere: the card shows the lively default.
  bool lively() const { return inputs.empty() && !inputs_file; }
  friend bool operator==(const CardsimOptions&, const CardsimOptions&) = default;
};

struct CommandLine {
  CardsimOptions options;
  bool help = false;
  bool version = false;
  std::string error;  // one line starting "cardsim: "; "" when the line is good
};

// `args` without the program's own name; `programs` the names cardsim knows,
// of which `with_arguments` take the rest of the line after their name.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& programs,
                               const std::vector<std::string>& with_arguments = {});

std::string help_text(const std::vector<std::string>& programs);
// "cardsim (adc8) 1.0.0" and a line end.
std::string version_text();

}  // namespace adc8::sim
