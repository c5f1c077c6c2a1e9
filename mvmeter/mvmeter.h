// mvmeter: the millivolt program. It shows the eight inputs of the converter
// card in millivolts and calibrates each against two reference voltages typed
// in; the calibration lives in MVMETER.DAT as 56 six-byte reals.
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

#include "mvmeter/six_byte_real.h"
#include "platform/pc.h"
#include "platform/program_usage.h"

namespace adc8::mvmeter {

inline constexpr int channels = 8;
inline constexpr std::uint16_t base = 0x100;

using Table = std::array<double, channels>;

// The two colours of every screen: light grey on black, and black on grey.
inline constexpr std::uint8_t normal_attribute = 0x07;
inline constexpr std::uint8_t inverse_attribute = 0x70;

// What Esc gives back from the number entry instead of a number: 10^17.
inline constexpr double cancel_value = 1e17;

// Exit status after the message that MVMETER.DAT cannot be opened.
inline constexpr int no_file_status = 255;

// Second codes of the function keys.
inline constexpr int key_f1 = scan_f1;
inline constexpr int key_f2 = scan_f2;
inline constexpr int key_f10 = scan_f10;

// The calibration, per channel: the two points as entered and taken, and
// the line through them that the display uses.
struct Calibration {
  Table zero_mv{};     // reference voltage of the zero point, mV
  Table full_mv{};     // reference voltage of the full-scale point, mV
  Table zero_count{};  // reading taken at the zero point, counts
  Table full_count{};  // reading taken at the full-scale point, counts
  Table gain{};        // mV per count
  Table offset{};      // mV at count 0
  // Read from the file and written back byte for byte; nothing uses it.
  std::array<SixByteReal, channels> spare{};
};

// MVMETER.DAT: 56 six-byte reals, channel by channel, in the order zero_mv,
// full_mv, zero_count, full_count, gain, offset, spare.
//
// The tables of `calibration` in the order of a channel's values in the file.
template <typename Tables>
auto tables_of(Tables& calibration) {
  return std::array{&calibration.zero_mv,    &calibration.full_mv, &calibration.zero_count,
                    &calibration.full_count, &calibration.gain,    &calibration.offset};
}

inline constexpr const char* file_name = "MVMETER.DAT";
inline constexpr std::size_t file_size = 6 * 7 * channels;
// The I/O error number of a file shorter than file_size (read past the
// end), and what the report says of it.
inline constexpr int read_past_end = 100;
std::string short_file_reason(std::size_t size);
// The calibration in the first file_size bytes of `bytes`, which holds at
// least that many.
Calibration decode_calibration(std::string_view bytes);
// The file_size bytes of MVMETER.DAT for `calibration`; nothing when a value
// lies beyond what a six-byte real holds.
std::optional<std::string> encode_calibration(const Calibration& calibration);

class Mvmeter : public Calibration {
 public:
  explicit Mvmeter(Pc& pc) : pc_(pc) {}
  // The hold on the data file ends with the program.
  ~Mvmeter() { pc_.files.release(file_name); }

  // The whole program: start, main menu, end. Returns the exit status: 0,
  // or no_file_status after the missing-file message. A short file or a
  // failed save ends it by a ProgramFailure carrying the I/O error number;
  // run() ends a missing file so too, for the line on stderr.
  int main();

  bool quit = false;

  static constexpr const char* file_name = mvmeter::file_name;
  static constexpr std::size_t file_size = mvmeter::file_size;

  // The calibration file. load_calibration returns false after the
  // missing-file message (the program ends), with what failed in
  // `load_failure`.
  bool load_calibration();
  std::string load_failure;
  // Takes the tables from the file's bytes; a file too short ends the
  // program (ProgramFailure, I/O error 100). No screen is shown.
  void take_calibration(std::string_view bytes);
  void save_calibration();
  // The 336 bytes of MVMETER.DAT for the tables as they stand.
  std::string calibration_bytes() const;

  // Screens.
  void main_menu_pass();
  void show_voltages(Table gain, Table offset);
  void calibration_menu();
  void enter_zero_point(int channel);
  void enter_full_scale(int channel);

  // The typed number at (column, row), or cancel_value after Esc.
  double enter_number(int column, int row, int max_digits);

  // The count of `channel`, the second of two conversions; NaN when the
  // converter did not answer.
  double read_channel(std::uint16_t base, int channel);

 private:
  // Both entry screens: `text` first, the result into `mv` and `count`.
  void enter_point(int channel, std::string_view text, Table& mv, Table& count);
  // Computes gain and offset of every channel; false when a channel cannot
  // be computed (its two points coincide).
  bool compute_calibration();
  // One key, both codes of an extended key.
  void wait_for_any_key();
  // Waits `ms` while reading the keys that come; true as soon as F10 is read.
  bool f10_during_pause(int ms);
  void write_at(int column, int row, std::string_view text);

  Pc& pc_;
};

// The millivolts of a channel at `count` through its line.
inline double millivolts(double gain, double offset, double count) { return count * gain + offset; }

// The value as the display shows it: one decimal, halves away from zero,
// no sign on a value that rounds to zero, right-aligned in 4 columns.
std::string millivolt_text(double value);

// Runs mvmeter on `pc`; the exit status. The missing-file message ends it
// by a ProgramFailure with no_file_status.
int run(Pc& pc);

// What --help says of it.
inline constexpr ProgramAbout about{"mvmeter",
    "Shows the voltages on the eight inputs of the converter card at port 0x100\n"
    "in millivolts and calibrates them. The calibration is kept in MVMETER.DAT in\n"
    "the current folder; the program does not start without it.\n"};

}  // namespace adc8::mvmeter
