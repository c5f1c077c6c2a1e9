// rtdtemp on the virtual PC.
#pragma once

#include <string>

#include "rtdtemp/rtdtemp.h"
#include "screen/tests/program_test.h"

namespace adc8::rtdtemp {

using screen::expect_main_menu;
using screen::highlight;
using screen::ProgramTest;

class RtdtempTest : public ProgramTest<Rtdtemp> {
 protected:
  // The 16 lines of PT100.DAT for gains and offsets given per channel.
  static std::string date_file(const float (&s)[channels], const float (&n)[channels]);
  // A PT100.DAT that loads without a message: all gains and offsets 0.
  void give_empty_calibration();
};

inline void expect_main_menu(const TextScreen& screen) { expect_main_menu(screen, " Temperaturen anzeigen = F1  "); }

}  // namespace adc8::rtdtemp
