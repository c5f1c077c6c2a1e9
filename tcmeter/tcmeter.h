// tcmeter: the thermocouple program. Eight thermocouple inputs in degrees
// and millivolts, six thermocouple types, the reference-junction sensor on
// input 8 and the two-point calibration of each input in THERM1.DAT.
//
// The program's state lives in one object, its routines are its members, as
// the program's procedures over its program-wide variables; each test gets a
// fresh program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "platform/program_usage.h"
#include "platform/two_point_line.h"

namespace adc8::tcmeter {

inline constexpr int channels = 8;
// The input number of the reference-junction sensor.
inline constexpr int reference_junction = 8;
inline constexpr int type_count = 6;

inline constexpr const char* file_name = "THERM1.DAT";
// Lines of THERM1.DAT per channel, and in all.
inline constexpr int lines_per_channel = 7;
inline constexpr int file_lines = channels * lines_per_channel;

// The thermovoltage of a channel at `count` through its line, in mV; the
// product is rounded to a single before the offset is added.
inline float thermo_millivolts(float gain, float offset, float count) {
  const float counts_times_gain = count * gain;
  return counts_times_gain + offset;
}

// The degrees of the thermocouple type `type_code` ("1" to "6" as the type
// menu writes it, or another number text written elsewhere) at `mv`,
// without the reference junction; nothing for a code that names no type.
std::optional<float> thermocouple_degrees(std::string_view type_code, float mv);
// The name of the type `type_code` ("  NiCr-Ni   "), empty for a code the
// type menu does not give.
std::string_view thermocouple_name(std::string_view type_code);
// The temperatures over which the type `type_code` (a code of the type
// menu) is tabulated, lowest and highest in degrees; what a thermocouple of
// the type delivers lies within them. Nothing for any other code.
struct TabulatedRange {
  float lowest, highest;
};
std::optional<TabulatedRange> tabulated_range(std::string_view type_code);

class Tcmeter {
 public:
  explicit Tcmeter(Pc& pc);
  // The hold on the data file ends with the program.
  ~Tcmeter() { pc_.files.release(file_name); }

  // The whole program: start-up, main menu, end; 0 at its end. A failure
  // (a missing or short THERM1.DAT, a save that fails, an unknown type
  // code) throws ProgramFailure with its error number.
  int main();

  // Program-wide variables.
  std::uint16_t base_port = 256;
  int selected_channel = 0;
  int ref_junction_on = 1;
  std::array<float, channels + 1> raw_count{};  // index 8: the reference-junction sensor
  std::string ruler;
  std::string blank_line;
  std::string type_name;

  // Thermocouple types.
  std::array<std::string, channels> type_code;  // "1" to "6", or empty
  std::array<float, 11> poly_degree{};
  std::array<std::array<float, 8>, type_count + 1> tc_coef{};
  std::array<float, 11> thermo_mv{};
  std::array<float, 11> temperature{};

  // Reference junction.
  float ref_temp = 0;

  // The last calibration of selected_channel failed: F10 on the calibration
  // screen then leaves that channel as it is.
  bool selected_channel_failed = false;

  // Calibration: the numbers the measurements use and the lines of the data
  // file as they are held.
  std::array<float, channels> zero_mv{}, full_mv{}, zero_count{}, full_count{}, gain{}, offset{};
  std::array<std::string, channels> zero_mv_text, full_mv_text, zero_count_text, full_count_text, gain_text,
      offset_text;

  // Start-up and the main menu.
  void start_up();
  void main_menu();

  // One conversion of input n (0-7, or 8 for the reference-junction sensor)
  // into raw_count[n]. False when the converter did not answer; raw_count[n]
  // then keeps its last value.
  bool read_channel(int n);

  // Thermocouple types.
  void init_coefficients();
  void look_up_type_name(int channel);
  void select_type(int channel);
  void thermo_temperature(int channel);

  // Reference junction: false when input 8 gave no reading.
  bool read_ref_temp();
  void reference_junction_screen();

  // Calibration and THERM1.DAT.
  void load_calibration();
  void save_calibration();
  void calibrate_channels();
  // The two-point dialog; false when the channel got no new line: it then
  // keeps the calibration it had, points included.
  bool calibrate_channel(int channel);
  // The line through the channel's two points, its gain, offset and their
  // texts; anything but computed when the two counts are equal or the line
  // is beyond the range of a single: the channel then keeps its line.
  LineOutcome compute_calibration(int channel);

  // The thermovoltage of a channel from its last reading.
  void compute_thermo_mv(int channel);
  // The temperature of a channel from its last reading: thermovoltage,
  // its type's polynomial, and the reference junction's temperature added
  // while the compensation is on.
  float compensated_temperature(int channel);

  // Live displays.
  void show_temperatures();
  void show_thermovoltages();

 private:
  // One point of the calibration dialog: taken, not taken for want of a
  // reading, or abandoned because the session is ending.
  enum class Point { taken, no_reading, out_of_range, abandoned };
  Point enter_point(int channel, bool full_point);
  // The fixed text of a channel's line on a live display, its type name
  // last.
  std::string display_line(int channel, std::string_view channel_text, std::string_view rest_text);
  // The line under the F10 line of the calibration screen that says why a
  // channel kept its calibration, or blanks.
  void show_calibration_problem(int channel, std::string_view why);

  Pc& pc_;
};

// Runs tcmeter on `pc`; the exit status.
int run(Pc& pc);

// What --help says of it.
inline constexpr ProgramAbout about{"tcmeter",
    "Shows thermocouple temperatures and thermovoltages on the eight inputs of\n"
    "the converter card at port 0x100, with reference-junction compensation, and\n"
    "calibrates them. The calibration is kept in THERM1.DAT in the current\n"
    "folder; the program does not start without it.\n"};

}  // namespace adc8::tcmeter
