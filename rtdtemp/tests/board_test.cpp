#include <cmath>

#include "rtdtemp/tests/rtdtemp_fixture.h"

namespace adc8::rtdtemp {
namespace {

TEST_F(RtdtempTest, read_board_selects_settles_and_averages_ten_conversions) {
  pc.signals.set(0, 7, 4095);
  EXPECT_EQ(program.read_board(7), 4095.0f);

  std::vector<std::string> expected = {"outb 0x100 0x37"};
  for (int i = 0; i < 10; ++i) {
    expected.push_back("outw 0x100 0x0037");
    expected.push_back("inb 0x101 0x1f");  // ready, result bits 8-11 all set
    expected.push_back("inb 0x100 0xff");
    expected.push_back("inb 0x101 0x1f");
  }
  EXPECT_EQ(pc.port_lines(), expected);

  // 20 ms after the selection, then 1 ms before each conversion.
  const auto& log = pc.port_log;
  EXPECT_GE(log[1].time_us - log[0].time_us, 20'000u);
  EXPECT_LT(log[1].time_us - log[0].time_us, 20'100u);
  for (std::size_t i = 1; i + 4 < log.size(); i += 4) EXPECT_GE(log[i + 1].time_us - log[i].time_us, 1'000u);
}

TEST_F(RtdtempTest, read_board_gives_the_mean_as_a_multiple_of_a_tenth) {
  pc.signals.set_sequence(2, [](int k) { return k % 2 ? 2048 : 2047; });
  EXPECT_EQ(program.read_board(2), 2047.5f);
  pc.signals.set_sequence(3, [](int k) { return k == 0 ? 1 : 0; });
  EXPECT_FLOAT_EQ(program.read_board(3), 0.1f);
}

TEST_F(RtdtempTest, read_board_repeats_the_output_bits_and_waits_for_ready_polling_the_status) {
  program.output = 0x10;
  pc.card.set_conversion_us(1'500);  // still busy 1 ms after the start
  pc.signals.set(0, 1, 0x2A5);
  EXPECT_EQ(program.read_board(1), float(0x2A5));
  auto lines = pc.port_lines();
  EXPECT_EQ(lines[0], "outb 0x100 0x11");
  EXPECT_EQ(lines[1], "outw 0x100 0x0011");
  EXPECT_EQ(lines[2], "inb 0x101 0x00");
  // The status is read until the ready bit comes, then the result.
  auto ready = std::find(lines.begin(), lines.end(), "inb 0x101 0x12");
  ASSERT_NE(ready, lines.end());
  EXPECT_EQ(*(ready + 1), "inb 0x100 0xa5");
  EXPECT_EQ(*(ready + 2), "inb 0x101 0x12");
}

TEST_F(RtdtempTest, a_dead_converter_gives_no_reading_within_a_bounded_time) {
  pc.card.set_stuck(true);
  const std::uint64_t start = pc.clock.peek_us();
  EXPECT_TRUE(std::isnan(program.read_board(0)));
  const std::uint64_t took = pc.clock.peek_us() - start;
  EXPECT_GE(took, 100'000u);
  EXPECT_LT(took, 150'000u);
  // The rest of the reading is abandoned: one conversion was started.
  auto lines = pc.port_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "outw 0x100 0x0030"), 1);
}

}  // namespace
}  // namespace adc8::rtdtemp
