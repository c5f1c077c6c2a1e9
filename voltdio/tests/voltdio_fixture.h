// voltdio on the virtual PC.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/harness/virtual_pc.h"
#include "voltdio/voltdio.h"

namespace adc8::voltdio {

inline constexpr std::uint8_t highlight = 0x3E;
inline constexpr std::uint8_t background = 0x13;
inline constexpr std::uint8_t erased = 0x10;

class VoltdioTest : public ::testing::Test {
 protected:
  testing::VirtualPc pc;
  Voltdio program{pc.pc};

  std::optional<int> run() {
    return pc.run([this] { return program.main(); });
  }
  // A VOLTDIO.DAT that loads without a message: the record all zero.
  void give_empty_record() { pc.directory.write("VOLTDIO.DAT", std::string(record_size, '\0')); }
  // On the calibration screen: the zero point (1) or end point (2) with
  // `value` typed and RETURN.
  void enter(int point, const char* value) { pc.keys.function_key(point).pause_ms(10).type(value).press(13).pause_ms(10); }
};

void expect_main_menu(const TextScreen& screen);

}  // namespace adc8::voltdio
