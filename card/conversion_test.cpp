#include "card/conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace adc8::card {
namespace {

// A status port whose ready bit comes `ready_after_us` after the start, or
// never; every status read is logged with its time.
struct StatusPort final : PortBus {
  StatusPort(VirtualClock& clock, std::optional<std::uint64_t> ready_after_us)
      : clock(clock), ready_at_us(ready_after_us ? std::optional(clock.peek_us() + *ready_after_us) : std::nullopt) {}
  std::uint8_t inb(std::uint16_t port) override {
    if (port != base_address + status_port) return 0;
    reads_at_us.push_back(clock.peek_us());
    return ready_at_us && clock.peek_us() >= *ready_at_us ? ready_bit : 0;
  }
  std::uint16_t inw(std::uint16_t) override { return 0; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}

  VirtualClock& clock;
  std::optional<std::uint64_t> ready_at_us;
  std::vector<std::uint64_t> reads_at_us;
};

TEST(ReadyWaitTest, AConversionOfNormalLengthIsSeenAtOnce) {
  for (std::uint64_t conversion_us : {0u, 25u, 90u}) {
    SCOPED_TRACE(conversion_us);
    VirtualClock clock(1);  // every look at the clock costs a microsecond
    StatusPort port(clock, conversion_us);
    const std::uint64_t start = clock.peek_us();
    EXPECT_TRUE(wait_until_ready(port, clock, base_address));
    EXPECT_LE(clock.peek_us() - start, conversion_us + 3);
  }
}

TEST(ReadyWaitTest, ADeadConverterIsLookedAtOnceAMillisecondUntilTheDeadline) {
  VirtualClock clock(1);
  StatusPort port(clock, std::nullopt);
  const std::uint64_t start = clock.peek_us();
  EXPECT_FALSE(wait_until_ready(port, clock, base_address));
  const std::uint64_t took = clock.peek_us() - start;
  EXPECT_GT(took, ready_timeout_us);
  EXPECT_LT(took, ready_timeout_us + 10);
  // Polled without a pause for the busy stretch only, then once in each
  // pause: two hundred reads where a busy loop would make fifty thousand.
  EXPECT_LT(port.reads_at_us.size(), busy_poll_us + ready_timeout_us / idle_poll_us + 5);
  for (std::size_t i = 1; i < port.reads_at_us.size(); ++i)
    EXPECT_LE(port.reads_at_us[i] - port.reads_at_us[i - 1], idle_poll_us + 3);
  // The status is read once more at the deadline before the wait gives up.
  EXPECT_GT(port.reads_at_us.back() - start, ready_timeout_us);
}

TEST(ReadyWaitTest, ASlowConversionIsSeenWithinAPauseOfItsEnd) {
  for (std::uint64_t conversion_us : {150u, 5'000u, 99'999u}) {
    SCOPED_TRACE(conversion_us);
    VirtualClock clock(1);
    StatusPort port(clock, conversion_us);
    const std::uint64_t start = clock.peek_us();
    EXPECT_TRUE(wait_until_ready(port, clock, base_address));
    EXPECT_LE(clock.peek_us() - start, conversion_us + idle_poll_us + 3);
  }
}

}  // namespace
}  // namespace adc8::card
