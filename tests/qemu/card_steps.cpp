/*
 * Runs rtdtemp's own reading and menu routines on the caller's port bus with scripted keys, and
 * gathers what they return, store and draw.
 */
#include "tests/qemu/card_steps.h"

#include "platform/data_files.h"
#include "platform/pc.h"
#include "platform/testing/scripted_keyboard.h"
#include "platform/text_screen.h"
#include "rtdtemp/rtdtemp.h"

namespace adc8::qemu {

CardStepsResult run_card_steps(PortBus& ports, VirtualClock& clock) {
  ScriptedKeyboard keys(clock);
  TextScreen screen;
  DirectoryFiles files(".");  // the steps touch no file
  Pc pc{screen, keys, clock, ports, files};
  rtdtemp::Rtdtemp program(pc);
  program.channel = 2;

  CardStepsResult result;
  result.first_reading = program.read_board(5);
  // Queued before the menu is entered, because nothing can press a key once it runs.
  keys.function_key(1).function_key(10);
  program.output_menu();
  result.output_after = program.output;
  keys.function_key(10);
  program.input_menu();
  // The menu has already returned, so this relies on its text still being on the screen.
  result.inputs = screen.text_at(40, 12, 6) + "|" + screen.text_at(40, 14, 6) + "|" + screen.text_at(40, 16, 6);
  result.second_reading = program.read_board(7);
  return result;
}

}  // namespace adc8::qemu
