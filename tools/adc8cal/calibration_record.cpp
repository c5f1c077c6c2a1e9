/*
 * Turns the bytes of a calibration file into a Record and back, and works out what a technician
 * sees and questions in it. read_record picks the reader of the kind; each reader lets the
 * program's rules accept or refuse the bytes and then keeps every field's own text or bytes. What
 * lies around the fields is kept beside them, so that record_bytes can rebuild the file by walking
 * the fields in the reader's order; a change to one side needs the same change in the other. view
 * runs the programs' conversions on the record and adds the marks. No state is kept between calls.
 */
#include "tools/adc8cal/calibration_record.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "console/console.h"
#include "console/live_display.h"
#include "console/number_text.h"
#include "console/text_lines.h"
#include "platform/c_numbers.h"
#include "platform/data_files.h"
#include "tools/adc8cal/shown_text.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::adc8cal {

namespace {

// The rows stand in the order of the enum Kind, because info() indexes this table with the enum's
// value. A new kind needs its row at the same place.
constexpr std::array<KindInfo, 5> kinds = {{
    {Kind::pt100, "PT100.DAT", "rtdtemp", "°C", false},
    {Kind::voltdio, "VOLTDIO.DAT", "voltdio", "V", true},
    {Kind::therm1, "THERM1.DAT", "tcmeter", "°C", false},
    {Kind::voltmtr, "voltmtr.dat", "voltmtr", "V", false},
    {Kind::mvmeter, "MVMETER.DAT", "mvmeter", "mV", true},
}};

// Cuts blanks only, not tabs. A text of blanks alone is answered first, since substr would throw
// on a start of npos.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the programs read of a file: its first 64 KiB, the rest is never
// looked at (MVMETER.DAT's loader takes only its 336 bytes).
std::string_view read_by_program(std::string_view bytes) { return bytes.substr(0, DataFiles::text_file_limit); }

// The names of VOLTDIO.DAT's members, in the order of the file.
constexpr std::array<const char*, voltdio::record_members.size()> voltdio_names = {"y1", "y2", "x1", "x2", "s", "n"};
constexpr std::size_t single_size = 4;

// The seven lines of a channel in file order. The places count: read_channel_lines takes the first
// numbers_per_channel of them as numbers, and view finds gain and offset at 4 and 5 and the type
// code at 6.
constexpr std::array<const char*, 7> therm1_names = {"zero_mv",   "full_mv", "zero_count", "full_count",
                                                     "gain",      "offset",  "type_code"};
constexpr std::array<const char*, 7> voltmtr_names = {"zero_volts", "full_volts", "zero_count", "full_count",
                                                      "gain",       "offset",     "spare"};
constexpr std::array<const char*, 7> mvmeter_names = {"zero_mv", "full_mv", "zero_count", "full_count",
                                                      "gain",    "offset",  "spare"};
constexpr std::size_t real_size = sizeof(mvmeter::SixByteReal);

// PT100.DAT as rtdtemp writes it: " %E " and CR LF for every word.
constexpr std::string_view pt100_first_separator = " ";
constexpr std::string_view pt100_separator = " \r\n ";
constexpr std::string_view pt100_rest = " \r\n";
constexpr std::string_view line_end = "\r\n";

// The words are s and n of each channel in turn, so channel 3 has words 6 and 7. The split runs
// over all the bytes, the loader only over the part the program reads, and the words are used only
// after the loader has accepted the file.
ReadResult read_pt100(std::string_view bytes) {
  Record record;
  record.kind = Kind::pt100;
  const rtdtemp::DateFileWords words = rtdtemp::split_date_file(bytes);
  if (std::optional<std::string> why = rtdtemp::decode_date_file(read_by_program(bytes), record.date))
    return {std::nullopt, std::move(*why)};
  bool own_layout = words.rest == pt100_rest;
  for (int k = 0; k < channels; ++k) {
    const auto c = static_cast<std::size_t>(k);
    record.channels[c].push_back({"s", true, record.date.s[c], words.words[2 * c], {}});
    record.channels[c].push_back({"n", true, record.date.n[c], words.words[2 * c + 1], {}});
  }
  for (std::size_t i = 0; i < words.separators.size(); ++i)
    own_layout = own_layout && words.separators[i] == (i == 0 ? pt100_first_separator : pt100_separator);
  // Separators and rest are kept together or not at all, as record_bytes takes an empty list of
  // separators to mean the program's layout for both. A file that differs only in its last line
  // end therefore stores all its separators too.
  if (!own_layout) {
    record.separators.assign(words.separators.begin(), words.separators.end());
    record.after = words.rest;
  }
  return {std::move(record), {}};
}

// The file runs member by member, eight channels each: s of channel 3, the fifth member, begins at
// (4 * 8 + 3) * 4 = byte 140. The outer loop over the members follows that order and still gives
// every channel its fields as y1, y2, x1, x2, s, n.
ReadResult read_voltdio(std::string_view bytes) {
  Record record;
  record.kind = Kind::voltdio;
  if (std::optional<std::string> why = voltdio::load_record(read_by_program(bytes), record.date))
    return {std::nullopt, std::move(*why)};
  for (std::size_t m = 0; m < voltdio::record_members.size(); ++m) {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = (m * channels + c) * single_size;
      const float value = (record.date.*voltdio::record_members[m])[c];
      record.channels[c].push_back({voltdio_names[m], true, value, {}, std::string(bytes.substr(at, single_size))});
    }
  }
  record.after = bytes.substr(voltdio::record_size);
  return {std::move(record), {}};
}

