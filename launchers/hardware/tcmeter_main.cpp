// tcmeter on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "tcmeter/tcmeter.h"

int main() { return adc8::launch::run_on_card("tcmeter", adc8::tcmeter::run); }
