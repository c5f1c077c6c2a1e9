#include "tools/adc8log/sampling_loop.h"

#include <algorithm>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

// A wait is cut into slices of this length at most, so that the end asked
// for by a signal is seen soon even during a long interval.
constexpr std::uint64_t wait_slice_us = 100'000;

}  // namespace

void Ticks::wait_until_us(std::uint64_t deadline_us) const {
  while (!stop_requested()) {
    const std::uint64_t now = clock.now_us();
    if (now >= deadline_us) return;
    clock.sleep_us(std::min(deadline_us - now, wait_slice_us));
  }
}

void StatusLine::update(const Sweep& sweep, std::uint64_t now_us, std::uint64_t start_us,
                        const std::vector<SweepOutput*>& outputs) {
  if (!terminal_ || (drawn_ && now_us - last_drawn_us_ < redraw_us)) return;
  const double seconds = static_cast<double>(now_us - start_us) / 1e6;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(sweep.sweeps_so_far) / seconds : 0.0);
  std::string line = std::to_string(sweep.sweeps_so_far) + " rows, " + rate + "/s, " +
                     std::to_string(sweep.skipped_ticks_so_far) + " skipped";
  for (const SweepOutput* output : outputs)
    if (std::string text = output->status(); !text.empty()) line += ", " + text;
  line += " |";
  for (const ChannelReading& reading : sweep.channels) {
    char value[32] = "--";
    if (reading.value) std::snprintf(value, sizeof value, "%.4g", static_cast<double>(*reading.value));
    line += " " + std::to_string(reading.channel) + ":" + value;
  }
  // Room at the end for the terminal's echo of Ctrl-C ("^C"): a line that
  // wrapped could not be taken away again.
  const std::size_t room = columns_ > 3 ? static_cast<std::size_t>(columns_ - 3) : 1;
  if (line.size() > room) line.resize(room);
  std::fprintf(terminal_, "\r\033[K%s", line.c_str());
  std::fflush(terminal_);
  drawn_ = true;
  last_drawn_us_ = now_us;
}

void StatusLine::clear() {
  if (!terminal_ || !drawn_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  drawn_ = false;
}

LoopResult run_sampling_loop(const Options& options, ProgramReading& reading, const Ticks& ticks,
                             const std::vector<SweepOutput*>& outputs, StatusLine& status) {
  const auto interval_us = static_cast<std::uint64_t>(options.interval.count());
  const std::uint64_t start_us = ticks.clock.now_us();
  const std::chrono::system_clock::time_point wall_start = ticks.wall_now();
  const std::uint64_t duration_us = options.duration ? static_cast<std::uint64_t>(options.duration->count()) : 0;

  LoopResult result;
  std::uint64_t tick = 0;  // the number of the next tick
  while (!ticks.stop_requested()) {
    std::uint64_t tick_us = 0;  // since the start
    if (interval_us > 0) {
      tick_us = tick * interval_us;
      if (options.duration && tick_us >= duration_us) break;
      ticks.wait_until_us(start_us + tick_us);
      if (ticks.stop_requested()) break;
    } else {
      tick_us = ticks.clock.now_us() - start_us;
      if (options.duration && tick_us >= duration_us) break;
    }

    Sweep sweep;
    sweep.time = wall_start + std::chrono::microseconds(tick_us);
    sweep.channels = reading.read(options.channels);
    reading.add_digital_states(sweep);
    sweep.sweeps_so_far = ++result.sweeps;

    const std::uint64_t after_us = ticks.clock.now_us() - start_us;
    if (interval_us > 0) {
      // The next tick is the first whose time has not passed yet.
      std::uint64_t next = tick + 1;
      if (after_us > next * interval_us) next = (after_us + interval_us - 1) / interval_us;
      result.skipped_ticks += next - tick - 1;
      tick = next;
    }
    sweep.skipped_ticks_so_far = result.skipped_ticks;

    for (SweepOutput* output : outputs) output->write(sweep);
    status.update(sweep, start_us + after_us, start_us, outputs);
    if (options.count && result.sweeps >= *options.count) break;
  }
  return result;
}

}  // namespace adc8::recorder
