// adc8log: the card's two digital outputs as the recorder drives them.
//
// rtdtemp and voltdio send the output bits with every channel selection; the
// recorder running either of them does the same, from this object: the
// network outputs (MQTT, Modbus, the web page) command a switch from their
// own threads, and the sampling thread takes the bits for each channel
// selection, so a switch reaches the card with the next one, within one
// sweep. The other programs send the bits as 0 (both outputs HIGH) and never
// switch them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adc8::recorder {

// Outputs 1 and 2.
inline constexpr int digital_output_count = 2;

// A state for each output, or none to leave it as it is: the value of
// --outputs and --outputs-at-exit.
using OutputStates = std::array<std::optional<bool>, digital_output_count>;  // true: HIGH

// Whether `states` sets any output.
bool has_state(const OutputStates& states);

// What became of a command from the network.
enum class OutputCommand {
  switched,     // the output goes to the new state with the next channel selection
  unchanged,    // it is in that state already
  not_allowed,  // the recorder runs without --control
  not_driven,   // the program does not drive the outputs (tcmeter, voltmtr, mvmeter)
  no_such_output,
};

class DigitalOutputs {
 public:
  // `driven`: the program sends the output bits (rtdtemp, voltdio); both
  // outputs start LOW then, as in the programs, else HIGH (bits 0).
  // `control`: network commands are allowed (--control). Each switch is told
  // on `log` as one line naming its source when it goes to the card; null:
  // not told.
  DigitalOutputs(bool driven, bool control, std::FILE* log);

  bool driven() const { return driven_; }
  bool control() const { return control_; }

  // Whether output 1 or 2 is (or is about to be) HIGH.
  bool high(int output) const;
  std::array<bool, digital_output_count> states() const;

  // Sets the outputs given in `states` (the command line: --outputs); no
  // --control needed. Ignored where the program does not drive them.
  void set(const OutputStates& states, std::string_view source);

  // A switch asked for over the network by `source` ("mqtt", "modbus
  // 192.0.2.7"); thread-safe.
  OutputCommand command(int output, bool high, std::string_view source);

  // The sampling thread, before each channel selection: the output bits of
  // the control byte (a set bit drives the output LOW). Switches made since
  // the last call are told on the log now, as they go to the card.
  std::uint8_t bits_for_card();

  // The bits of the current states, without taking the switches.
  std::uint8_t bits() const;

 private:
  struct Switch {
    int output;
    bool high;
    std::string source;
  };
  void switch_locked(int output, bool high, std::string_view source);

  const bool driven_;
  const bool control_;
  std::FILE* log_;
  mutable std::mutex mutex_;
  std::array<bool, digital_output_count> high_{};
  std::vector<Switch> pending_;
};

// The control byte's bits for these states (true: HIGH, so a clear bit).
std::uint8_t output_bits(const std::array<bool, digital_output_count>& high);

// "1=high,2=low": each output once, high or low (also 1 or 0); empty when the
// text is none such.
std::optional<OutputStates> parse_output_states(std::string_view text);

// "HIGH" or "LOW".
const char* output_state_text(bool high);

}  // namespace adc8::recorder
