// The end of a run of the console programs, alike in tcmeter and voltmtr.
#pragma once

#include <functional>

namespace adc8::console {

// Runs `start_up_and_main_menu` to its end, F10 in the main menu. When the
// session ends on another screen the run ends the same way: these programs
// store nothing at their end. The exit status: 0.
int run_to_end(const std::function<void()>& start_up_and_main_menu);

}  // namespace adc8::console
