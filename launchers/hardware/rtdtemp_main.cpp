// rtdtemp on the converter card at port 0x100.
#include "launchers/hardware/run_on_card.h"
#include "rtdtemp/rtdtemp.h"

int main() { return adc8::launch::run_on_card("rtdtemp", adc8::rtdtemp::run); }
