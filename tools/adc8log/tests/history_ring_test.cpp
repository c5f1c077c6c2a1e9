#include "tools/adc8log/history_ring.h"

#include <gtest/gtest.h>

namespace adc8::recorder {
namespace {

using std::chrono::milliseconds;

const std::chrono::system_clock::time_point start{milliseconds(1'800'000'000'000)};

Sweep sweep_at(milliseconds after_start, std::vector<std::optional<float>> values) {
  Sweep sweep;
  sweep.time = start + after_start;
  for (std::size_t i = 0; i < values.size(); ++i)
    sweep.channels.push_back({.channel = static_cast<int>(i), .value = values[i], .counts = {}, .thermovoltage_millivolts = {}});
  return sweep;
}

std::int64_t ms_of(milliseconds after_start) { return milliseconds_since_epoch(start + after_start); }

TEST(HistoryRing, SlowSweepsAreKeptOneByOneWithTheirFailedReadings) {
  HistoryRing ring(std::chrono::hours(1), 2);
  ring.add(sweep_at(milliseconds(0), {1.5f, std::nullopt}));
  ring.add(sweep_at(milliseconds(1000), {2.5f, -3.0f}));
  const std::vector<HistoryPoint> points = ring.since(0, {0, 1});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].time_ms, ms_of(milliseconds(0)));
  EXPECT_EQ(points[0].values[0], (HistoryValue{1.5f, 1.5f, 1.5f}));
  EXPECT_FALSE(points[0].values[1]);
  EXPECT_EQ(points[1].values[1], (HistoryValue{-3.0f, -3.0f, -3.0f}));
}

// Two hours at 10 ms into a ring of one hour: the memory stays at its
// number of slots, the oldest point is within the hour, and the one high and
// the one low sweep among 720,000 are still there.
TEST(HistoryRing, FastSweepsAreThinnedToBoundedSlotsKeepingPeaks) {
  HistoryRing ring(std::chrono::hours(1), 1);
  const int sweeps = 2 * 3600 * 100;
  const int spike = sweeps - 1000, dip = sweeps - 200'000;
  std::size_t most = 0;
  for (int k = 0; k < sweeps; ++k) {
    const float value = k == spike ? 99.0f : k == dip ? -99.0f : static_cast<float>(k % 7);
    ring.add(sweep_at(milliseconds(10 * k), {value}));
    most = std::max(most, ring.size());
  }
  EXPECT_LE(most, HistoryRing::max_points);
  EXPECT_GE(ring.size(), HistoryRing::max_points - 1);
  const std::vector<HistoryPoint> points = ring.since(0, {0});
  EXPECT_GT(points.front().time_ms, ms_of(milliseconds(10 * (sweeps - 1))) - 3'600'000);
  int spikes = 0, dips = 0;
  for (const HistoryPoint& point : points) {
    ASSERT_TRUE(point.values[0]);
    spikes += point.values[0]->high == 99.0f;
    dips += point.values[0]->low == -99.0f;
    EXPECT_LE(point.values[0]->low, point.values[0]->last);
    EXPECT_LE(point.values[0]->last, point.values[0]->high);
  }
  EXPECT_EQ(spikes, 1);
  EXPECT_EQ(dips, 1);
  EXPECT_EQ(ring.slot_ms(), 900);
}

TEST(HistoryRing, SinceGivesLaterPointsOfTheChannelsAsked) {
  HistoryRing ring(std::chrono::minutes(1), 3);
  for (int k = 0; k < 5; ++k)
    ring.add(sweep_at(milliseconds(1000 * k), {float(k), float(10 + k), float(20 + k)}));
  const std::vector<HistoryPoint> points = ring.since(ms_of(milliseconds(2000)), {2, 0});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].values[0]->last, 23.0f);
  EXPECT_EQ(points[0].values[1]->last, 3.0f);
  EXPECT_FALSE(points[0].values[2]);
  EXPECT_TRUE(ring.since(ms_of(milliseconds(4000)), {0}).empty());
}

TEST(HistoryRing, SweepsOlderThanTheLengthFallOut) {
  HistoryRing ring(std::chrono::seconds(10), 1);
  for (int k = 0; k <= 30; ++k) ring.add(sweep_at(milliseconds(1000 * k), {float(k)}));
  const std::vector<HistoryPoint> points = ring.since(0, {0});
  ASSERT_EQ(points.size(), 10u);
  EXPECT_EQ(points.front().values[0]->last, 21.0f);
  EXPECT_EQ(points.back().values[0]->last, 30.0f);
}

}  // namespace
}  // namespace adc8::recorder
