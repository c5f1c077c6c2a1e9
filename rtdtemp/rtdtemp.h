// rtdtemp: the Pt100 temperature program, on the frame it shares with voltdio
// (screen/program_frame.h): its card reading, the resistance-to-temperature
// table of its display and its data file PT100.DAT.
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
#include "screen/program_frame.h"

namespace adc8::rtdtemp {

using screen::channels;
using screen::Data;
using screen::ProgramFrame;

class Rtdtemp final : public ProgramFrame {
 public:
  explicit Rtdtemp(Pc& pc);

  // The whole program. The reference points live for one run only: they are
  // cleared before anything else.
  int main();

  void show() override;
  void show_menu();

  // The mean of ten conversions of `channel`; NaN when the converter did not
  // answer.
  float read_board(std::uint8_t channel) override;

  std::string decode_datefile(const std::string& bytes) override;
  std::int16_t write_datefile() override;

  // The temperature in degrees Celsius of `channel` at the reading `raw`
  // (counts), through its line in `date` and the Pt100 polynomial.
  double temperature(int channel, float raw) const;
};

// PT100.DAT: for each channel its gain and then its offset, in ohms per
// count and ohms, each as the word " %E " and CR LF.
inline constexpr int file_words = 2 * channels;

// The words of PT100.DAT as the program takes them: up to 16, each with the
// blanks and line ends before it, and the rest of the file after the last
// one taken (which the program never reads).
struct DateFileWords {
  int count = 0;
  std::array<std::string, file_words> separators;
  std::array<std::string, file_words> words;
  std::string rest;
};
DateFileWords split_date_file(std::string_view bytes);

// The gains and offsets of PT100.DAT into `date`, as far as the file holds
// them; or what makes the file unusable (too few values, one beyond the
// range of a single).
std::optional<std::string> decode_date_file(std::string_view bytes, Data& date);
// PT100.DAT for the gains and offsets of `date`.
std::string encode_date_file(const Data& date);

// The resistance of `channel` in ohms at `count`, in double precision.
double resistance(const Data& date, int channel, float count);
// The Pt100 polynomial: degrees Celsius for a resistance in ohms.
double pt100_celsius(double ohms);

// The temperatures over which a Pt100's resistance is tabulated: what the
// sensor delivers lies within them.
inline constexpr double pt100_lowest_celsius = -200;
inline constexpr double pt100_highest_celsius = 850;
// The word PT100.DAT holds for `value`, as the program writes it ("%E").
std::string date_file_word(float value);
// A temperature as the display writes it into its field (" 123.45 "); dashes
// over the field for a channel that gave no reading.
std::string temperature_text(std::optional<double> celsius);

// Runs rtdtemp on `pc`; the exit status.
int run(Pc& pc);

// What --help says of it.
inline constexpr ProgramAbout about{"rtdtemp",
    "Shows the temperatures of Pt100 sensors on the eight inputs of the converter\n"
    "card at port 0x100 and calibrates them; switches the card's two digital\n"
    "outputs and shows its three digital inputs. The calibration is kept in\n"
    "PT100.DAT in the current folder.\n"};

}  // namespace adc8::rtdtemp
