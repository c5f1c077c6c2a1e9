#include "console/program_run.h"

#include "platform/keyboard.h"

namespace adc8::console {

int run_to_end(const std::function<void()>& start_up_and_main_menu) {
  try {
    start_up_and_main_menu();
  } catch (const SessionEnded&) {
    // A screen went on past the F10 of the ending session: the run ends here all the same.
  }
  return 0;
}

}  // namespace adc8::console
