/*
 * Expects the program's own first line at row 10 of column 25 and the four shared lines at rows
 * 12, 14, 16 and 18, all highlighted.
 */
#include "screen/tests/program_test.h"

namespace adc8::screen {

void expect_main_menu(const TextScreen& screen, std::string_view first_line) {
  EXPECT_SCREEN(screen, 25, 10, first_line, highlight);
  const std::string_view shared_lines[] = {" Meßeingänge eichen    = F2  ", " Digitalausgänge       = F3  ",
                                           " Digitaleingänge       = F4  ", " Messung beenden       = F10 "};
  for (int i = 0; i < 4; ++i) EXPECT_SCREEN(screen, 25, 12 + 2 * i, shared_lines[i], highlight);
}

}  // namespace adc8::screen
