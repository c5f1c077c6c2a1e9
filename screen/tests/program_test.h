// The tests of a program built on the frame (rtdtemp or voltdio): its
// fixture, and checks of the screens the two programs share.
#pragma once

#include <cstdint>
#include <string_view>

#include "tests/harness/program_test.h"

namespace adc8::screen {

inline constexpr std::uint8_t highlight = 0x3E;

using testing::ProgramTest;

// The main menu with the program's own first line (UTF-8).
void expect_main_menu(const TextScreen& screen, std::string_view first_line);

}  // namespace adc8::screen
