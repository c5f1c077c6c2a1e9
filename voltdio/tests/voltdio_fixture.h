// voltdio on the virtual PC.
#pragma once

#include <initializer_list>
#include <string>

#include "screen/tests/program_test.h"
#include "voltdio/voltdio.h"

namespace adc8::voltdio {

using screen::highlight;
inline constexpr std::uint8_t background = 0x13;
inline constexpr std::uint8_t erased = 0x10;

class VoltdioTest : public screen::ProgramTest<Voltdio> {
 protected:
  // A VOLTDIO.DAT that loads without a message: the record all zero.
  void give_empty_record() { pc.directory.write("VOLTDIO.DAT", std::string(record_size, '\0')); }
  // On the calibration screen: the zero point (1) or end point (2) with
  // `value` typed and RETURN.
  void enter(int point, const char* value) { pc.keys.function_key(point).pause_ms(10).type(value).press(13).pause_ms(10); }
};

inline void expect_main_menu(const TextScreen& screen) { screen::expect_main_menu(screen, " Spannungen anzeigen   = F1  "); }

// A text (UTF-8) where a screen shows it.
struct Placed {
  int column, row;
  std::string text;
};
// Every text of `texts` in `attribute`.
void expect_texts(const TextScreen& screen, std::initializer_list<Placed> texts, std::uint8_t attribute = highlight);

}  // namespace adc8::voltdio
