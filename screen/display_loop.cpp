// The live display's loop of the programs on the frame.
#include "screen/program_frame.h"

namespace adc8::screen {

void ProgramFrame::run_display(const std::function<void(int channel)>& show_channel) {
  int i = 0;
  key = 0;
  do {
    show_channel(i);
    if (pc_.keyboard.key_waiting()) key = f10_among_waiting_keys(pc_.keyboard) ? key_f10 : 0;
    else i = (i + 1) % channels;
  } while (key != key_f10);
}

}  // namespace adc8::screen