// THERM1.DAT and voltmtr.dat: the lines through the console layer's reader,
// each field's text as it stands (a line longer than the program keeps
// whole), and the line ends.
ReadResult read_channel_lines(Kind kind, std::string_view bytes, const std::array<const char*, 7>& names) {
  // Two passes over the file: the loader gives the numbers as the program holds them, then a
  // second reader finds where each line lies, to keep its text and line end unchanged.
  Record record;
  record.kind = kind;
  if (std::optional<console::DataFault> fault =
          console::read_channel_lines(std::string(read_by_program(bytes)), record.lines))
    return {std::nullopt, "Error " + std::to_string(fault->error_number) + ": " + fault->reason};
  console::LineReader reader{std::string(bytes)};
  bool own_ends = true;
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t t = 0; t < names.size(); ++t) {
      const std::size_t start = reader.position();
      reader.next_line();
      // The slice between two positions is the line with its end. In a last line without CR or LF,
      // end is npos: the whole slice is text and the line end is empty, so none is added when the
      // file is made again.
      std::string_view line = bytes.substr(start, reader.position() - start);
      const std::size_t end = line.find_first_of("\r\n");
      const std::string_view ends = end == std::string_view::npos ? std::string_view() : line.substr(end);
      line = line.substr(0, end);
      record.line_ends.emplace_back(ends);
      own_ends = own_ends && ends == line_end;
      const bool number = t < console::numbers_per_channel;
      record.channels[c].push_back(
          {names[t], number, number ? record.lines.numbers[c][t] : 0.0, std::string(line), {}});
    }
  }
  // An empty list stands for CR LF after every line. Otherwise it has 56 entries, one per field,
  // in the order in which record_bytes counts them.
  if (own_ends) record.line_ends.clear();
  record.after = bytes.substr(reader.position());
  return {std::move(record), {}};
}

// The size is tested first, because the slices below need all file_size bytes. Here the channel
// comes first, then the name: with reals of six bytes, full_mv of channel 2 is at (2 * 7 + 1) * 6
// = byte 90.
ReadResult read_mvmeter(std::string_view bytes) {
  if (bytes.size() < mvmeter::file_size)
    return {std::nullopt,
            "Error " + std::to_string(mvmeter::read_past_end) + ": " + mvmeter::short_file_reason(bytes.size())};
  Record record;
  record.kind = Kind::mvmeter;
  record.tables = mvmeter::decode_calibration(bytes);
  const auto tables = mvmeter::tables_of(record.tables);
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t t = 0; t < mvmeter_names.size(); ++t) {
      const std::size_t at = (c * mvmeter_names.size() + t) * real_size;
      const bool number = t < tables.size();
      record.channels[c].push_back(
          {mvmeter_names[t], number, number ? (*tables[t])[c] : 0.0, {}, std::string(bytes.substr(at, real_size))});
    }
  }
  record.after = bytes.substr(mvmeter::file_size);
  return {std::move(record), {}};
}

