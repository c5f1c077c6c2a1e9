/*
 * Checks read_board on a simulated card by its result and its port traffic: two conversions for a
 * reading, the second one returned, a bounded wait, and NaN when no conversion completes. The card
 * is set up first; the port log then shows how the value was obtained.
 */
#include <cmath>

#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {
namespace {

TEST_F(VoltdioTest, read_board_converts_twice_without_a_pause_and_keeps_the_second_result) {
  pc.card.set_conversion_us(0);
  pc.signals.set_sequence(7, [](int conversion) { return conversion == 0 ? 0x123 : 0xABC; });
  EXPECT_EQ(program.read_board(7), float(0xABC));
  // 0x37 is channel 7 in the low bits with 0x30 above it; the 1 ending 0x11 is the result's top
  // digit and 0x23 the rest, giving 0x123.
  const std::vector<std::string> one_conversion = {"outw 0x100 0x0037", "inb 0x101 0x11", "inb 0x100 0x23",
                                                   "inb 0x101 0x11"};
  std::vector<std::string> expected = one_conversion;
  expected.insert(expected.end(), {"outw 0x100 0x0037", "inb 0x101 0x1a", "inb 0x100 0xbc", "inb 0x101 0x1a"});
  EXPECT_EQ(pc.port_lines(), expected);
  EXPECT_LT(pc.port_log.back().time_us - pc.port_log.front().time_us, 100u) << "no delay";

  // The output bits go with the channel.
  pc.port_log.clear();
  program.output = 0x10;
  program.read_board(2);
  EXPECT_EQ(pc.port_lines()[0], "outw 0x100 0x0012");
  EXPECT_EQ(pc.card.output_bits(), 0x10);
}

TEST_F(VoltdioTest, read_board_waits_for_a_slow_converter_instead_of_taking_a_stale_result) {
  pc.card.set_conversion_us(500);
  pc.signals.set(0, 1, 0x464);
  EXPECT_EQ(program.read_board(1), float(0x464));
  pc.signals.set(pc.clock.peek_us(), 1, 2000);
  EXPECT_EQ(program.read_board(1), 2000.0f) << "not the previous result still latched";
  const auto lines = pc.port_lines();
  // While busy, the low digit still shows the 4 of the old 0x464.
  EXPECT_GT(std::count(lines.begin(), lines.end(), "inb 0x101 0x04"), 10) << "the status is polled while busy";
}

TEST_F(VoltdioTest, a_dead_converter_gives_no_reading_within_a_bounded_time) {
  pc.card.set_stuck(true);
  const std::uint64_t start = pc.clock.peek_us();
  EXPECT_TRUE(std::isnan(program.read_board(0)));
  EXPECT_LT(pc.clock.peek_us() - start, 150'000u);
  const auto lines = pc.port_lines();
  // A second start would mean waiting out a second timeout.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "outw 0x100 0x0030"), 1) << "the reading is given up";
}

}  // namespace
}  // namespace adc8::voltdio
