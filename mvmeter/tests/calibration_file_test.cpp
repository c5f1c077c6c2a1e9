/*
 * Checks the byte layout of MVMETER.DAT and what becomes of the file when a save fails. The file
 * is written into the virtual PC's directory, the program loads it, and the tests compare its
 * tables or the file afterwards. In the failing saves, F2 opens the calibration menu and F10
 * starts the save, with the obstacle put in place between the two keys, after loading has
 * succeeded.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "mvmeter/tests/mvmeter_fixture.h"
#include "platform/testing/faulty_file_calls.h"

namespace adc8::mvmeter {
namespace {

class CalibrationFileTest : public MvmeterTest {};

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST_F(CalibrationFileTest, values_run_channel_by_channel_in_the_order_of_the_tables) {
  // 8 channels of 7 tables of 6 bytes each make 336 bytes; table t (1 to 7) of channel k begins at
  // 6 * (7 * k + t - 1).
  std::string file(336, '\0');
  // Channel 2, tables 1 to 7.
  const std::string channel_2 = bytes({0x81, 0, 0, 0, 0, 0x00}) +     // zero_mv 1.0
                                bytes({0x84, 0, 0, 0, 0, 0x20}) +     // full_mv 10.0
                                bytes({0x81, 0, 0, 0, 0, 0x80}) +     // zero_count -1.0
                                bytes({0x8C, 0, 0, 0, 0xF0, 0x7F}) +  // full_count 4095.0
                                bytes({0x80, 0, 0, 0, 0, 0x00}) +     // gain 0.5
                                bytes({0x80, 0, 0, 0, 0, 0x80}) +     // offset -0.5
                                bytes({0x00, 1, 2, 3, 4, 5});         // spare, a zero with bytes behind
  file.replace(6 * 7 * 2, channel_2.size(), channel_2);
  file[6 * 7 * 7] = '\x82';  // zero_mv of channel 7: 2.0
  pc.directory.write("MVMETER.DAT", file);
  EXPECT_FALSE(run());
  EXPECT_EQ(program.zero_mv[2], 1.0);
  EXPECT_EQ(program.full_mv[2], 10.0);
  EXPECT_EQ(program.zero_count[2], -1.0);
  EXPECT_EQ(program.full_count[2], 4095.0);
  EXPECT_EQ(program.gain[2], 0.5);
  EXPECT_EQ(program.offset[2], -0.5);
  EXPECT_EQ(program.spare[2], (SixByteReal{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(program.zero_mv[7], 2.0);
  EXPECT_EQ(program.zero_mv[1], 0.0);
  // Comparing whole files also covers the spare table: its zero has non-zero bytes behind the
  // exponent, which would be lost if it went through a double and back.
  EXPECT_EQ(program.calibration_bytes(), file);
}

TEST_F(CalibrationFileTest, a_failed_save_ends_with_the_systems_error_number_and_keeps_the_old_file) {
  struct Failure {
    const char* name;
    testing::FileCall call;
    int error_number;
    int status;
  };
  // The last column is the expected failure number. It equals the system's error number, except
  // for the write cut short, which has none (0) and is expected as 101.
  const Failure cases[] = {
      {"disk_full", testing::FileCall::write, ENOSPC, ENOSPC},
      {"write_cut_short", testing::FileCall::write, 0, 101},
      {"flush_fails", testing::FileCall::fsync, EIO, EIO},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc fresh;
    give_points_to(fresh);
    const std::string old = fresh.directory.read("MVMETER.DAT");
    Mvmeter saving(fresh.pc);
    // The fault is armed only once F2 has been sent, so it meets the save and not the start of the
    // program.
    fresh.keys.function_key(2).then([&] { fresh.file_calls.fail(c.call, c.error_number); }).function_key(10);
    try {
      fresh.run([&] { return saving.main(); });
      // Reached only if run() returns without throwing, which means the failure went unreported.
      ADD_FAILURE() << "the save did not fail";
    } catch (const ProgramFailure& failure) {
      EXPECT_EQ(failure.number, c.status);
      EXPECT_NE(failure.what_failed.find("I/O error writing MVMETER.DAT"), std::string::npos) << failure.what_failed;
    }
    // The fault is lifted first, so that reading the file back is not subject to it.
    fresh.file_calls.heal();
    EXPECT_EQ(fresh.directory.read("MVMETER.DAT"), old);
  }
}

TEST_F(CalibrationFileTest, a_file_made_read_only_after_the_start_is_not_replaced) {
  give_points();
  const std::string old = pc.directory.read("MVMETER.DAT");
  const std::filesystem::path path = pc.directory.path() / "MVMETER.DAT";
  // The permission must change after the start: a file that is read-only from the beginning gives
  // the missing-file message and the program ends there.
  pc.keys.function_key(2).then([&] { std::filesystem::permissions(path, std::filesystem::perms::owner_read); })
      .function_key(10);
  const std::optional<ProgramFailure> failure = run_to_failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, EACCES) << failure->what_failed;
  EXPECT_EQ(pc.directory.read("MVMETER.DAT"), old);
}

}  // namespace
}  // namespace adc8::mvmeter
