// The texts of voltmtr's screens that more than one place needs, in code
// page 437. Each covers a fixed run of columns, blanks included.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/cp437.h"

namespace adc8::voltmtr::texts {

// A display line from column 20: this, the channel number as a value, then
// the field of the value up to the unit, whose "=" stands in column 35.
inline constexpr auto display_channel = " Meßeingang "_cp437;
inline constexpr auto display_unit = "=             V"_cp437;

// Why an entry gave no point, at column 10, row 19.
inline constexpr auto no_reading = " Keine Messung: der Wandler antwortet nicht ! "_cp437;
inline constexpr auto out_of_range = " Spannung außerhalb des Zahlenbereichs: nicht übernommen ! "_cp437;
inline constexpr std::size_t longest_message = std::max(no_reading.size(), out_of_range.size());

// Channels whose two points have the same count keep their line when the
// screen is left; this line at column 1, row 20 names them.
inline constexpr auto channels_kept = " Nicht berechnet (gleicher Meßwert bei Null- und Endwert):"_cp437;
// Those whose line lies beyond the range of a single, at column 1, row 21.
inline constexpr auto channels_beyond_range = " Nicht berechnet (Gerade außerhalb des Zahlenbereichs):"_cp437;

}  // namespace adc8::voltmtr::texts
