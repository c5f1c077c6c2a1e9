// rtdtemp: the Pt100 temperature program.
//
// The program's state lives in one object, its routines are its members, as
// the program's procedures over its program-wide variables; each test gets a
// fresh program.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace adc8::rtdtemp {

inline constexpr int channels = 8;

// The calibration table: per channel the two reference points of the run and
// the straight line count -> ohms that they give.
struct Data {
  std::array<float, channels> y1{};  // reference 1 as typed in, ohms
  std::array<float, channels> y2{};  // reference 2 as typed in, ohms
  std::array<float, channels> x1{};  // reading taken at reference 1, counts
  std::array<float, channels> x2{};  // reading taken at reference 2, counts
  std::array<float, channels> s{};   // gain, ohms per count
  std::array<float, channels> n{};   // offset, ohms at count 0
};

// Key codes as the program folds them (a function key gives its scan code).
inline constexpr int key_f1 = 59;
inline constexpr int key_f2 = 60;
inline constexpr int key_f3 = 61;
inline constexpr int key_f4 = 62;
inline constexpr int key_f10 = 68;

class Rtdtemp {
 public:
  explicit Rtdtemp(Pc& pc) : pc_(pc) {}

  // The whole program: start-up, main menu, end. Returns the exit status:
  // 0, or 255 after a data-file failure.
  int main();

  // Program-wide variables.
  std::int16_t key = 0;
  std::int16_t ferr = 0;
  std::uint16_t address = 0x100;
  std::int16_t channel = 0;
  std::int16_t output = 0x30;
  Data date;
  static constexpr const char* file_name = "PT100.DAT";

  // Screens.
  void main_menu();
  void show();
  void show_menu();
  void calibrate();
  void calibrate_menu();
  void output_menu();
  void input_menu();

  // The card: the mean of ten conversions of `channel`; NaN when the
  // converter did not answer.
  float read_board(std::uint8_t channel);

  // The data file: 0 = done (or no file at start), -1 = failure.
  std::int16_t read_datefile();
  std::int16_t write_datefile();

 private:
  // Screens that only watch the keyboard give the processor away between
  // looks; a key still wakes them at once.
  static constexpr int idle_poll_ms = 20;

  // The entry of reference 1 or 2 for `channel` on the calibration screen.
  void enter_reference(int reference);

  Pc& pc_;
};

// Runs rtdtemp on `pc`; the exit status.
int run(Pc& pc);

}  // namespace adc8::rtdtemp
