// voltmtr on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "voltmtr/voltmtr.h"

int main() { return adc8::launch::run_on_card("voltmtr", adc8::voltmtr::run); }
