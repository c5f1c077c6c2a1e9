// The screens of the two digital outputs and the three digital inputs.
#include "card/registers.h"
#include "screen/program_frame.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace adc8::screen {

namespace {

// A set output bit drives the output LOW; a set input bit reads HIGH.
std::string_view output_state(int bits, int bit) { return (bits & bit) ? texts::state_low : texts::state_high; }
std::string_view input_state(int bits, int bit) { return (bits & bit) ? texts::state_high : texts::state_low; }

// The inputs are looked at this often: a change or a key shows within a few
// of these, and watching them costs next to no processor time.
constexpr int input_poll_ms = 5;

}  // namespace

void ProgramFrame::output_menu() {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 25, 10, texts::outputs_title, 1);
  write_position(pc_.screen, 25, 12, texts_.output_labels[0], 1);
  write_position(pc_.screen, 25, 14, texts_.output_labels[1], 1);
  write_position(pc_.screen, 25, 16, texts::outputs_end, 1);
  do {
    write_position(pc_.screen, 43, 12, output_state(output, card::output_1_bit), 1);
    write_position(pc_.screen, 43, 14, output_state(output, card::output_2_bit), 1);
    if (pc_.keyboard.key_waiting_idle(idle_poll_ms)) {
      key = static_cast<std::int16_t>(pc_.keyboard.read_key());
      if (key == 0) {
        key = static_cast<std::int16_t>(pc_.keyboard.read_key());
        int toggle = key == key_f1 ? card::output_1_bit : key == key_f2 ? card::output_2_bit : 0;
        if (toggle) {
          output = static_cast<std::int16_t>(output ^ toggle);
          pc_.ports.outb(address, static_cast<std::uint8_t>((channel & 0xFF) | (output & 0xFF)));
        }
      }
      // An ordinary key keeps its own code: 'D' (68) leaves like F10.
    }
  } while (key != key_f10);
}

void ProgramFrame::input_menu() {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 25, 10, texts::inputs_title, 1);
  write_position(pc_.screen, 25, 12, texts_.input_labels[0], 1);
  write_position(pc_.screen, 25, 14, texts_.input_labels[1], 1);
  write_position(pc_.screen, 25, 16, texts_.input_labels[2], 1);
  write_position(pc_.screen, 25, 18, texts::inputs_end, 1);
  do {
    // One word read at base+1: its low byte is the status byte.
    const int status = pc_.ports.inw(static_cast<std::uint16_t>(address + card::status_port)) & 0xFF;
    write_position(pc_.screen, 40, 12, input_state(status, card::input_1_bit), 1);
    write_position(pc_.screen, 40, 14, input_state(status, card::input_2_bit), 1);
    write_position(pc_.screen, 40, 16, input_state(status, card::input_3_bit), 1);
    if (pc_.keyboard.key_waiting_idle(input_poll_ms)) {
      key = static_cast<std::int16_t>(pc_.keyboard.read_key());
      key = key == 0 ? static_cast<std::int16_t>(pc_.keyboard.read_key()) : 0;
    }
  } while (key != key_f10);
}

}  // namespace adc8::screen
