// rtdtemp on the virtual PC.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rtdtemp/rtdtemp.h"
#include "tests/harness/virtual_pc.h"

namespace adc8::rtdtemp {

inline constexpr std::uint8_t highlight = 0x3E;

class RtdtempTest : public ::testing::Test {
 protected:
  testing::VirtualPc pc;
  Rtdtemp program{pc.pc};

  std::optional<int> run() {
    return pc.run([this] { return program.main(); });
  }
  // The 16 lines of PT100.DAT for gains and offsets given per channel.
  static std::string date_file(const float (&s)[channels], const float (&n)[channels]);
  // A PT100.DAT that loads without a message: all gains and offsets 0.
  void give_empty_calibration();
};

}  // namespace adc8::rtdtemp
