// The sampling loop: ticks on the monotonic clock at absolute deadlines
// (start + k x interval, so no drift), a sweep per tick handed to every
// output, ticks missed by a sweep that overran skipped and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/program_reading.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// Time as the loop sees it: the card's monotonic clock for the ticks, the
// wall clock for the rows' times (read at each sweep, so a clock that was
// set or a suspend shows in the rows at once), and whether the end has been
// asked for.
struct Ticks {
  Clock& clock;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  std::function<bool()> stop_requested;

  // Waits until `deadline_us` on the clock, or less once the end is asked for.
  void wait_until_us(std::uint64_t deadline_us) const;
};

// The one-line status on a terminal (rows, rate, skipped ticks, what the
// outputs have to say, the last values), drawn at most 4 times a second, and
// the recorder's messages on standard error: a message or a row on the same
// terminal never lands inside the line, which is taken away first. Messages
// may come from any thread.
class StatusLine {
 public:
  // Nothing is ever drawn when `terminal` is null; messages go to the
  // terminal, or to `messages` without one (none when both are null).
  StatusLine(std::FILE* terminal, int columns, std::FILE* messages = nullptr)
      : terminal_(terminal), messages_(terminal ? terminal : messages), columns_(columns) {}
  // After a sweep, at `now_us` on the loop's clock.
  void update(const Sweep& sweep, std::uint64_t now_us, const std::vector<SweepOutput*>& outputs);
  // Takes the line away (before a row on the same terminal, and at the end).
  void clear();
  // Writes `line` and its line end on standard error.
  void say(const std::string& line);

  static constexpr std::uint64_t redraw_us = 250'000;

 private:
  void clear_locked();
  int columns() const;

  std::mutex mutex_;
  std::FILE* terminal_;
  std::FILE* messages_;
  int columns_;
  bool drawn_ = false;  // the line stands on the terminal now
  bool ever_drawn_ = false;
  std::uint64_t last_drawn_us_ = 0;
  // The first sweep seen: the rate counts the sweeps after it over the time since.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> first_;  // (sweeps so far, time)
};

struct LoopResult {
  std::uint64_t sweeps = 0;
  std::uint64_t skipped_ticks = 0;
};

// Records until --count rows or --duration are reached or the end is asked
// for; the sweep under way when it is asked for is finished and written.
// A failed write throws OutputFailed out of it. Each row's time is the wall
// time at which its sweep was read, written with as many digits as tell
// every row from the one before; a wall clock that moved against the
// monotonic one, and a bus that reads as if no card were on it, are said
// once each through `status`.
LoopResult run_sampling_loop(const Options& options, ProgramReading& reading, const Ticks& ticks,
                             const std::vector<SweepOutput*>& outputs, StatusLine& status);

}  // namespace adc8::recorder
