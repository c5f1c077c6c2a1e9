// cardsim's command line: `cardsim [OPTIONS] PROGRAM`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/input_signals.h"
#include "sim/simulated_card.h"

namespace adc8::sim {

inline constexpr std::uint64_t max_conversion_us = 1'000'000;

struct CardsimOptions {
  InputSettings inputs;  // --input and --digital-inputs
  std::optional<std::string> inputs_file;
  std::uint64_t conversion_us = SimulatedCard::default_conversion_us;
  bool stuck = false;
  std::optional<std::string> trace_file;
  std::uint64_t seed = 1;
  std::string program;

  // No input named anywhere: the card shows the lively default.
  bool lively() const { return inputs.empty() && !inputs_file; }
  friend bool operator==(const CardsimOptions&, const CardsimOptions&) = default;
};

struct CommandLine {
  CardsimOptions options;
  bool help = false;
  std::string error;  // one line starting "cardsim: "; "" when the line is good
};

// `args` without the program's own name; `programs` the names cardsim knows.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& programs);

std::string help_text(const std::vector<std::string>& programs);

}  // namespace adc8::sim
