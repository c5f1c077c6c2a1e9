// The entry of one calibration point, alike in both console programs: the
// request to connect the reference and type its value, the point's present
// value through a mask, and the line entry over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace adc8::console {

enum class CalibrationPoint { zero, full };

// At column 10, row 15, the request for the zero point and the full-scale point.
inline constexpr auto zero_point_request = "Eingangsspannung 1 anschliessen - Nullwert eintasten "_cp437;
inline constexpr auto full_point_request = "Eingangsspannung 2 anschliessen - Endwert eintasten "_cp437;
// At column 30, row 17.
inline constexpr auto confirm_with_enter = " Mit ENTER quittieren !"_cp437;

// Writes the request of `point` and the confirmation, then `value` through
// `mask` at column 62, row 15, and takes the line entry there, in the
// current colours. The first field of the typed line ("" for Enter alone),
// or nothing when the session ends during the entry.
std::optional<std::string> enter_point_value(TextScreen& screen, Keyboard& keyboard, CalibrationPoint point,
                                             float value, std::string_view mask);

}  // namespace adc8::console
