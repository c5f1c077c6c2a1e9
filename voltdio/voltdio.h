// voltdio: the voltage program with the digital outputs and inputs. It is
// built on the frame it shares with rtdtemp (screen/program_frame.h) and adds
// its own card reading, its display in volts and its binary data file
// VOLTDIO.DAT.
//
// The program's state lives in one object, its routines are its members; each
// test gets a fresh program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc.h"
#include "platform/program_usage.h"
#include "screen/program_frame.h"

namespace adc8::voltdio {

using screen::channels;
using screen::Data;

// VOLTDIO.DAT is the whole calibration record: 48 singles.
inline constexpr std::size_t record_size = 6 * channels * 4;
// The record's members in the order of the file.
inline constexpr std::array<std::array<float, channels> Data::*, 6> record_members = {
    &Data::y1, &Data::y2, &Data::x1, &Data::x2, &Data::s, &Data::n};

// The record as the file holds it: members y1, y2, x1, x2, s, n, channel 0
// first within each, every value an IEEE 754 single with its least
// significant byte first, whatever the machine's byte order.
std::string encode_record(const Data& date);
// The first record_size bytes of `bytes`, which holds at least that many.
Data decode_record(std::string_view bytes);

// The record of VOLTDIO.DAT's bytes as voltdio loads it, or what makes the
// file unusable: it is shorter than the record, or holds a value that is not
// a finite number.
std::optional<std::string> load_record(std::string_view bytes, Data& date);

// The volts of `channel` at `reading` counts, in single precision.
inline float volts(const Data& date, int channel, float reading) { return date.s[channel] * reading + date.n[channel]; }

class Voltdio final : public screen::ProgramFrame {
 public:
  explicit Voltdio(Pc& pc);

  // Two conversions of `channel`, the second kept, with no pause; NaN when
  // the converter did not answer.
  float read_board(std::uint8_t channel) override;
  std::string decode_datefile(const std::string& bytes) override;
  std::int16_t write_datefile() override;
  // The voltage of `channel` at `reading` (counts), through its line.
  float volts(int channel, float reading) const { return voltdio::volts(date, channel, reading); }
  // The display in volts.
  void show() override;
  void show_menu();
};

// Runs voltdio on `pc`; the exit status.
// A voltage as the display writes it into its field ("  1.25"); dashes over
// the field for a channel that gave no reading.
std::string volts_text(std::optional<float> volts);

int run(Pc& pc);

// What --help says of it.
inline constexpr ProgramAbout about{"voltdio",
    "Shows the voltages on the eight inputs of the converter card at port 0x100\n"
    "in volts and calibrates them; switches the card's two digital outputs and\n"
    "shows its three digital inputs. The calibration is kept in VOLTDIO.DAT in\n"
    "the current folder.\n"};

}  // namespace adc8::voltdio
