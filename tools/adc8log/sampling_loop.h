// The sampling loop: ticks on the monotonic clock at absolute deadlines
// (start + k x interval, so no drift), a sweep per tick handed to every
// output, ticks missed by a sweep that overran skipped and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/program_reading.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// Time as the loop sees it: the card's monotonic clock for the ticks, the
// wall clock for the rows' times, and whether the end has been asked for.
struct Ticks {
  Clock& clock;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  std::function<bool()> stop_requested;

  // Waits until `deadline_us` on the clock, or less once the end is asked for.
  void wait_until_us(std::uint64_t deadline_us) const;
};

// The one-line status on a terminal: rows, rate, last values, skipped ticks
// and what the outputs have to say; drawn at most 4 times a second.
class StatusLine {
 public:
  // Nothing is ever drawn when `terminal` is null.
  StatusLine(std::FILE* terminal, int columns) : terminal_(terminal), columns_(columns) {}
  void update(const Sweep& sweep, std::uint64_t now_us, std::uint64_t start_us,
              const std::vector<SweepOutput*>& outputs);
  // Takes the line away, at the end.
  void clear();

  static constexpr std::uint64_t redraw_us = 250'000;

 private:
  std::FILE* terminal_;
  int columns_;
  bool drawn_ = false;
  std::uint64_t last_drawn_us_ = 0;
};

struct LoopResult {
  std::uint64_t sweeps = 0;
  std::uint64_t skipped_ticks = 0;
};

// Records until --count rows or --duration are reached or the end is asked
// for; the sweep under way when it is asked for is finished and written.
// A failed write throws OutputFailed out of it.
LoopResult run_sampling_loop(const Options& options, ProgramReading& reading, const Ticks& ticks,
                             const std::vector<SweepOutput*>& outputs, StatusLine& status);

}  // namespace adc8::recorder
