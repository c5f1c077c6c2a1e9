// rtdtemp on the converter card at port 0x100.
#include "card/hardware_main.h"
#include "rtdtemp/rtdtemp.h"

int main() { return adc8::card::run_on_card("rtdtemp", adc8::rtdtemp::run); }
