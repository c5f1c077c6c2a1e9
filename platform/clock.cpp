#include "platform/clock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace adc8 {

namespace {

constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000u;

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * nanoseconds_per_second + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

SystemClock::SystemClock() {
  // The kernel may let a sleep run over by the thread's timer slack (50 us by
  // default) to bundle wake-ups; a reading of ten 1 ms waits would gain half
  // a millisecond. The smallest slack is 1 ns.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::uint64_t SystemClock::now_us() { return monotonic_ns() / 1000u; }

void SystemClock::sleep_us(std::uint64_t us) {
  // A sleep to an absolute deadline on the same clock as now_us: a signal
  // that interrupts it does not lengthen it, and it never ends early.
  const std::uint64_t deadline = monotonic_ns() + us * 1000u;
  const timespec until{static_cast<time_t>(deadline / nanoseconds_per_second),
                       static_cast<long>(deadline % nanoseconds_per_second)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace adc8
