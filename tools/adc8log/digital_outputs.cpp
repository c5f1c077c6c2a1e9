/*
 * Holds the wanted state of the outputs and a queue of switches not yet told on the log, both
 * under one mutex. Commands change the state at once and queue a switch; the sampling thread later
 * empties the queue and takes the bits in one step, so the lines it logs belong to the bits it
 * returns. A set bit means LOW throughout.
 */
#include "tools/adc8log/digital_outputs.h"

#include <algorithm>

#include "card/registers.h"

namespace adc8::recorder {

namespace {

constexpr std::uint8_t output_bit(int output) { return output == 1 ? card::output_1_bit : card::output_2_bit; }

bool valid_output(int output) { return output >= 1 && output <= digital_output_count; }

}  // namespace

std::uint8_t output_bits(const std::array<bool, digital_output_count>& high) {
  std::uint8_t bits = 0;
  for (int output = 1; output <= digital_output_count; ++output)
    if (!high[static_cast<std::size_t>(output - 1)]) bits |= output_bit(output);
  return bits;
}

bool has_state(const OutputStates& states) {
  return std::any_of(states.begin(), states.end(), [](const auto& state) { return state.has_value(); });
}

const char* output_state_text(bool high) { return high ? "HIGH" : "LOW"; }

std::optional<OutputStates> parse_output_states(std::string_view text) {
  OutputStates states;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The length comes first, so that both characters exist; it also refuses "1=" with no state.
    if (item.size() < 3 || item[1] != '=' || item[0] < '1' || item[0] > '0' + digital_output_count)
      return std::nullopt;
    const auto index = static_cast<std::size_t>(item[0] - '1');
    const std::string_view state = item.substr(2);
    // An output named twice is refused, even with the same state.
    if (states[index]) return std::nullopt;
    if (state == "high" || state == "1") states[index] = true;
    else if (state == "low" || state == "0") states[index] = false;
    else return std::nullopt;
    if (comma == std::string_view::npos) return states;
    text = text.substr(comma + 1);
  }
}

DigitalOutputs::DigitalOutputs(bool driven, bool control, std::FILE* log)
    : driven_(driven), control_(control), log_(log) {
  // The programs that drive the outputs start with both bits set (LOW); the
  // others send them clear.
  high_.fill(!driven);
}

bool DigitalOutputs::high(int output) const {
  std::lock_guard lock(mutex_);
  // An output out of range reads as false, the same as LOW.
  return valid_output(output) && high_[static_cast<std::size_t>(output - 1)];
}

std::array<bool, digital_output_count> DigitalOutputs::states() const {
  std::lock_guard lock(mutex_);
  return high_;
}

// The caller holds mutex_ and has checked the output number. The source is copied because the
// queue outlives the call.
void DigitalOutputs::switch_locked(int output, bool high, std::string_view source) {
  high_[static_cast<std::size_t>(output - 1)] = high;
  pending_.push_back({output, high, std::string(source)});
}

// Unlike command(), this queues a switch even where the state stays the same, so it is still
// logged.
void DigitalOutputs::set(const OutputStates& states, std::string_view source) {
  if (!driven_) return;
  std::lock_guard lock(mutex_);
  for (int output = 1; output <= digital_output_count; ++output)
    if (const auto& state = states[static_cast<std::size_t>(output - 1)]) switch_locked(output, *state, source);
}

OutputCommand DigitalOutputs::command(int output, bool high, std::string_view source) {
  // These checks need no lock, since both flags are const.
  if (!valid_output(output)) return OutputCommand::no_such_output;
  if (!driven_) return OutputCommand::not_driven;
  if (!control_) return OutputCommand::not_allowed;
  std::lock_guard lock(mutex_);
  // Compared and switched under one lock: of two threads asking for the same new state, one gets
  // switched and the other unchanged.
  if (high_[static_cast<std::size_t>(output - 1)] == high) return OutputCommand::unchanged;
  switch_locked(output, high, source);
  return OutputCommand::switched;
}

std::uint8_t DigitalOutputs::bits_for_card() {
  std::vector<Switch> switches;
  std::uint8_t bits;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves the queue empty for the next call. An output switched HIGH and back LOW
    // between two calls gives two log lines, but only the final LOW reaches the bits.
    switches.swap(pending_);
    bits = output_bits(high_);
  }
  // Told outside the lock: a slow standard error holds up no network thread.
  if (log_)
    for (const Switch& s : switches) {
      std::fprintf(log_, "adc8log: digital output %d %s (%s)\n", s.output, output_state_text(s.high),
                   s.source.c_str());
      std::fflush(log_);
    }
  return bits;
}

// The queue stays as it is, so bits_for_card() still logs those switches.
std::uint8_t DigitalOutputs::bits() const {
  std::lock_guard lock(mutex_);
  return output_bits(high_);
}

}  // namespace adc8::recorder
