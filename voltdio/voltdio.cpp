// voltdio's card reading, its display in volts and its start.
#include <cmath>
#include <limits>
#include <optional>

#include "card/conversion.h"
#include "platform/c_numbers.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "voltdio/texts.h"
#include "voltdio/voltdio.h"

namespace adc8::voltdio {

using screen::clear_screen;
using screen::write_position;

Voltdio::Voltdio(Pc& pc) : ProgramFrame(pc, texts::program_texts) {}

float Voltdio::read_board(std::uint8_t channel) {
  std::optional<int> count;
  // The first conversion after the selection is thrown away; the second
  // counts.
  for (int pass = 0; pass < 2; ++pass) {
    pc_.ports.outw(address, static_cast<std::uint16_t>(channel | output));
    // A slower converter must not give a stale result: wait, bounded, for
    // the end of the conversion.
    count = card::take_result(pc_.ports, pc_.clock, address);
    if (!count) return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(*count);
}

void Voltdio::show_menu() {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 25, 11, texts::show_title, 1);
  for (int k = 0; k < channels; ++k) {
    const auto row = static_cast<std::int16_t>(13 + k);
    write_position(pc_.screen, 25, row, texts::show_channel, 1);
    const char digit = static_cast<char>('0' + k);
    write_position(pc_.screen, 37, row, std::string_view(&digit, 1), 1);
  }
  write_position(pc_.screen, 25, 22, screen::texts::show_end, 1);
}

std::string volts_text(std::optional<float> volts) {
  return volts ? format_c("%6.2f", double(*volts)) : std::string("------");
}

void Voltdio::show() {
  show_menu();
  run_display([&](int k) {
    const float reading = read_board(static_cast<std::uint8_t>(k));
    // The display is linear: the calibration line gives volts directly.
    const float value = volts(k, reading);
    write_position(pc_.screen, 45, static_cast<std::int16_t>(13 + k), "", 1);
    pc_.screen.write_plain(volts_text(std::isnan(reading) ? std::nullopt : std::optional(value)));
  });
}

int run(Pc& pc) {
  Voltdio program(pc);
  return program.end_of_run(program.main());
}

}  // namespace adc8::voltdio
