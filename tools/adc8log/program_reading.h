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
#include "tools/adc8log/digital_outputs.h"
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
  // The digital inputs and outputs of the latest sweep into `sweep`, from the
  // status and control bytes that sweep read and wrote.
  virtual void add_digital_states(Sweep& sweep) const { (void)sweep; }
  // Sends the output bits `bits` to the card at once, with the channel last
  // selected (the outputs' state at the end); nothing where the program does
  // not drive the outputs.
  virtual void send_outputs(std::uint8_t bits) { (void)bits; }
};

// What the options record: the program and the unit of its values.
RecordedQuantity recorded_quantity(const Options& options);

// The reading of options.program, with its options (tcmeter's compensation).
// rtdtemp and voltdio take their output bits from `outputs` before every
// channel selection, when it is given.
std::unique_ptr<ProgramReading> make_program_reading(const Options& options, PortBus& ports, Clock& clock,
                                                     DataFiles& files, DigitalOutputs* outputs = nullptr);

// Whether the program sends the digital output bits with its channel
// selections (rtdtemp and voltdio); the others always send them as 0.
bool drives_outputs(const std::string& program);

}  // namespace adc8::recorder
