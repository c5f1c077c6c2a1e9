#include "tests/way_out/way_out.h"

#include <cstdint>
#include <optional>

namespace adc8::way_out {
namespace {

TEST_P(WayOut, the_end_of_the_session_ends_the_program_within_a_second_as_its_normal_end_does) {
  const WayOutRow& row = GetParam();
  testing::VirtualPc pc;
  row.reach(pc);
  std::optional<std::uint64_t> closed_us;
  pc.keys.pause_ms(100)
      .then([&] {
        EXPECT_NE(pc.screen.dump().find(row.shown), std::string::npos)
            << "not on the screen: " << row.shown << "\n" << pc.screen.dump();
        closed_us = pc.clock.peek_us();
      })
      .close_session();
  std::optional<int> status = pc.run([&] { return row.program(pc.pc); });
  ASSERT_TRUE(closed_us) << "the program ended before the session did";
  ASSERT_TRUE(status) << "the program still runs";
  EXPECT_EQ(*status, row.status);
  EXPECT_LE(pc.clock.peek_us() - *closed_us, 1'000'000u);
  row.check_files(pc);
}

}  // namespace
}  // namespace adc8::way_out
