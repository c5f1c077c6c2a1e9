#include "launchers/cardsim/cardsim.h"

#include <memory>

#include "launchers/cardsim/cardsim_options.h"
#include "launchers/cardsim/conversion_count.h"
#include "launchers/cardsim/trace_file.h"
#include "launchers/cardsim/watched_keyboard.h"
#include "sim/input_signals.h"
#include "sim/simulated_card.h"

namespace adc8::sim {

int run_cardsim(const std::vector<std::string>& args, const std::vector<ProgramEntry>& programs, Clock& clock,
                const Runner& runner, std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  std::vector<std::string> with_arguments;
  for (const ProgramEntry& p : programs) {
    names.push_back(p.name);
    if (p.run_with_arguments) with_arguments.push_back(p.name);
  }
  CommandLine line = parse_command_line(args, names, with_arguments);
  if (!line.error.empty()) {
    std::fprintf(err, "%s\n", line.error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(help_text(names).c_str(), out);
    return 0;
  }
  if (line.version) {
    std::fputs(version_text().c_str(), out);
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

  std::unique_ptr<TraceFile> trace;
  if (options.trace_file) {
    std::string error;
    trace = TraceFile::create(*options.trace_file, clock, error);
    if (!trace) {
      std::fprintf(err, "cardsim: %s\n", error.c_str());
      return 2;
    }
  }

  std::unique_ptr<StatsFile> stats;
  if (options.stats_file) {
    std::string error;
    stats = StatsFile::create(*options.stats_file, options.conversion_us, error);
    if (!stats) {
      std::fprintf(err, "cardsim: %s\n", error.c_str());
      return 2;
    }
  }

  SimulatedCard card(clock, *signals);
  card.set_conversion_us(options.conversion_us);
  card.set_stuck(options.stuck);

  const ProgramEntry* entry = nullptr;
  for (const ProgramEntry& p : programs)
    if (p.name == options.program) entry = &p;
  const Program* chosen = &entry->run;

  // The counter sits next to the card, so that a trace does not count.
  ConversionCounter counter(card, clock, SimulatedCard::default_base);
  PortBus& card_bus = stats ? static_cast<PortBus&>(counter) : card;
  const Program counted_program = [&](Pc& pc) {
    // A stretch ends whenever the program waits for a key; a mere look at
    // the keyboard costs nothing more.
    WatchedKeyboard keyboard(pc.keyboard, {}, [&] { stats->end_stretch(counter); });
    Pc counted_pc{pc.screen, keyboard, pc.clock, pc.ports, pc.files};
    return (*chosen)(counted_pc);
  };
  const Program& program = stats ? counted_program : *chosen;

  int status = 0;
  if (entry->run_with_arguments) {
    // No terminal and no keys: a stretch of conversions lasts the whole run,
    // and the trace is written out on the clock's waits and as it grows.
    if (!trace) {
      status = entry->run_with_arguments(card_bus, clock, options.program_arguments);
    } else {
      TracedPortBus traced(card_bus, clock, [&trace](const PortAccess& access) { trace->add(access); });
      TraceFlushingClock program_clock(clock, *trace);
      status = entry->run_with_arguments(traced, program_clock, options.program_arguments);
    }
  } else if (!trace) {
    status = runner(card_bus, clock, program);
  } else {
    // The trace is written out as the program goes: on its clock's waits, its
    // waits for a key, and every max_delay_us of port accesses.
    TracedPortBus traced(card_bus, clock, [&trace](const PortAccess& access) { trace->add(access); });
    TraceFlushingClock program_clock(clock, *trace);
    const Program traced_program = [&](Pc& pc) {
      // A mere look writes out only what is due.
      WatchedKeyboard keyboard(pc.keyboard, [&] { trace->before_wait(0); }, [&] { trace->flush(); });
      Pc traced_pc{pc.screen, keyboard, pc.clock, pc.ports, pc.files};
      return program(traced_pc);
    };
    status = runner(traced, program_clock, traced_program);
  }
  // The runner comes back on every way out of the program, a signal too: the
  // files are complete once they are finished here. A trace or stats file
  // with lines missing is a failed run.
  for (std::string error : {trace ? trace->finish() : "", stats ? stats->finish(counter) : ""}) {
    if (error.empty()) continue;
    std::fprintf(err, "cardsim: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace adc8::sim
