// mvmeter on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "mvmeter/mvmeter.h"

int main() { return adc8::launch::run_on_card("mvmeter", adc8::mvmeter::run); }
