// launchers/hardware: the hardware launcher behind each program's binary.
// It takes the card's ports on the x86 port bus and runs the program in this
// terminal on the system clock.
#pragma once

#include "platform/terminal/run_in_terminal.h"

namespace adc8::launch {

// Gains access to the card's ports and runs `program` in this terminal. When
// the ports cannot be had it says so on stderr, in one line, and returns 1
// before it touches the terminal or any file.
int run_on_card(const char* program_name, const Program& program);

}  // namespace adc8::launch
