// What the console programs do alike around their screens: the reading of
// one input (its channel byte written twice starts one conversion) and the
// end of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace adc8::console {

// One conversion of input `channel` (0-7; 8 the reference-junction sensor)
// of the card at `base_port`: the count, or nothing when the converter did
// not answer.
std::optional<int> convert_channel(PortBus& ports, Clock& clock, std::uint16_t base_port, int channel);

// Runs `start_up_and_main_menu` to its end, F10 in the main menu. When the
// session ends on another screen the run ends the same way: these programs
// store nothing at their end. The exit status: 0.
int run_to_end(const std::function<void()>& start_up_and_main_menu);

}  // namespace adc8::console
