#include "launchers/cardsim/cardsim_options.h"

#include <algorithm>

#include <charconv>

namespace adc8::sim {

namespace {

std::string known_list(const std::vector<std::string>& programs) {
  std::string list;
  for (const std::string& p : programs) list += (list.empty() ? "" : ", ") + p;
  return list;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Applies option `name` with `value`; "" when fine, else what is wrong.
std::string apply(std::string_view name, const std::string& value, CardsimOptions& o) {
  std::uint64_t n = 0;
  if (name == "input") {
    std::size_t eq = value.find('=');
    std::uint64_t count = 0;
    if (eq == std::string::npos || !parse_decimal(std::string_view(value).substr(0, eq), input_count - 1, n) ||
        !parse_decimal(std::string_view(value).substr(eq + 1), 4095, count))
      return "--input wants N=COUNT with N 0-8 and COUNT 0-4095, not " + quoted(value);
    o.inputs.counts[n] = static_cast<int>(count);
  } else if (name == "inputs") {
    if (value.empty()) return "--inputs wants a file name";
    o.inputs_file = value;
  } else if (name == "digital-inputs") {
    if (!parse_decimal(value, 7, n)) return "--digital-inputs wants a number 0-7, not " + quoted(value);
    o.inputs.digital_inputs = static_cast<int>(n);
  } else if (name == "conversion-us") {
    if (!parse_decimal(value, max_conversion_us, n))
      return "--conversion-us wants microseconds 0-" + std::to_string(max_conversion_us) + ", not " + quoted(value);
    o.conversion_us = n;
  } else if (name == "trace") {
    if (value.empty()) return "--trace wants a file name";
    o.trace_file = value;
  } else if (name == "stats") {
    if (value.empty()) return "--stats wants a file name";
    o.stats_file = value;
  } else if (name == "seed") {
    if (!parse_decimal(value, UINT64_MAX, n)) return "--seed wants a number, not " + quoted(value);
    o.seed = n;
  }
  return "";
}

bool takes_value(std::string_view name) {
  return name == "input" || name == "inputs" || name == "digital-inputs" || name == "conversion-us" ||
         name == "trace" || name == "stats" || name == "seed";
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& programs,
                               const std::vector<std::string>& with_arguments) {
  CommandLine result;
  auto fail = [&](const std::string& what) {
    result.error = "cardsim: " + what;
    return result;
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg == "-h") {
      result.help = true;
      return result;
    }
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg[1] != '-') return fail("unknown option " + quoted(arg) + " (see --help)");
      std::string_view body = std::string_view(arg).substr(2);
      std::size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      if (name == "help" || name == "version" || name == "stuck") {
        if (eq != std::string_view::npos) return fail("--" + std::string(name) + " takes no value");
        if (name == "help") {
          result.help = true;
          return result;
        }
        if (name == "version") {
          result.version = true;
          return result;
        }
        result.options.stuck = true;
        continue;
      }
      if (!takes_value(name)) return fail("unknown option " + quoted(arg) + " (see --help)");
      std::string value;
      if (eq != std::string_view::npos) {
        value = std::string(body.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("--" + std::string(name) + " needs a value");
      }
      if (std::string error = apply(name, value, result.options); !error.empty()) return fail(error);
      continue;
    }
    if (!result.options.program.empty()) return fail("one program only, not also " + quoted(arg));
    result.options.program = arg;
    if (std::find(with_arguments.begin(), with_arguments.end(), arg) != with_arguments.end()) {
      result.options.program_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
  }
  if (result.options.program.empty()) return fail("no program given (known: " + known_list(programs) + ")");
  bool known = false;
  for (const std::string& p : programs) known = known || p == result.options.program;
  if (!known) return fail("unknown program " + quoted(result.options.program) + " (known: " + known_list(programs) + ")");
  return result;
}

std::string help_text(const std::vector<std::string>& programs) {
  return "Usage: cardsim [OPTIONS] PROGRAM\n"
         "Runs PROGRAM (" + known_list(programs) + ") in this terminal,\n"
         "in the current directory, on a simulated converter card at port 0x100.\n" +
         (std::find(programs.begin(), programs.end(), "adc8log") != programs.end()
              ? "Everything after adc8log is the recorder's own: cardsim [OPTIONS] adc8log PROGRAM\n"
                "[ADC8LOG OPTIONS] (see adc8log --help); it needs no terminal.\n"
              : "") +
         "\n"
         "  --input N=COUNT        input N (0-7, 8 = reference-junction sensor) reads COUNT (0-4095);\n"
         "                         repeatable\n"
         "  --inputs FILE          the inputs from FILE, read again whenever it changes: lines\n"
         "                         'N COUNT' and 'din BITS', '#' starts a comment; a regular file\n"
         "                         of at most " + std::to_string(FileSignals::max_file_bytes >> 20) + " MiB\n"
         "  --digital-inputs BITS  the three digital inputs as 0-7 (bit 0 = input 1)\n"
         "  --conversion-us US     the conversion time in microseconds, 0-" + std::to_string(max_conversion_us) +
         " (default " + std::to_string(SimulatedCard::default_conversion_us) + "); the programs give\n"
         "                         up on a conversion after " + std::to_string(card::ready_timeout_us / 1000) +
         " ms, so a longer one could never be read\n"
         "  --stuck                the converter never sets its ready bit\n"
         "  --trace FILE           one line per port access into FILE, written as the program goes\n"
         "  --stats FILE           at the end, into FILE: the conversion time, how many conversions\n"
         "                         the program read, when the first began and the last was ready,\n"
         "                         and the time it ran (microseconds); cheap, unlike --trace\n"
         "  --seed N               another set of lively default inputs (default 1)\n"
         "  -h, --help             this text\n"
         "  --version              the version of cardsim\n"
         "\n"
         "Without --input, --inputs and --digital-inputs the inputs drift on their own and the\n"
         "digital inputs change now and then; with any of them, an input not named reads 0.\n"
         "Options take their value as '--opt VALUE' or '--opt=VALUE'.\n";
}

std::string version_text() { return std::string("cardsim (adc8) ") + ADC8_VERSION + "\n"; }

}  // namespace adc8::sim
