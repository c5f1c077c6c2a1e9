// Time as the programs see it: a monotonic microsecond count and waits.
#pragma once

#include <cstdint>

namespace adc8 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary start; never goes back.
  virtual std::uint64_t now_us() = 0;
  virtual void sleep_us(std::uint64_t us) = 0;
  void sleep_ms(std::uint64_t ms) { sleep_us(ms * 1000); }
};

// The operating system's monotonic clock. Its waits end as close after
// their deadline as the system allows, never before it.
class SystemClock final : public Clock {
 public:
  SystemClock();
  std::uint64_t now_us() override;
  void sleep_us(std::uint64_t us) override;
};

// Time that passes only when told to: waits advance it at once. Every look
// at the clock also costs `cost_per_look_us`, as a bus cycle does on the real
// machine, so a loop that polls the clock cannot stand still in time.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::uint64_t cost_per_look_us = 1) : cost_per_look_us_(cost_per_look_us) {}
  std::uint64_t now_us() override { return now_ += cost_per_look_us_; }
  void sleep_us(std::uint64_t us) override { now_ += us; }
  void advance_us(std::uint64_t us) { now_ += us; }
  // The time without the cost of looking.
  std::uint64_t peek_us() const { return now_; }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t cost_per_look_us_;
};

}  // namespace adc8
