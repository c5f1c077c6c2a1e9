// A program built on rtdtemp's frame (rtdtemp or voltdio) on the virtual PC,
// fresh for each test, and checks of the screens the two programs share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "tests/harness/virtual_pc.h"

namespace adc8::rtdtemp {

inline constexpr std::uint8_t highlight = 0x3E;

template <class Program>
class ProgramTest : public ::testing::Test {
 protected:
  testing::VirtualPc pc;
  Program program{pc.pc};

  std::optional<int> run() {
    return pc.run([this] { return program.main(); });
  }
};

// The main menu with the program's own first line (UTF-8).
void expect_main_menu(const TextScreen& screen, std::string_view first_line);

}  // namespace adc8::rtdtemp
