// adc8log on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "tools/adc8log/recorder.h"

int main(int argc, char** argv) {
  return adc8::recorder::run_adc8log(
      {argv + 1, argv + argc},
      [](const adc8::recorder::RecordOnCard& use) { return adc8::launch::use_card("adc8log", use); }, stdout, stderr);
}
