// The tests of a program built on the frame (rtdtemp or voltdio): its
// fixture, and checks of the screens the two programs share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tests/harness/program_test.h"

namespace adc8::screen {

inline constexpr std::uint8_t highlight = 0x3E;

using testing::ProgramTest;

// The main menu with the program's own first line (UTF-8).
void expect_main_menu(const TextScreen& screen, std::string_view first_line);

// The program `run` (named `program_name`) started on its data file
// `file_name` holding `bytes`, which opens but cannot be read (an I/O
// error): the read-error screen, and after a key the end with status 255
// and the line on stderr that names the file and the reason; the file stays
// as it was.
void expect_unreadable_file_ends_on_the_read_error(const std::function<int(Pc&)>& run, std::string_view program_name,
                                                   const std::string& file_name, const std::string& bytes);

}  // namespace adc8::screen
