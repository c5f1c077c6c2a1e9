// Start, the main menu and the end of the program.
#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "platform/program_failure.h"

namespace adc8::mvmeter {

namespace {

constexpr std::uint8_t high_intensity = 0x08;

}  // namespace

void Mvmeter::write_at(int column, int row, std::string_view text) {
  pc_.screen.move_cursor(column, row);
  pc_.screen.write(text);
}

void Mvmeter::wait_for_any_key() {
  if (pc_.keyboard.read_key() == 0) pc_.keyboard.read_key();
}

void Mvmeter::main_menu_pass() {
  TextScreen& screen = pc_.screen;
  screen.clear();
  // The title is the colours in force made bright.
  screen.set_attribute(screen.attribute() | high_intensity);
  write_at(15, 4, texts::main_title);
  screen.set_attribute(inverse_attribute);
  write_at(15, 8, texts::main_show);
  write_at(15, 10, texts::main_calibrate);
  write_at(15, 12, texts::main_end);
  screen.set_attribute(normal_attribute);

  // Only a function key chooses: codes up to the first zero byte are
  // dropped, then every code but 59, 60 and 68.
  while (pc_.keyboard.read_key() != 0) {
  }
  int key;
  do {
    key = pc_.keyboard.read_key();
  } while (key != key_f1 && key != key_f2 && key != key_f10);

  if (key == key_f1) show_voltages(gain, offset);
  if (key == key_f2) calibration_menu();
  if (key == key_f10) quit = true;
}

int Mvmeter::main() {
  // The colours in force at the start, without blinking, until the first
  // screen sets the normal ones.
  pc_.screen.set_attribute(pc_.screen.attribute() & 0x7F);
  pc_.screen.clear();
  pc_.ports.outb(base, 0);
  if (!load_calibration()) return no_file_status;
  quit = false;
  try {
    while (!quit) main_menu_pass();
  } catch (const SessionEnded&) {
    // The session ends where the user is: the end as after F10.
  }
  pc_.screen.clear();
  return 0;
}

int run(Pc& pc) {
  Mvmeter program(pc);
  const int status = program.main();
  return end_of_program(status, Mvmeter::file_name, program.load_failure);
}

}  // namespace adc8::mvmeter
