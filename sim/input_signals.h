// The inputs cardsim gives the simulated card: a lively default that is
// worth watching at once, or fixed counts from the command line and a file
// that can be edited while the program runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/simulated_card.h"

namespace adc8::sim {

// A plain decimal number from 0 to `max`, digits only, the whole of `text`.
bool parse_decimal(std::string_view text, std::uint64_t max, std::uint64_t& value);

inline constexpr int input_count = 9;  // inputs 0-7 and the reference-junction sensor, 8

// Counts and digital inputs as far as they are named; what is not named is
// left to a lower layer, and reads 0 at the bottom.
struct InputSettings {
  std::array<std::optional<int>, input_count> counts{};
  std::optional<int> digital_inputs;

  bool empty() const;
  // These settings over `below`: a value named here wins.
  InputSettings over(const InputSettings& below) const;
  friend bool operator==(const InputSettings&, const InputSettings&) = default;
};

// Reads the text of an inputs file: lines "N COUNT" (N 0-8, COUNT 0-4095) and
// "din BITS" (0-7); "#" starts a comment, blank lines are fine. On a bad line
// returns "line L: what is wrong" and leaves `settings` alone; else "".
std::string parse_inputs_text(std::string_view text, InputSettings& settings);

// Slowly drifting, slightly noisy inputs, each channel its own: with a
// calibration of about 60 ohms at count 0 and 0.035 ohms per count, channels
// 0-7 are Pt100 sensors between about -20 and 150 degrees; input 8, the
// reference-junction sensor (-170 degrees at count 0, 0.33 degrees per
// count), stays near room temperature; the digital inputs change every few
// seconds. Everything is a function of the seed and the time passed in.
class LivelySignals final : public InputSignals {
 public:
  explicit LivelySignals(std::uint64_t seed = 1);
  int count(int input, std::uint64_t now_us) override;
  int digital_inputs(std::uint64_t now_us) override;

 private:
  struct Wave {
    double amplitude;  // counts
    double period_s;
    double phase;  // radians
  };
  struct Channel {
    double centre;  // counts
    Wave slow;
    Wave fast;
    int noise;  // counts either way
  };
  std::uint64_t seed_;
  std::array<Channel, input_count> channels_;
  std::array<std::uint64_t, 3> digital_slot_us_;
};

// Settings from a file, read again whenever its content changes: the file is
// looked at on the time passed in, at most every 50 ms, so a change shows
// within 100 ms. Only a regular file of at most max_file_bytes is read. A
// change that does not parse keeps the last good settings, as does a file
// that has gone or that is no longer such a file. `base` (from the command
// line) holds for whatever the file does not name.
class FileSignals final : public InputSignals {
 public:
  static constexpr std::uint64_t check_interval_us = 50'000;
  static constexpr std::size_t max_file_bytes = 1 << 20;

  // Reads the file once; on failure nothing and a one-line `error`.
  static std::unique_ptr<FileSignals> open(const std::string& path, const InputSettings& base, std::string& error);

  int count(int input, std::uint64_t now_us) override;
  int digital_inputs(std::uint64_t now_us) override;

  // What went wrong with the last look at the file, "" when it was fine.
  const std::string& last_error() const { return last_error_; }

 private:
  FileSignals(std::string path, const InputSettings& base) : path_(std::move(path)), base_(base), current_(base) {}
  // Reads the file; false with `last_error_` when it cannot be read or parsed.
  bool reload();
  void check(std::uint64_t now_us);

  std::string path_;
  InputSettings base_;
  InputSettings current_;
  std::optional<std::string> text_;  // the file's content as last read
  std::string text_error_;            // what is wrong with it, "" if nothing
  std::string last_error_;
  bool looked_ = false;
  std::uint64_t last_look_us_ = 0;
};

}  // namespace adc8::sim
