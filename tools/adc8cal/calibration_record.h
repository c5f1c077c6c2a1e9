// A calibration file of any of the five programs, read by the program's own
// loader and seen the same way whatever its format: per channel the values
// the file keeps, each with the text or bytes it stands as in the file, and
// what the file holds besides them, so that its bytes can be made again
// exactly.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/data_file.h"
#include "mvmeter/mvmeter.h"
#include "screen/program_frame.h"

namespace adc8::adc8cal {

inline constexpr int channels = 8;
// The three counts at which a channel's value is shown.
inline constexpr std::array<int, 3> shown_counts = {0, 2048, 4095};
inline constexpr int highest_count = 4095;

enum class Kind { pt100, voltdio, therm1, voltmtr, mvmeter };

struct KindInfo {
  Kind kind;
  const char* file_name;  // as the program names it
  const char* program;
  const char* unit;       // of the values the program shows
  bool binary;
};

// The kind of a calibration file from its name (any case, any folder; a
// backup NAME~ is of the kind of NAME).
std::optional<Kind> kind_of(std::string_view path);
const KindInfo& info(Kind kind);
// The kind of the file name `name` as the program spells it ("PT100.DAT").
std::optional<Kind> kind_named(std::string_view name);

// One value of a channel as the file keeps it.
struct Field {
  std::string name;       // the program's own name of it (gain, zero_mv, s, ...)
  bool number = true;     // false: a text or bytes carried through unread
  double value = 0;       // as the program holds it
  std::string text;       // a text file's line or word as it stands (code page 437)
  std::string bytes;      // a binary file's bytes of it
};

// What a channel's line is and what it shows.
struct ChannelView {
  std::optional<double> gain, offset;
  // The two reference points as value and count, where the file keeps them.
  std::optional<std::array<double, 2>> values, counts;
  std::optional<std::string> type_code;  // THERM1.DAT
  // The value shown at each of shown_counts, in the program's form and as a
  // number; nothing where the program shows none (a type it does not know).
  std::array<std::optional<std::string>, 3> shown;
  std::array<std::optional<double>, 3> shown_values;
  // Why the channel is suspicious, in words; empty when it is sound.
  std::vector<std::string> marks;
};

struct Record {
  Kind kind = Kind::pt100;
  std::array<std::vector<Field>, adc8cal::channels> channels;
  // Where the file differs from the program's own layout, what makes it
  // differ: PT100.DAT's blanks and line ends before each word, the line ends
  // of a text file's lines (empty when every one is CR LF), and the bytes
  // after what the program reads.
  std::vector<std::string> separators;
  std::vector<std::string> line_ends;
  std::string after;

  // The program's own record of the calibration, for its conversions.
  screen::Data date;          // PT100.DAT, VOLTDIO.DAT
  console::ChannelLines lines;  // THERM1.DAT, voltmtr.dat
  mvmeter::Calibration tables;  // MVMETER.DAT
};

struct ReadResult {
  std::optional<Record> record;
  std::string reason;  // why the file cannot be used, in the program's words
};

// The file's bytes through the program's loader.
ReadResult read_record(Kind kind, std::string_view bytes);

// The bytes of the file that `record` describes: the texts and bytes of its
// fields in the program's order and layout, and its extra bytes.
std::string record_bytes(const Record& record);

// The channel as the program would show it, and its marks.
ChannelView view(const Record& record, int channel);

// How the program holds a number of the file: as a single, in MVMETER.DAT
// as a six-byte real (NaN where the form cannot hold it).
double as_held(Kind kind, double value);

// The number a person means by a number text of a file: blanks around it,
// a sign, digits with a decimal point or comma, an exponent after "E" or
// "D"; nothing for a text that is no number.
std::optional<double> person_reading(std::string_view text);

// The text (a text file) or bytes (a binary one) that the program writes
// for `value` as the field `name`; nothing where the file cannot hold it.
std::optional<std::string> written_form(Kind kind, std::string_view name, double value);

// A field in show's words: gain, offset, point 1 value, point 1 count, ...
std::string field_word(Kind kind, std::string_view name);

// A value as the shortest decimal that gives it back as the program holds it.
std::string shown_number(Kind kind, double value);

// How much of a file its program reads: the record of a binary file, the
// text a text file's loader takes.
std::size_t program_read_size(Kind kind);

// The values, texts and bytes of two records' channel, compared.
bool same_channel(const Record& a, const Record& b, int channel);

}  // namespace adc8::adc8cal
