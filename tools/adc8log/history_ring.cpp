/*
 * Thins sweeps into time slots as they arrive and hands back the points after a given time. add()
 * merges a sweep into the newest point or appends one, then drops old points from the front;
 * since() relies on the ascending times this leaves. Nothing here locks, so calls from several
 * threads must be serialised by the caller.
 */
#include "tools/adc8log/history_ring.h"

#include <algorithm>

namespace adc8::recorder {

std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

HistoryRing::HistoryRing(std::chrono::microseconds length, std::size_t channels)
    : length_ms_(std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(length).count())),
      channels_(std::min<std::size_t>(channels, 8)) {
  const auto points = static_cast<std::int64_t>(max_points);
  // Rounded up so that max_points slots cover the whole length: 10,000 ms gives 13,999 / 4,000 = 3
  // ms, while 2 ms would cover only 8,000.
  slot_ms_ = std::max<std::int64_t>(1, (length_ms_ + points - 1) / points);
}

void HistoryRing::add(const Sweep& sweep) {
  const std::int64_t time_ms = milliseconds_since_epoch(sweep.time);
  // Rounds down before the epoch too: with 10 ms slots, -1 gives -10 / 10 = -1, where plain
  // division would give 0.
  const std::int64_t slot = time_ms >= 0 ? time_ms / slot_ms_ : (time_ms - slot_ms_ + 1) / slot_ms_;
  // The sampling loop's times never go back; one that did joins the
  // newest slot rather than breaking the order.
  const bool same_slot = !points_.empty() && slot <= last_slot_;
  if (!same_slot) {
    points_.emplace_back().time_ms = time_ms;
    last_slot_ = slot;
  }
  HistoryPoint& point = points_.back();
  ++point.sweeps;
  const std::size_t n = std::min(channels_, sweep.channels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<float>& value = sweep.channels[i].value;
    if (!value) continue;
    std::optional<HistoryValue>& kept = point.values[i];
    // The first good reading seeds all three, so the default zeros never count as a low or high.
    if (!kept) kept = HistoryValue{*value, *value, *value};
    kept->low = std::min(kept->low, *value);
    kept->high = std::max(kept->high, *value);
    kept->last = *value;
  }
  // Slots that have fallen out of the length kept.
  const std::int64_t oldest_kept_ms = time_ms - length_ms_;
  while (points_.size() > max_points || (points_.size() > 1 && points_.front().time_ms <= oldest_kept_ms))
    points_.pop_front();
}

std::vector<HistoryPoint> HistoryRing::since(std::int64_t since_ms, const std::vector<std::size_t>& positions) const {
  std::vector<HistoryPoint> found;
  auto first = std::upper_bound(points_.begin(), points_.end(), since_ms,
                                [](std::int64_t ms, const HistoryPoint& point) { return ms < point.time_ms; });
  found.reserve(static_cast<std::size_t>(points_.end() - first));
  for (auto at = first; at != points_.end(); ++at) {
    HistoryPoint point;
    point.time_ms = at->time_ms;
    point.sweeps = at->sweeps;
    // A position outside the recorded channels leaves its value empty, and the later ones keep
    // their places.
    for (std::size_t i = 0; i < positions.size() && i < point.values.size(); ++i)
      if (positions[i] < channels_) point.values[i] = at->values[positions[i]];
    found.push_back(point);
  }
  return found;
}

}  // namespace adc8::recorder
