// The card read as a measuring program reads it: its data file loaded by its
// own loader, each channel through its own reading procedure and conversion,
// on a program that never shows its screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/port_bus.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

class ProgramReading {
 public:
  virtual ~ProgramReading() = default;
  // Loads the program's data file from the files it was made with: "" when
  // loaded, else one line naming the file and why it cannot be used.
  virtual std::string load() = 0;
  // One sweep over `channels` (0-7), in their order.
  virtual std::vector<ChannelReading> read(const std::vector<int>& channels) = 0;
  // Whether every port read of the last sweep gave all ones, as the bus
  // does where no card answers.
  virtual bool empty_bus() const { return false; }
};

// What the options record: the program and the unit of its values.
RecordedQuantity recorded_quantity(const Options& options);

// The reading of options.program, with its options (tcmeter's compensation),
// watching the port reads it makes for an empty bus (no port access added).
std::unique_ptr<ProgramReading> make_program_reading(const Options& options, PortBus& ports, Clock& clock,
                                                     DataFiles& files);

}  // namespace adc8::recorder
