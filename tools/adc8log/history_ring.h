// adc8log: the recent sweeps in memory, for the page's charts and the
// history downloads. Time is cut into equal slots, `points` of them over the
// length kept; every sweep falls into the slot of its time, and a slot that
// gets more than one sweep keeps per channel the lowest and the highest
// value and the last one. So the memory is fixed by the number of slots
// whatever the interval, and no peak is lost to the thinning.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// One channel in one slot; empty when every reading in it failed.
struct HistoryValue {
  float low = 0;
  float last = 0;
  float high = 0;
  friend bool operator==(const HistoryValue&, const HistoryValue&) = default;
};

// One slot: the time of its first sweep, in milliseconds since the epoch
// (it stays while later sweeps join the slot), and each recorded channel in
// the order of --channels.
struct HistoryPoint {
  std::int64_t time_ms = 0;
  std::array<std::optional<HistoryValue>, 8> values;
  std::uint32_t sweeps = 0;  // how many fell into the slot
};

class HistoryRing {
 public:
  // The most slots kept, whatever the length and the interval.
  static constexpr std::size_t max_points = 4000;

  // Keeps `length` of sweeps of `channels` channels (1 to 8).
  HistoryRing(std::chrono::microseconds length, std::size_t channels);

  void add(const Sweep& sweep);

  // The points whose time is after `since_ms`, oldest first, each holding
  // the values of the channel positions in `positions` (indexes into the
  // sweep's channels) in that order. The newest point may still change as
  // sweeps join its slot; its time does not.
  std::vector<HistoryPoint> since(std::int64_t since_ms, const std::vector<std::size_t>& positions) const;

  std::size_t size() const { return points_.size(); }
  // The width of a slot in milliseconds.
  std::int64_t slot_ms() const { return slot_ms_; }

 private:
  std::int64_t slot_ms_;
  std::int64_t length_ms_;
  std::size_t channels_;
  std::deque<HistoryPoint> points_;
  std::int64_t last_slot_ = 0;
};

std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time);

}  // namespace adc8::recorder
