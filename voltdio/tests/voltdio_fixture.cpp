#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {

void expect_main_menu(const TextScreen& screen) {
  EXPECT_SCREEN(screen, 25, 10, " Spannungen anzeigen   = F1  ", highlight);
  EXPECT_SCREEN(screen, 25, 12, " Meßeingänge eichen    = F2  ", highlight);
  EXPECT_SCREEN(screen, 25, 14, " Digitalausgänge       = F3  ", highlight);
  EXPECT_SCREEN(screen, 25, 16, " Digitaleingänge       = F4  ", highlight);
  EXPECT_SCREEN(screen, 25, 18, " Messung beenden       = F10 ", highlight);
}

}  // namespace adc8::voltdio
