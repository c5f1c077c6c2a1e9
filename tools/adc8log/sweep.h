// adc8log: one sweep over the recorded channels, and where sweeps go.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace adc8::recorder {

// One channel's reading in one sweep.
struct ChannelReading {
  int channel = 0;                                  // 0..7
  std::optional<float> value;                       // calibrated, in the program's unit; empty: failed reading
  std::optional<float> counts;                      // the reading the value came from; empty: converter did not answer
  std::optional<float> thermovoltage_millivolts;    // tcmeter with --thermovoltages only
};

// What is recorded: the program whose calibration and conversion are used,
// and the unit of its values as the CSV header names it.
struct RecordedQuantity {
  std::string program;   // "rtdtemp", "voltdio", "tcmeter", "voltmtr", "mvmeter"
  std::string unit;      // "celsius", "volts" or "millivolts"
  bool thermovoltages = false;  // tcmeter: thermovoltage columns too
  bool digital_inputs = false;  // the columns din1..din3 too
};

struct Sweep {
  std::chrono::system_clock::time_point time;  // wall time of the tick the sweep belongs to
  std::vector<ChannelReading> channels;        // in the order of --channels
  std::uint64_t sweeps_so_far = 0;             // this one included
  std::uint64_t skipped_ticks_so_far = 0;
  // The three digital inputs from the status byte, the last one read in the
  // sweep: bit 0 input 1 ... bit 2 input 3, a set bit HIGH; empty when no
  // status byte was read.
  std::optional<std::uint8_t> digital_inputs;
  // The two digital outputs as sent with the sweep's channel selections
  // (true: HIGH).
  std::array<bool, 2> digital_outputs{};
};

// A destination of sweeps: the CSV or JSON Lines file, the metrics endpoint,
// the broker. write() is called from the sampling loop once per sweep and
// must never block on a network.
class SweepOutput {
 public:
  virtual ~SweepOutput() = default;
  virtual void write(const Sweep& sweep) = 0;
  // The clean end (a signal, --count or --duration reached).
  virtual void finish() {}
  // A short text for the status line on a terminal ("mqtt: reconnect in 4 s"); empty for none.
  virtual std::string status() const { return {}; }
};

}  // namespace adc8::recorder
