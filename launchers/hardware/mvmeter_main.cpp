// mvmeter on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "mvmeter/mvmeter.h"

int main(int argc, char** argv) {
  return adc8::launch::run_on_card(adc8::mvmeter::about, {argv + 1, argv + argc}, adc8::mvmeter::run);
}
