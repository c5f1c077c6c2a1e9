// Start-up, the main menu with its key dispatch, and the end of the program.
#include "screen/program_frame.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace adc8::screen {

void ProgramFrame::main_menu() {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 25, 10, texts_.menu_show, 1);
  write_position(pc_.screen, 25, 12, texts::menu_calibrate, 1);
  write_position(pc_.screen, 25, 14, texts::menu_outputs, 1);
  write_position(pc_.screen, 25, 16, texts::menu_inputs, 1);
  write_position(pc_.screen, 25, 18, texts::menu_end, 1);
}

int ProgramFrame::main() {
  std::int16_t flag = 0;
  clear_screen(pc_.screen);
  pc_.screen.set_cursor_shape(CursorShape::hidden);

  ferr = read_datefile();
  if (ferr != 0) {
    flag = -1;
  } else {
    try {
      main_menu();
      key = 0;
      do {
        if (pc_.keyboard.key_waiting_idle(idle_poll_ms)) {
          key = static_cast<std::int16_t>(pc_.keyboard.read_key());
          if (key == 0) key = static_cast<std::int16_t>(pc_.keyboard.read_key());
          // Ordinary keys and scan codes share one range here: ';' acts as F1,
          // '<' as F2, '=' as F3, '>' as F4 and 'D' as F10.
          bool screen_shown = true;
          switch (key) {
            case key_f1: show(); break;
            case key_f2: calibrate(); break;
            case key_f3: output_menu(); break;
            case key_f4: input_menu(); break;
            default: screen_shown = false; break;
          }
          if (screen_shown) {
            main_menu();
            key = 0;
          }
        }
      } while (key != key_f10);
    } catch (const SessionEnded&) {
      // The session ends (terminated, terminal gone) on a screen that did not
      // leave on F10: the run ends as after F10 here, storing the calibration.
    }
    ferr = write_datefile();
    flag = ferr == 0 ? 0 : -1;
  }

  pc_.screen.set_attribute(screen::console_colours);
  pc_.screen.clear();
  pc_.screen.set_cursor_shape(CursorShape::underline);
  return flag & 0xFF;  // -1 reaches the operating system as 255
}

}  // namespace adc8::screen
