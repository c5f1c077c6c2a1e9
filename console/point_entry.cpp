/*
 * Draws the request, the confirmation and the masked present value, then has the operator type
 * over that value and keeps the first field of the typed line.
 */
#include "console/point_entry.h"

#include "console/console.h"

namespace adc8::console {

namespace {
constexpr int value_column = 62;
constexpr int value_row = 15;
}  // namespace

std::optional<std::string> enter_point_value(TextScreen& screen, Keyboard& keyboard, CalibrationPoint point,
                                             float value, std::string_view mask) {
  write_at(screen, 10, value_row,
           point == CalibrationPoint::zero ? zero_point_request.view() : full_point_request.view());
  write_at(screen, 30, 17, confirm_with_enter);
  // Same column and row as the entry below, so the typed characters overwrite this value in place.
  write_at(screen, value_column, value_row, masked(value, mask));
  const std::optional<std::string> line = line_entry(screen, keyboard, value_column, value_row);
  if (!line) return std::nullopt;
  return first_field(*line);
}

}  // namespace adc8::console
