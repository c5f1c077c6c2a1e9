#include "tools/adc8log/sampling_loop.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>

#include "card/registers.h"
#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

// A wait is cut into slices of this length at most, so that the end asked
// for by a signal is seen soon even during a long interval.
constexpr std::uint64_t wait_slice_us = 100'000;

// The wall clock moving this much against the monotonic one between two
// sweeps is a step (the clock set, a suspend), not the clock's slewing.
constexpr std::chrono::microseconds step_threshold(500'000);

std::string empty_bus_message() {
  char text[200];
  std::snprintf(text, sizeof text,
                "adc8log: every port of the card at 0x%X reads 0xff, as a bus with no card on it does; "
                "the values are recorded as read",
                card::base_address);
  return text;
}

}  // namespace

void Ticks::wait_until_us(std::uint64_t deadline_us) const {
  while (!stop_requested()) {
    const std::uint64_t now = clock.now_us();
    if (now >= deadline_us) return;
    clock.sleep_us(std::min(deadline_us - now, wait_slice_us));
  }
}

namespace {

// "1 row", "2 rows".
std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int StatusLine::columns() const {
  // Asked at every draw: a terminal may be made narrower during a recording.
  winsize size{};
  if (ioctl(fileno(terminal_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return columns_;
}

void StatusLine::update(const Sweep& sweep, std::uint64_t now_us, const std::vector<SweepOutput*>& outputs) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  if (!first_) first_.emplace(sweep.sweeps_so_far, now_us);
  // Rows on the same terminal take the line away before each: it comes back
  // at the same pace, not after every row.
  if (ever_drawn_ && now_us - last_drawn_us_ < redraw_us) return;
  std::string line = counted(sweep.sweeps_so_far, "row", "rows");
  // A rate over the sweeps after the first: one sweep alone has none.
  if (const auto [first_sweeps, first_us] = *first_; sweep.sweeps_so_far > first_sweeps && now_us > first_us) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f",
                  static_cast<double>(sweep.sweeps_so_far - first_sweeps) * 1e6 / static_cast<double>(now_us - first_us));
    line += std::string(", ") + rate + "/s";
  }
  line += ", " + std::to_string(sweep.skipped_ticks_so_far) + " skipped";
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
  const int width = columns();
  const std::size_t room = width > 3 ? static_cast<std::size_t>(width - 3) : 1;
  if (line.size() > room) line.resize(room);
  std::fprintf(terminal_, "\r\033[K%s", line.c_str());
  std::fflush(terminal_);
  drawn_ = ever_drawn_ = true;
  last_drawn_us_ = now_us;
}

void StatusLine::clear_locked() {
  if (!terminal_ || !drawn_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  drawn_ = false;
}

void StatusLine::clear() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

void StatusLine::say(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!messages_) return;
  clear_locked();
  std::fputs((line + "\n").c_str(), messages_);
  std::fflush(messages_);
}

LoopResult run_sampling_loop(const Options& options, ProgramReading& reading, const Ticks& ticks,
                             const std::vector<SweepOutput*>& outputs, StatusLine& status) {
  using std::chrono::microseconds;
  const auto interval_us = static_cast<std::uint64_t>(options.interval.count());
  const std::uint64_t start_us = ticks.clock.now_us();
  const std::uint64_t duration_us = options.duration ? static_cast<std::uint64_t>(options.duration->count()) : 0;
  // Milliseconds tell rows apart from 10 ms on; faster, microseconds.
  const int digits = interval_us >= 10'000 ? 3 : 6;
  const microseconds unit(digits == 3 ? 1000 : 1);
  const bool rows_on_terminal =
      std::any_of(outputs.begin(), outputs.end(), [](const SweepOutput* output) { return output->writes_to_terminal(); });

  LoopResult result;
  std::uint64_t tick = 0;  // the number of the next tick
  std::optional<microseconds> wall_offset;  // wall clock minus monotonic clock, as last seen
  std::optional<std::chrono::sys_time<microseconds>> last_time;
  bool card_absent_said = false;
  while (!ticks.stop_requested()) {
    if (interval_us > 0) {
      const std::uint64_t tick_us = tick * interval_us;
      if (options.duration && tick_us >= duration_us) break;
      ticks.wait_until_us(start_us + tick_us);
      if (ticks.stop_requested()) break;
    } else if (options.duration && ticks.clock.now_us() - start_us >= duration_us) {
      break;
    }

    Sweep sweep;
    const auto read_at = ticks.wall_now();
    const std::uint64_t read_at_us = ticks.clock.now_us();
    const microseconds offset =
        std::chrono::duration_cast<microseconds>(read_at.time_since_epoch()) - microseconds(read_at_us);
    if (wall_offset && (offset - *wall_offset > step_threshold || *wall_offset - offset > step_threshold)) {
      char text[160];
      const double seconds = std::chrono::duration<double>(offset - *wall_offset).count();
      std::snprintf(text, sizeof text,
                    "adc8log: the system clock moved %.3f s %s (set, or a suspend); the rows carry its new time",
                    std::abs(seconds), seconds > 0 ? "forward" : "back");
      status.say(text);
    }
    wall_offset = offset;
    // Two rows never share a time: one read within the same unit as the
    // row before (or a hair before it) takes the next unit.
    std::chrono::sys_time<microseconds> time = std::chrono::floor<microseconds>(read_at);
    time -= time.time_since_epoch() % unit;
    if (last_time && time <= *last_time && *last_time - time < step_threshold) time = *last_time + unit;
    last_time = time;
    sweep.time = time;
    sweep.fraction_digits = digits;
    sweep.channels = reading.read(options.channels);
    sweep.card_absent = reading.empty_bus();
    reading.add_digital_states(sweep);
    sweep.sweeps_so_far = ++result.sweeps;
    if (sweep.card_absent && !card_absent_said) {
      status.say(empty_bus_message());
      card_absent_said = true;
    }

    const std::uint64_t after_us = ticks.clock.now_us() - start_us;
    if (interval_us > 0) {
      // The next tick is the first whose time has not passed yet.
      std::uint64_t next = tick + 1;
      if (after_us > next * interval_us) next = (after_us + interval_us - 1) / interval_us;
      result.skipped_ticks += next - tick - 1;
      tick = next;
    }
    sweep.skipped_ticks_so_far = result.skipped_ticks;

    if (rows_on_terminal) status.clear();
    for (SweepOutput* output : outputs) output->write(sweep);
    status.update(sweep, start_us + after_us, outputs);
    if (options.count && result.sweeps >= *options.count) break;
  }
  return result;
}

}  // namespace adc8::recorder
