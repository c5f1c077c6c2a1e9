// Everything a program reaches of the PC it runs on.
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
