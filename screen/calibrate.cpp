// The calibration dialog: two references per channel, typed in and measured,
// turned into the channel's gain and offset when the screen is left.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/c_numbers.h"
#include "platform/line_input.h"
#include "platform/two_point_line.h"
#include "screen/program_frame.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace adc8::screen {

namespace {

// The entry buffer holds 19 characters and its terminator.
constexpr std::size_t key_input_length = 19;

// Rows below the first advice line.
constexpr int select_offset = 3;
constexpr int entry_offset = 11;

std::string channel_indicator(int channel) { return {' ', static_cast<char>('0' + channel), ' '}; }

}  // namespace

void ProgramFrame::calibrate_menu() {
  const CalibrationTexts& layout = texts_.calibration;
  const auto row = [&](int offset) { return static_cast<std::int16_t>(layout.first_row + offset); };
  clear_screen(pc_.screen);
  write_position(pc_.screen, layout.advice_column, row(0), texts::calibrate_advice_1, 1);
  write_position(pc_.screen, layout.advice_column, row(1), layout.advice_2, 1);
  write_position(pc_.screen, 20, row(select_offset), texts::calibrate_select, 1);
  write_position(pc_.screen, 25, row(5), texts::calibrate_reference_1, 1);
  write_position(pc_.screen, 25, row(7), texts::calibrate_reference_2, 1);
  write_position(pc_.screen, 25, row(9), texts::calibrate_end, 1);
}

void ProgramFrame::enter_reference(int reference) {
  const CalibrationTexts& layout = texts_.calibration;
  const auto entry_row = static_cast<std::int16_t>(layout.first_row + entry_offset);
  TextScreen& screen = pc_.screen;
  write_position(screen, 20, entry_row, layout.connect[reference - 1], 1);
  write_position(screen, 20, static_cast<std::int16_t>(entry_row + 2), layout.confirm, 1);
  write_position(screen, 20, static_cast<std::int16_t>(entry_row + 1), layout.prompt, 1);
  write_position(screen, 28, static_cast<std::int16_t>(entry_row + 1), "", 1);
  screen.set_cursor_shape(CursorShape::solid_block);
  std::optional<std::string> key_input = read_word(screen, pc_.keyboard, key_input_length);
  screen.set_cursor_shape(CursorShape::hidden);
  if (!key_input) return;  // the session ends: nothing typed is taken
  // A decimal comma works like a decimal point.
  std::replace(key_input->begin(), key_input->end(), ',', '.');
  const float wert = static_cast<float>(parse_c_number(*key_input));

  const std::string blanks(54, ' ');
  for (int row = entry_row; row <= entry_row + 2; ++row) write_position(screen, 20, static_cast<std::int16_t>(row), blanks, 0);

  // A value beyond the range of a single is no point: the previous one, if any, stays.
  if (!std::isfinite(wert)) {
    write_position(screen, 20, entry_row, texts::out_of_range, 1);
    return;
  }
  // The reading is taken with the reference still connected.
  const float reading = read_board(static_cast<std::uint8_t>(channel));
  if (std::isnan(reading)) {
    // No point without a reading: the previous one, if any, stays.
    write_position(screen, 20, entry_row, texts::no_reading, 1);
    return;
  }
  (reference == 1 ? date.y1 : date.y2)[channel] = wert;
  (reference == 1 ? date.x1 : date.x2)[channel] = reading;
}

void ProgramFrame::calibrate() {
  const CalibrationTexts& layout = texts_.calibration;
  calibrate_menu();
  key = 0;
  do {
    pc_.screen.set_attribute(layout.indicator_colours);
    write_position(pc_.screen, 53, static_cast<std::int16_t>(layout.first_row + select_offset),
                   channel_indicator(channel), 2);
    if (pc_.keyboard.key_waiting_idle(idle_poll_ms)) {
      key = static_cast<std::int16_t>(pc_.keyboard.read_key());
      if (key >= '0' && key <= '7') channel = static_cast<std::int16_t>(key - '0');
      if (key != 0) {
        key = 1;  // no ordinary key ends the screen
      } else {
        key = static_cast<std::int16_t>(pc_.keyboard.read_key());
        if (key == key_f1) enter_reference(1);
        if (key == key_f2) enter_reference(2);
      }
    }
  } while (key != key_f10);
  compute_lines();
}

void ProgramFrame::compute_lines() {
  for (int i = 0; i < channels; ++i) {
    Data& d = date;
    const bool no_entries = d.y1[i] == 0 && d.y2[i] == 0 && d.x1[i] == 0 && d.x2[i] == 0;
    if (no_entries && texts_.calibration.skip_channels_without_entries) continue;
    // Equal points give no line, nor does a line beyond the range of a single:
    // the channel keeps its own.
    const TwoPointLine<float> line =
        two_point_line<float>(d.y1[i], d.x1[i], d.y2[i], d.x2[i], {.values_must_differ = true});
    if (!line.computed()) {
      clear_screen(pc_.screen);
      write_position(pc_.screen, 20, 12, texts::calibration_error, 1);
      write_position(pc_.screen, 46, 12, channel_indicator(i), 1);
      write_position(pc_.screen, 20, 13, texts::continue_with_any_key, 1);
      // The key echoes behind the message. Both codes of a function key are
      // read, so that its scan code does not reach the main menu.
      int code = pc_.keyboard.read_key();
      const char echo = static_cast<char>(code);
      pc_.screen.write(std::string_view(&echo, 1));
      if (code == 0) pc_.keyboard.read_key();
      continue;
    }
    d.s[i] = line.gain;
    d.n[i] = line.offset;
  }
}

}  // namespace adc8::screen
