#include "tests/way_out/way_out.h"

#include <cstdint>
#include <optional>

#include "platform/program_failure.h"

namespace adc8::way_out {
namespace {

TEST_P(WayOut, the_end_of_the_session_ends_the_program_within_a_second_as_its_normal_end_does) {
  const WayOutRow& row = GetParam();
  testing::VirtualPc pc;
  row.reach(pc);
  // The session ends at a time of the script, whatever the program is busy
  // with then; the second counts from there.
  pc.keys.pause_ms(100);
  const std::uint64_t closed_us = pc.keys.script_time_us();
  bool looked = false;
  pc.keys
      .then([&] {
        EXPECT_NE(pc.screen.dump().find(row.shown), std::string::npos)
            << "not on the screen: " << row.shown << "\n" << pc.screen.dump();
        looked = true;
      })
      .close_session();
  // A run that ends on a failure ends with the failure's status.
  std::optional<int> status = pc.run([&] {
    try {
      return row.program(pc.pc);
    } catch (const ProgramFailure& failure) {
      return failure.number;
    }
  });
  ASSERT_TRUE(looked) << "the program ended before the session did";
  ASSERT_TRUE(status) << "the program still runs";
  EXPECT_EQ(*status, row.status);
  EXPECT_LE(pc.clock.peek_us() - closed_us, 1'000'000u);
  row.check_files(pc);
}

}  // namespace
}  // namespace adc8::way_out