const Field& field(const Record& record, int channel, std::string_view name) {
  for (const Field& f : record.channels[static_cast<std::size_t>(channel)])
    if (f.name == name) return f;
  throw std::logic_error("no field " + std::string(name));
}

}  // namespace

const KindInfo& info(Kind kind) { return kinds[static_cast<std::size_t>(kind)]; }

std::optional<Kind> kind_named(std::string_view name) {
  for (const KindInfo& k : kinds)
    if (same_ignoring_case(name, k.file_name)) return k.kind;
  return std::nullopt;
}

// Folder and one '~' come off before the table is asked: "old/pt100.dat~" becomes "pt100.dat" and
// has a kind, while "PT100.DAT~~" keeps a '~' and has none.
std::optional<Kind> kind_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A backup is of its file's kind.
  if (name.ends_with('~')) name.remove_suffix(1);
  return kind_named(name);
}

ReadResult read_record(Kind kind, std::string_view bytes) {
  switch (kind) {
    case Kind::pt100: return read_pt100(bytes);
    case Kind::voltdio: return read_voltdio(bytes);
    case Kind::therm1: return read_channel_lines(kind, bytes, therm1_names);
    case Kind::voltmtr: return read_channel_lines(kind, bytes, voltmtr_names);
    case Kind::mvmeter: return read_mvmeter(bytes);
  }
  return {};
}

// The inverse of read_record. It writes the fields' texts or bytes and never looks at their
// values, so a changed value reaches the file only through a new text or new bytes, as
// written_form makes them.
std::string record_bytes(const Record& record) {
  std::string bytes;
  switch (record.kind) {
    case Kind::pt100:
      // Word i belongs to channel i / 2 and is its s when i is even, its n when i is odd: i = 5 is
      // n of channel 2.
      for (std::size_t i = 0; i < 2 * channels; ++i) {
        if (!record.separators.empty()) bytes += record.separators[i];
        else bytes += i == 0 ? pt100_first_separator : pt100_separator;
        bytes += record.channels[i / 2][i % 2].text;
      }
      bytes += record.separators.empty() ? std::string(pt100_rest) : record.after;
      // Returns here because the rest is already written; the last line of the function would add
      // it a second time.
      return bytes;
    case Kind::voltdio:
      for (std::size_t m = 0; m < voltdio::record_members.size(); ++m)
        for (const auto& fields : record.channels) bytes += fields[m].bytes;
      break;
    case Kind::therm1:
    case Kind::voltmtr: {
      std::size_t line = 0;
      for (const auto& fields : record.channels) {
        for (const Field& f : fields) {
          bytes += f.text;
          bytes += record.line_ends.empty() ? std::string(line_end) : record.line_ends[line];
          ++line;
        }
      }
      break;
    }
    case Kind::mvmeter:
      for (const auto& fields : record.channels)
        for (const Field& f : fields) bytes += f.bytes;
      break;
  }
  return bytes + record.after;
}

// Rounds to what the program's number form keeps and widens again, so that two numbers compare
// equal when the program cannot tell them apart. As a single, 0.1 comes back as about
// 0.1000000015.
double as_held(Kind kind, double value) {
  if (kind == Kind::mvmeter) return mvmeter::rounded_to_six_byte_real(value);
  return static_cast<double>(static_cast<float>(value));
}

