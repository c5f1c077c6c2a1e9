// Running a program in the user's terminal.
#pragma once

#include <functional>

#include "platform/clock.h"
#include "platform/pc.h"
#include "platform/port_bus.h"

namespace adc8 {

using Program = std::function<int(Pc&)>;

// Runs `program` on an 80 x 25 cell screen shown in this terminal, with the
// keyboard of this terminal, on `ports` and `clock`, with its data files in
// the current directory; the terminal is left as it was found on every way
// out. Returns the program's exit status (128 + the signal after an abort).
int run_in_terminal(PortBus& ports, Clock& clock, const Program& program);

// A program's keys come from the terminal: with its standard input
// redirected (a file, a pipe, /dev/null) it would end at once on the end of
// the input. Says so on stderr in one line and returns false in that case.
bool standard_input_is_a_terminal();

}  // namespace adc8
