// voltdio on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "voltdio/voltdio.h"

int main() { return adc8::launch::run_on_card("voltdio", adc8::voltdio::run); }
