/*
 * Turns cardsim's arguments into a CommandLine and builds the help and version texts.
 * parse_command_line takes items from a LongOptionScanner, has apply check and store each option
 * that carries a value, and keeps the first plain argument as the program. Reading stops early at
 * an error, at --help or --version, or at a program that takes the rest of the line;
 * with_known_program then checks the program's name. Errors travel as text, and an empty string
 * means there was none.
 */
#include "launchers/cardsim/cardsim_options.h"

#include <algorithm>

#include <charconv>

#include "platform/command_line.h"
#include "platform/program_usage.h"

namespace adc8::sim {

namespace {

std::string known_list(const std::vector<std::string>& programs) {
  std::string list;
  // The separator goes before each name except the first, so two names give "rtdtemp, voltdio" and
  // an empty list gives "".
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
    // The value is split at its first '=': "8=4095" gives n = 8 and count = 4095. The test for a
    // missing '=' has to come first, because npos + 1 wraps to 0 and the whole value would then be
    // read as the count.
    if (eq == std::string::npos || !parse_decimal(std::string_view(value).substr(0, eq), input_count - 1, n) ||
        !parse_decimal(std::string_view(value).substr(eq + 1), 4095, count))
      return "--input wants N=COUNT with N 0-8 and COUNT 0-4095, not " + quoted(value);
    // n was checked against input_count - 1 above, so it is a valid index here. A second --input
    // for the same input replaces the first, and other inputs keep their counts.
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
    // The limit is the largest 64-bit value, so a seed is refused only when it is not a decimal
    // number or does not fit.
    if (!parse_decimal(value, UINT64_MAX, n)) return "--seed wants a number, not " + quoted(value);
    o.seed = n;
  }
  // A name without a branch above would also end here and be dropped without an error, so a name
  // added to with_value in long_options needs its own branch in apply.
  return "";
}

const LongOptions long_options = {
    .flags = {"help", "version", "stuck"},
    .with_value = {"input", "inputs", "digital-inputs", "conversion-us", "trace", "stats", "seed"},
    .refused = {},
};

// The line read: it must name a program cardsim knows.
CommandLine with_known_program(CommandLine line, const std::vector<std::string>& programs) {
  // An empty name is tested first, so that a line without a program is told so instead of being
  // told that '' is unknown.
  if (line.options.program.empty()) {
    line.error = "cardsim: no program given (known: " + known_list(programs) + ")";
  } else if (std::find(programs.begin(), programs.end(), line.options.program) == programs.end()) {
    line.error = "cardsim: unknown program " + quoted(line.options.program) + " (known: " + known_list(programs) + ")";
  }
  return line;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& programs,
                               const std::vector<std::string>& with_arguments) {
  CommandLine result;
  // Adds the prefix that the texts from apply and the scanner lack. The result keeps the options
  // read so far, so a caller must look at error before using them.
  auto fail = [&](const std::string& what) {
    result.error = "cardsim: " + what;
    return result;
  };
  LongOptionScanner scanner(args, long_options);
  while (const std::optional<CommandLineItem> item = scanner.next()) {
    switch (item->kind) {
      case CommandLineItem::Kind::error: return fail(item->value);
      case CommandLineItem::Kind::flag:
        if (item->name == "stuck") {
          result.options.stuck = true;
          break;
        }
        // After the program's name, --help and --version are the program's own.
        if (!result.options.program.empty()) {
          result.for_program = "--" + std::string(item->name);
          return with_known_program(result, programs);
        }
        // Returns at once, without checking the program: "--version nosuch" is a request for the
        // version and not an unknown program. A mistake earlier on the line has already been
        // reported by then.
        result.help = item->name == "help";
        result.version = item->name == "version";
        return result;
      case CommandLineItem::Kind::option:
        if (std::string error = apply(item->name, item->value, result.options); !error.empty()) return fail(error);
        break;
      case CommandLineItem::Kind::argument: {
        const std::string& arg = args[item->index];
        if (!result.options.program.empty()) return fail("one program only, not also " + quoted(arg));
        // Reading goes on after an ordinary program's name, so "rtdtemp --stuck" sets the option
        // just as "--stuck rtdtemp" does.
        result.options.program = arg;
        if (std::find(with_arguments.begin(), with_arguments.end(), arg) != with_arguments.end()) {
          // For "--stuck adc8log rtdtemp --count 3" the name is at index 1 and the program gets
          // rtdtemp, --count and 3. The scanner never sees these, so an option among them cannot
          // change cardsim's own settings.
          result.options.program_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(item->index) + 1,
                                                  args.end());
          return with_known_program(result, programs);
        }
        break;
      }
    }
  }
  return with_known_program(result, programs);
}

std::string help_text(const std::vector<std::string>& programs) {
  // The file size and conversion times are worked out from the constants the code itself uses, so
  // they follow when those change: a timeout of 100000 us prints as 100 ms and gives a longest
  // conversion time of 99999. The paragraph on adc8log appears only if that program is in the
  // list.
  return "Usage: cardsim [OPTIONS] PROGRAM\n"
         "   or: cardsim PROGRAM --help | --version\n"
         "Runs PROGRAM (" + known_list(programs) + ")\n"
         "in this terminal, in the current directory, on a simulated converter card at\n"
         "port 0x100. --help or --version after PROGRAM is the program's own.\n" +
         (std::find(programs.begin(), programs.end(), "adc8log") != programs.end()
              ? "Everything after adc8log is the recorder's own: cardsim [OPTIONS] adc8log\n"
                "PROGRAM [ADC8LOG OPTIONS] (see adc8log --help); it needs no terminal.\n"
              : "") +
         "\n"
         "  --input N=COUNT        input N (0-7, 8 = reference-junction sensor) reads\n"
         "                         COUNT (0-4095); repeatable\n"
         "  --inputs FILE          the inputs from FILE, read again whenever it changes:\n"
         "                         lines 'N COUNT' and 'din BITS', '#' starts a comment;\n"
         "                         a regular file of at most " + std::to_string(FileSignals::max_file_bytes >> 20) + " MiB\n"
         "  --digital-inputs BITS  the three digital inputs as 0-7 (bit 0 = input 1)\n"
         "  --conversion-us US     the conversion time in microseconds, 0-" + std::to_string(max_conversion_us) + "\n"
         "                         (default " + std::to_string(SimulatedCard::default_conversion_us) +
         "); the programs give up on a conversion\n"
         "                         after " + std::to_string(card::ready_timeout_us / 1000) + " ms\n"
         "  --stuck                the converter never sets its ready bit\n"
         "  --trace FILE           one line per port access into FILE, written as the\n"
         "                         program goes\n"
         "  --stats FILE           one line into FILE for every stretch of conversions\n"
         "                         the program read between two waits for a key, written\n"
         "                         when it next waits for a key and at its end: the count,\n"
         "                         when the first began and the last was ready (us since\n"
         "                         start) and the conversion time; cheap, unlike --trace\n"
         "  --seed N               another set of lively default inputs (default 1)\n"
         "  -h, --help             this text\n"
         "  --version              the version of cardsim\n"
         "\n"
         "Without --input, --inputs and --digital-inputs the inputs drift on their own\n"
         "and the digital inputs change now and then; with any of them, an input not\n"
         "named reads 0. Options take their value as '--opt VALUE' or '--opt=VALUE'.\n";
}

// The namespace must be written out: inside adc8::sim the plain name finds this function, which
// takes no argument and hides the outer one.
std::string version_text() { return adc8::version_text("cardsim"); }

}  // namespace adc8::sim
