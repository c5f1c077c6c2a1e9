// adc8log as a whole: the command line, the program's data file, the
// outputs and the sampling loop, on a card and clocks given from outside
// (the real card, the simulated one, or a test's).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/file_calls.h"
#include "platform/port_bus.h"
#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/sampling_loop.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// Everything a recording reaches outside the process's memory.
struct Environment {
  PortBus& ports;
  DataFiles& files;        // the programs' data files (the current folder)
  FileCalls& file_calls;   // the output file's
  Ticks ticks;
  int standard_output = 1;
  std::FILE* err = stderr;
  // The status line's terminal and its width; null when stderr is none.
  std::FILE* status_terminal = nullptr;
  int status_columns = 80;
  // The sockets of --modbus, opened before the card was (none yet: empty);
  // the recording takes them over.
  std::vector<int> modbus_listeners{};
};

// The outputs the options ask for, in the order they get each sweep: the
// file (or standard output) when wants_file_output(), then the network
// outputs, whose messages go through `status`. Throws OutputFailed when one
// cannot be opened; the file is opened last, so then there is none. The
// network outputs switch the digital outputs through `digital_outputs` where
// --control allows it.
std::vector<std::unique_ptr<SweepOutput>> make_outputs(const Options& options, const RecordedQuantity& quantity,
                                                       Environment& environment, StatusLine& status,
                                                       DigitalOutputs* digital_outputs = nullptr);

// Loads the data file, opens the outputs and records: the exit status, 0
// at a clean end, 1 after a data file that cannot be used (no output is
// opened then) or a failed write, each said in one line on `err`.
int record(const Options& options, Environment& environment);

// SIGTERM, SIGINT and SIGHUP ask the recording to end while an object of
// this class lives; the handlers before it come back afterwards.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  static bool requested();
};

// How a binary gives the recorder its card: calls `use` with the card's
// ports and the clock that goes with them, and returns its status (or its
// own, when the card cannot be had).
using RecordOnCard = std::function<int(PortBus& ports, Clock& clock)>;
using CardAccess = std::function<int(const RecordOnCard& use)>;

// The whole of adc8log after its command line `args` (without its own
// name), in the current folder, on the system's clocks: 2 after a bad
// command line, 0 after --help; the card is asked for only once the line is
// good.
int run_adc8log(const std::vector<std::string>& args, const CardAccess& card, std::FILE* out, std::FILE* err);

}  // namespace adc8::recorder
