#include "launchers/cardsim/cardsim.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "launchers/cardsim/cardsim_options.h"
#include "sim/input_signals.h"
#include "sim/simulated_card.h"

namespace adc8::sim {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int run_cardsim(const std::vector<std::string>& args, const std::vector<ProgramEntry>& programs, Clock& clock,
                const Runner& runner, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  for (const ProgramEntry& p : programs) names.push_back(p.name);
  CommandLine line = parse_command_line(args, names);
  if (!line.error.empty()) {
    std::fprintf(err, "%s\n", line.error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(help_text(names).c_str(), out);
    return 0;
  }
  const CardsimOptions& options = line.options;

  std::unique_ptr<InputSignals> signals;
  if (options.lively()) {
    signals = std::make_unique<LivelySignals>(options.seed);
  } else if (options.inputs_file) {
    std::string error;
    signals = FileSignals::open(*options.inputs_file, options.inputs, error);
    if (!signals) {
      std::fprintf(err, "cardsim: %s\n", error.c_str());
      return 2;
    }
  } else {
    auto fixed = std::make_unique<FixedSignals>();
    for (int i = 0; i < input_count; ++i) fixed->set_count(i, options.inputs.counts[i].value_or(0));
    fixed->set_digital_inputs(options.inputs.digital_inputs.value_or(0));
    signals = std::move(fixed);
  }

  File trace;
  if (options.trace_file) {
    trace.reset(std::fopen(options.trace_file->c_str(), "w"));
    if (!trace) {
      std::fprintf(err, "cardsim: cannot write trace file '%s': %s\n", options.trace_file->c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::setvbuf(trace.get(), nullptr, _IOFBF, 1 << 16);
  }

  SimulatedCard card(clock, *signals);
  card.set_conversion_us(options.conversion_us);
  card.set_stuck(options.stuck);

  const Program* program = nullptr;
  for (const ProgramEntry& p : programs)
    if (p.name == options.program) program = &p.run;

  if (!trace) return runner(card, clock, *program);

  std::FILE* trace_file = trace.get();
  TracedPortBus traced(card, clock, [trace_file](const PortAccess& access) {
    std::string text = trace_line(access);
    text += '\n';
    std::fputs(text.c_str(), trace_file);
  });
  int status = runner(traced, clock, *program);
  // The runner comes back on every way out of the program, a signal too: the
  // trace is complete once it is closed here.
  if (std::ferror(trace_file) || std::fclose(trace.release()) != 0)
    std::fprintf(err, "cardsim: writing trace file '%s' failed\n", options.trace_file->c_str());
  return status;
}

}  // namespace adc8::sim
