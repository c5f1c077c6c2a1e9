// voltmtr: the voltage program. It shows the card's eight inputs in volts,
// live, and calibrates each against two reference voltages; the calibration
// lives in voltmtr.dat. Built on the console layer.
//
// The program's state lives in one object, its routines are its members, as
// the program's procedures over its program-wide variables; each test gets a
// fresh program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card/registers.h"
#include "console/point_entry.h"
#include "platform/pc.h"
#include "platform/program_usage.h"
#include "platform/two_point_line.h"

namespace adc8::voltmtr {

inline constexpr int channels = 8;

// The calibration file: found under any case of its name at start-up and
// written back under the name found, or under this one when there was none.
inline constexpr const char* file_name = "voltmtr.dat";
inline constexpr int file_lines = 7 * channels;

// The two points of a channel's calibration.
using Point = console::CalibrationPoint;

// The volts of a channel at `count` through its line, in single precision.
inline float volts(float gain, float offset, float count) { return count * gain + offset; }

class Voltmtr {
 public:
  explicit Voltmtr(Pc& pc) : pc_(pc) {}
  // The hold on the data file ends with the program.
  ~Voltmtr() { pc_.files.release(file_name); }
  Voltmtr(const Voltmtr&) = delete;
  Voltmtr& operator=(const Voltmtr&) = delete;

  // The whole program: start-up, main menu, end. Returns 0; a failure ends
  // it through the failure report (ProgramFailure).
  int main();

  // Program-wide variables.
  std::uint16_t base_port = card::base_address;
  std::array<float, channels> raw_count{};  // last conversion result of each input
  std::string ruler;                        // 79 times the horizontal line
  std::string blank_line;                   // 79 blanks

  // The calibration tables, per channel.
  std::array<float, channels> zero_volts{};  // voltage typed for the zero point
  std::array<float, channels> full_volts{};  // voltage typed for the full-scale point
  std::array<float, channels> zero_count{};  // count taken at the zero point
  std::array<float, channels> full_count{};  // count taken at the full-scale point
  std::array<float, channels> gain{};        // volts per count
  std::array<float, channels> offset{};      // volts at count 0
  std::array<std::string, channels> spare;   // a line of the file carried through unchanged
  int selected_channel = 0;

  void start_up();
  void main_menu();

  // One conversion of input `n` into raw_count[n]; false, raw_count[n]
  // untouched, when the converter did not answer.
  bool read_channel(int n);
  // The voltage of input `n` from its last reading, through its line.
  float volts(int n) const { return voltmtr::volts(gain[n], offset[n], raw_count[n]); }
  void show_voltages();

  void calibrate_channels();
  void enter_point(Point point, int channel);
  // Gain and offset of every channel from its two points; a channel whose
  // two counts are equal has no line through them, and one whose line lies
  // beyond the range of a single cannot store it: each keeps its own.
  void compute_calibration();
  // The line through the two points of channel `k`.
  TwoPointLine<float> line_of(int k) const;
  // The channels that compute_calibration leaves as they are, for `why`.
  std::vector<int> channels_kept(LineOutcome why) const;

  void load_calibration();
  void save_calibration();

 private:
  void show_channels_kept();
  bool beyond_range_shown_ = false;  // the calibration screen's row 21 names channels

  Pc& pc_;
};

// Runs voltmtr on `pc`; the exit status.
int run(Pc& pc);

// What --help says of it.
inline constexpr ProgramAbout about{"voltmtr",
    "Shows the voltages on the eight inputs of the converter card at port 0x100\n"
    "in volts and calibrates them. The calibration is kept in voltmtr.dat in the\n"
    "current folder; the program does not start without it.\n"};

}  // namespace adc8::voltmtr