// "1,5" becomes 1.5 and "1.5D+02" becomes 150, but "1,234.5" has a point, so its comma stays and
// the text is refused.
std::optional<double> person_reading(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  std::string number(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
  // from_chars takes no leading plus sign. A "+" alone leaves an empty text, which from_chars
  // reports as no number.
  if (number.front() == '+') number.erase(0, 1);
  // A decimal comma where there is no point, and the exponent letter D.
  if (number.find('.') == std::string::npos) std::replace(number.begin(), number.end(), ',', '.');
  std::replace(number.begin(), number.end(), 'D', 'E');
  std::replace(number.begin(), number.end(), 'd', 'E');
  // Digits, not the names of infinities and NaN.
  if (number.find_first_not_of("0123456789.eE-+") != std::string::npos) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  // The whole text has to be used up: "1.2.3" and "12-3" pass the test of characters, but
  // from_chars stops early in them.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Finiteness is tested on the rounded value, so a finite double too large for the file's form is
// refused too. The name matters only for VOLTDIO.DAT.
std::optional<std::string> written_form(Kind kind, std::string_view name, double value) {
  if (!std::isfinite(as_held(kind, value))) return std::nullopt;
  const auto single = static_cast<float>(value);
  switch (kind) {
    case Kind::pt100: return rtdtemp::date_file_word(single);
    case Kind::therm1:
    case Kind::voltmtr: return console::plain_decimal(single);
    case Kind::voltdio:
      // Encodes a whole record with the value in channel 0 and cuts its four bytes out, so that
      // the byte form is voltdio's own. For s, the fifth member, they begin at 4 * 8 * 4 = byte
      // 128.
      for (std::size_t m = 0; m < voltdio_names.size(); ++m) {
        if (name != voltdio_names[m]) continue;
        screen::Data date{};
        (date.*voltdio::record_members[m])[0] = single;
        return voltdio::encode_record(date).substr(m * channels * single_size, single_size);
      }
      return std::nullopt;
    case Kind::mvmeter: {
      const std::optional<mvmeter::SixByteReal> real = mvmeter::encode_six_byte_real(value);
      if (!real) return std::nullopt;
      return std::string(real->begin(), real->end());
    }
  }
  return std::nullopt;
}

// The same role has other names in other files, so one list serves all kinds. The empty strings
// only fill the arrays, and the test of *n keeps an empty name from matching them. What matches
// nothing is a spare field.
std::string field_word(Kind kind, std::string_view name) {
  const struct {
    const char* word;
    std::array<const char*, 3> names;
  } words[] = {
      {"gain", {"s", "gain", ""}},
      {"offset", {"n", "offset", ""}},
      {"point 1 value", {"y1", "zero_mv", "zero_volts"}},
      {"point 2 value", {"y2", "full_mv", "full_volts"}},
      {"point 1 count", {"x1", "zero_count", ""}},
      {"point 2 count", {"x2", "full_count", ""}},
      {"type", {"type_code", "", ""}},
  };
  for (const auto& w : words)
    for (const char* n : w.names)
      if (*n && name == n) return w.word;
  return kind == Kind::mvmeter ? "unused bytes" : "unused line";
}

// Adds one digit at a time until the text reads back to the same held value. 1234 takes four:
// "1e+03", "1.2e+03" and "1.23e+03" read back as other numbers.
std::string shown_number(Kind kind, double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  // Enough digits to tell apart any two singles, or six-byte reals (40 bits).
  const int most = kind == Kind::mvmeter ? 14 : 9;
  int digits = 1;
  while (digits < most &&
         as_held(kind, std::strtod(format_c("%.*g", digits, value).c_str(), nullptr)) != as_held(kind, value))
    ++digits;
  // Whole numbers and the like without an exponent ("1000", not "1e+03").
  const int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // %g writes an exponent once it reaches the number of digits, so the digits go up to exponent +
  // 1: 20000 needs one digit, has the exponent 4 and gets five. From 1e15 on the exponent form
  // stays.
  if (exponent >= digits && exponent < 15) digits = exponent + 1;
  return format_c("%.*g", digits, value);
}

std::size_t program_read_size(Kind kind) {
  switch (kind) {
    case Kind::voltdio: return voltdio::record_size;
    case Kind::mvmeter: return mvmeter::file_size;
    default: return DataFiles::text_file_limit;
  }
}

// Every case has to set gain and offset, which the marks below dereference without a test. values
// and counts are set together or not at all.
ChannelView view(const Record& record, int k) {
  ChannelView v;
  const auto c = static_cast<std::size_t>(k);
  const auto number = [&](std::string_view name) { return field(record, k, name).value; };
  switch (record.kind) {
    case Kind::pt100:
      v.gain = number("s"), v.offset = number("n");
      for (std::size_t i = 0; i < shown_counts.size(); ++i) {
        const double degrees = rtdtemp::pt100_celsius(rtdtemp::resistance(record.date, k, shown_counts[i]));
        v.shown[i] = trimmed(format_c("%6.2f", degrees));
        v.shown_values[i] = degrees;
      }
      break;
    case Kind::voltdio:
      v.gain = number("s"), v.offset = number("n");
      v.values = {number("y1"), number("y2")};
      v.counts = {number("x1"), number("x2")};
      for (std::size_t i = 0; i < shown_counts.size(); ++i) {
        const float volts = voltdio::volts(record.date, k, static_cast<float>(shown_counts[i]));
        v.shown[i] = trimmed(format_c("%6.2f", static_cast<double>(volts)));
        v.shown_values[i] = volts;
      }
      break;
    case Kind::therm1: {
      const auto& numbers = record.lines.numbers[c];
      v.gain = numbers[4], v.offset = numbers[5];
      v.values = {numbers[0], numbers[1]};
      v.counts = {numbers[2], numbers[3]};
      v.type_code = field(record, k, "type_code").text;
      for (std::size_t i = 0; i < shown_counts.size(); ++i) {
        const float mv = tcmeter::thermo_millivolts(numbers[4], numbers[5], static_cast<float>(shown_counts[i]));
        // For a type the program does not know, both entries stay empty, and the commands print
        // "-" or null.
        if (std::optional<float> degrees = tcmeter::thermocouple_degrees(record.lines.lines[c][6], mv)) {
          v.shown[i] = trimmed(console::masked(*degrees, "####"));
          v.shown_values[i] = *degrees;
        }
      }
      break;
    }
    case Kind::voltmtr: {
      const auto& numbers = record.lines.numbers[c];
      v.gain = numbers[4], v.offset = numbers[5];
      v.values = {numbers[0], numbers[1]};
      v.counts = {numbers[2], numbers[3]};
      for (std::size_t i = 0; i < shown_counts.size(); ++i) {
        const float volts = voltmtr::volts(numbers[4], numbers[5], static_cast<float>(shown_counts[i]));
        v.shown[i] = trimmed(console::reading_text(volts));
        v.shown_values[i] = volts;
      }
      break;
    }
    case Kind::mvmeter: {
      const mvmeter::Calibration& t = record.tables;
      v.gain = t.gain[c], v.offset = t.offset[c];
      v.values = {t.zero_mv[c], t.full_mv[c]};
      v.counts = {t.zero_count[c], t.full_count[c]};
      for (std::size_t i = 0; i < shown_counts.size(); ++i) {
        const double mv = mvmeter::millivolts(t.gain[c], t.offset[c], shown_counts[i]);
        v.shown[i] = trimmed(mvmeter::millivolt_text(mv));
        v.shown_values[i] = mv;
      }
      break;
    }
  }

  const double gain = *v.gain, offset = *v.offset;
  const bool uncalibrated = gain == 0 && offset == 0;
  const auto mark = [&](std::string text) { v.marks.push_back(std::move(text)); };
  // Number texts that do not say what the program reads from them.
  if (!info(record.kind).binary) {
    // The person's number is rounded as the program would hold it before the two are compared, so
    // more digits than a single keeps are no reason for a mark. The comparison goes by bits, so a
    // "-0" held as plain 0 is marked.
    for (const Field& f : record.channels[c]) {
      if (!f.number) continue;
      const std::optional<double> meant = person_reading(f.text);
      const std::string said = field_word(record.kind, f.name) + " \"" + shown_text(f.text, 16) + "\"";
      if (!meant) mark(said + " is no number, read as " + shown_number(record.kind, f.value));
      else if (std::bit_cast<std::uint64_t>(as_held(record.kind, *meant)) != std::bit_cast<std::uint64_t>(f.value))
        mark(said + " reads as " + shown_number(record.kind, f.value) + " in " + info(record.kind).program +
             ", not " + shown_number(record.kind, *meant));
    }
  }
  // At most one of these three. The first also silences the marks for the sensor's range and for a
  // missing type further down.
  if (uncalibrated) mark("uncalibrated");
  else if (gain == 0) mark("zero gain");
  else if (gain < 0) mark("falling line: the value drops as the count rises");
  // Also true for a kind without points, so the block below may dereference values. Four zeros
  // count as no points; otherwise such a channel would be marked for equal counts and equal
  // values.
  const bool points_zero = !v.values || ((*v.values)[0] == 0 && (*v.values)[1] == 0 && (*v.counts)[0] == 0 &&
                                         (*v.counts)[1] == 0);
  if (!points_zero) {
    const auto& values = *v.values;
    const auto& counts = *v.counts;
    if (counts[0] == counts[1]) mark("both points at the same count");
    if (values[0] == values[1]) mark("both points at the same value");
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double count = counts[i];
      // Negated as a whole so that NaN, which fails every comparison, is marked as well. 4095
      // passes, 4096 and 100.5 do not. The break keeps it to one mark when both points are off.
      if (!(count >= 0 && count <= highest_count && count == std::floor(count))) {
        mark("a point's count the card's 0-4095 cannot give");
        break;
      }
    }
  }
  // Values at the ends of the card's range that the sensor cannot deliver.
  std::optional<std::array<double, 2>> range;
  std::string sensor;
  if (record.kind == Kind::pt100) {
    range = {rtdtemp::pt100_lowest_celsius, rtdtemp::pt100_highest_celsius}, sensor = "Pt100";
  } else if (record.kind == Kind::therm1) {
    if (const auto tabulated = tcmeter::tabulated_range(*v.type_code)) {
      range = {tabulated->lowest, tabulated->highest};
      sensor = trimmed(std::string(tcmeter::thermocouple_name(*v.type_code)));
    }
  }
  if (range && !uncalibrated) {
    // Only counts 0 and 4095 are tested. A missing value is passed over, but NaN is marked, as it
    // meets neither bound.
    for (std::size_t i : {std::size_t{0}, shown_counts.size() - 1}) {
      const std::optional<double> value = v.shown_values[i];
      if (!value || (*value >= (*range)[0] && *value <= (*range)[1])) continue;
      mark("at count " + std::to_string(shown_counts[i]) + " " + clipped(v.shown[i].value_or(""), 16) + " " +
           info(record.kind).unit + ", beyond " + sensor + "'s table, " + format_c("%g", (*range)[0]) + " to " +
           format_c("%g", (*range)[1]) + " " + info(record.kind).unit);
    }
  }
  if (record.kind == Kind::therm1) {
    // A missing code is excused on an uncalibrated channel; a code that names no type is marked on
    // any channel.
    if (v.type_code->empty() && !uncalibrated) mark("no thermocouple type");
    else if (!v.type_code->empty() && tcmeter::thermocouple_name(*v.type_code).empty())
      mark("type code \"" + shown_text(*v.type_code, 12) + "\" names no thermocouple type");
  }
  return v;
}

// Values are compared by their bits, so NaN matches itself and -0 differs from 0. The size test
// protects the index into y when the kinds differ: PT100.DAT has two fields per channel,
// THERM1.DAT seven.
bool same_channel(const Record& a, const Record& b, int channel) {
  const auto& x = a.channels[static_cast<std::size_t>(channel)];
  const auto& y = b.channels[static_cast<std::size_t>(channel)];
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].text != y[i].text || x[i].bytes != y[i].bytes) return false;
    if (std::bit_cast<std::uint64_t>(x[i].value) != std::bit_cast<std::uint64_t>(y[i].value)) return false;
  }
  return true;
}

}  // namespace adc8::adc8cal
