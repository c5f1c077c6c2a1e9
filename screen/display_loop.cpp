// The live display's loop of the programs on the frame.
#include "screen/program_frame.h"

namespace adc8::screen {

void ProgramFrame::run_display(const std::function<void(int channel)>& show_channel) {
  int i = 0;
  key = 0;
  do {
    show_channel(i);
    if (pc_.keyboard.key_waiting()) {
      // Every waiting key is read, so that keys typed before F10 do not
      // hold it up by a reading each.
      do {
        key = static_cast<std::int16_t>(pc_.keyboard.read_key());
        key = key == 0 ? static_cast<std::int16_t>(pc_.keyboard.read_key()) : 0;
      } while (key != key_f10 && pc_.keyboard.key_waiting());
    } else {
      i = (i + 1) % channels;
    }
  } while (key != key_f10);
}

}  // namespace adc8::screen
