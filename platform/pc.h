// platform: the PC as the programs see it, everything a program reaches of it:
// the cell screen, the keyboard with DOS key codes, the clock, the port bus,
// the data files and the number forms. Real implementations live in
// terminal/ (the only code that uses curses) and x86/, test doubles in
// testing/.
#pragma once

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/keyboard.h"
#include "platform/port_bus.h"
#include "platform/text_screen.h"

namespace adc8 {

struct Pc {
  TextScreen& screen;
  Keyboard& keyboard;
  Clock& clock;
  PortBus& ports;
  DataFiles& files;
};

}  // namespace adc8
