/*
 * Carries out the adc8cal command line: run picks the command, and the command reads its files
 * through loaded_record, which joins the file access here with read_record. Anything that stops a
 * command is thrown as a Failure with its exit status and message; run catches it, while show and
 * check catch it file by file so that one bad file does not hide the others. The printed forms all
 * start from view, so table, CSV and JSON agree. Only import and restore write, and both call save
 * as their last step, after every check has passed.
 */
#include "tools/adc8cal/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/c_numbers.h"
#include "platform/data_files.h"
#include "platform/program_failure.h"
#include "platform/program_usage.h"
#include "tcmeter/tcmeter.h"
#include "tools/adc8cal/calibration_record.h"
#include "tools/adc8cal/record_json.h"
#include "tools/adc8cal/shown_text.h"

namespace adc8::adc8cal {

namespace {

// run prints this for -h or --help anywhere before "--". The statuses given for check are the ones
// set in check() and in check_usage, so they change together.
constexpr const char* usage_text =
    "Usage: adc8cal COMMAND [OPTIONS] FILE...\n"
    "Reads, checks, compares and keeps the calibration files of the adc8 programs:\n"
    "PT100.DAT (rtdtemp), VOLTDIO.DAT (voltdio), THERM1.DAT (tcmeter),\n"
    "voltmtr.dat (voltmtr) and MVMETER.DAT (mvmeter), in any case.\n"
    "\n"
    "Commands:\n"
    "  show [--format table|csv|json] FILE...\n"
    "                      each channel's line, points and type as its program\n"
    "                      reads them, its values at counts 0, 2048 and 4095,\n"
    "                      and what a technician would question\n"
    "  check FILE...       judges each file as its program would: 0 sound,\n"
    "                      1 marked, 2 a file that cannot be used, 3 usage\n"
    "  diff [OLD] FILE     what changed from OLD (FILE~ when not given) to FILE\n"
    "  export FILE         the file as JSON on standard output\n"
    "  import TEXT FILE    FILE made from the JSON in TEXT ('-': standard input)\n"
    "  restore FILE        puts FILE~, the file the last save replaced, back\n"
    "\n"
    "Options:\n"
    "  -h, --help          this text\n"
    "  --version           adc8cal's version\n";

// A calibration file is far smaller than this; a longer one could not be
// made again whole. A JSON text of one stays well below the second.
constexpr std::size_t read_limit = 1 << 20;
// import_file's message for standard input spells this limit out as 16 MiB, and its message for a
// file too large spells out read_limit as 1 MiB; file_bytes works its figure out from the limit it
// is given.
constexpr std::size_t json_limit = 16 << 20;
// The most characters of an error line.
constexpr std::size_t line_limit = 200;
// The width that wrapped breaks at and that a table has to fit into, measured with width_of.
constexpr std::size_t columns = 80;
constexpr const char* arrow = " → ";

// Thrown by value and not derived from std::exception, so only a catch of Failure itself stops it.
// The message comes without "adc8cal: ", which print_error puts in front.
struct Failure {
  int status;
  std::string message;
  bool usage = false;  // a wrong command line: the hint to --help follows
};

// check answers a wrong command line with 3, as a monitoring check does.
constexpr int check_usage = 3;

// Only builds the Failure; the caller has to throw it. Commands with statuses of their own pass
// one, the others get status_usage.
Failure usage_error(std::string message, int status = status_usage) { return {status, std::move(message), true}; }

// The prefix counts towards the limit, and the line feed is added after the clipping, so even a
// clipped message ends its line.
void print_error(std::ostream& err, const std::string& message) {
  err << clipped("adc8cal: " + message, line_limit) << '\n';
}

struct Paths {
  std::filesystem::path directory;
  std::string name;
};

// "PT100.DAT" gives the folder "." and "old/PT100.DAT" the folder "old". An empty folder is
// replaced because DirectoryFiles is given a folder in every case.
Paths split(const std::string& path) {
  const std::filesystem::path p(path);
  std::filesystem::path directory = p.parent_path();
  return {directory.empty() ? std::filesystem::path(".") : directory, p.filename().string()};
}

// A path beside `path` as the user would write it: without "./" where
// `path` names no folder.
std::string beside(const std::string& path, const std::filesystem::path& other) {
  // split puts "." in front of a bare name; this takes it off again, so that the backup of
  // "PT100.DAT" is reported as a bare name too.
  if (path.find('/') == std::string::npos && other.parent_path() == ".") return other.filename().string();
  return other.string();
}

// Goes by the name alone and opens nothing, so a wrong name is refused before any file is touched.
Kind kind_or_fail(const std::string& path, int status) {
  std::optional<Kind> kind = kind_of(path);
  if (!kind) throw Failure{status, shown_path(path) + ": not a calibration file's name (see --help)"};
  return *kind;
}

struct FileRead {
  std::string bytes;
  bool writable = false;
};

// Up to `max_bytes` of the file at `path`, or `whole`: all of it, refused
// above `max_bytes`. Only a regular file is read, so a FIFO never waits.
FileRead file_bytes(const std::string& path, int status, std::size_t max_bytes, bool whole) {
  // stat comes before the load because opening a FIFO can wait for a writer. It follows symbolic
  // links, so a link to a regular file is read. A failing stat is not reported here: the load that
  // follows finds the same trouble and gives the reason.
  const std::string shown = shown_path(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw Failure{status, shown + (S_ISDIR(st.st_mode)    ? ": a folder, not a file"
                                   : S_ISFIFO(st.st_mode) ? ": a FIFO, not a file; adc8cal reads files only"
                                                          : ": a device or socket, not a file")};
  }
  const Paths at = split(path);
  // With `whole`, one byte more than allowed is asked for. A file of exactly max_bytes then still
  // passes, while a longer one shows itself by that extra byte without being read to its end.
  LoadResult file = DirectoryFiles(at.directory).load(at.name, whole ? max_bytes + 1 : max_bytes);
  if (file.status == LoadStatus::missing) throw Failure{status, shown + ": no such file"};
  if (file.status != LoadStatus::loaded) throw Failure{status, shown + ": " + system_reason(file.error_number)};
  if (whole && file.bytes.size() > max_bytes)
    throw Failure{status, shown + ": longer than " + std::to_string(max_bytes >> 20) +
                              " MiB, more than any calibration file holds"};
  return {std::move(file.bytes), file.writable};
}

// How a command takes a file: as its program reads it (show, check), or
// whole, for the commands that make it again (export, diff, restore).
enum class Take { as_program, whole };

// The file at `path` through its program's loader; a Failure with `status`
// when it cannot be used. `refusals`: also the program's refusals of a file
// it may read (mvmeter opens its file for writing too).
Record loaded_record(const std::string& path, int status, Take take, bool refusals = false) {
  // What is read depends on the use. show and check take only as much as the program itself would,
  // so bytes beyond that never reach the record; commands that make the file again need those
  // bytes and take up to read_limit, refusing a longer file instead of cutting it.
  const Kind kind = kind_or_fail(path, status);
  const FileRead file = take == Take::whole ? file_bytes(path, status, read_limit, true)
                                            : file_bytes(path, status, program_read_size(kind), false);
  // The loader's reason is put behind the path unchanged, so the user reads the words the program
  // would use.
  ReadResult read = read_record(kind, file.bytes);
  if (!read.record) throw Failure{status, shown_path(path) + ": " + read.reason};
  if (refusals && kind == Kind::mvmeter && !file.writable)
    throw Failure{status, shown_path(path) + ": may not be written, and mvmeter opens it for writing too"};
  return std::move(*read.record);
}

// Any outcome but a completed save becomes a Failure with status_failed, so a caller that gets
// past this call has its file written. A refusal under the rule and a failed write are worded
// differently.
void save(const std::string& path, const std::string& bytes, SaveRule rule) {
  const Paths at = split(path);
  DirectoryFiles files(at.directory);
  const SaveResult saved = files.save(at.name, bytes, rule);
  if (saved.saved()) return;
  throw Failure{status_failed, shown_path(path) + (saved.status == SaveStatus::refused ? ": " : ": cannot write: ") +
                                   save_failure_reason(saved) + "; the previous file is unchanged"};
}

// The names of a record's gain, offset, point values and counts.
struct Names {
  const char *gain, *offset, *value1, *value2, *count1, *count2;
};

// PT100.DAT keeps no reference points. Its null value1 is what makes show_table leave out the two
// columns for points.
Names names_of(Kind kind) {
  switch (kind) {
    case Kind::pt100: return {"s", "n", nullptr, nullptr, nullptr, nullptr};
    case Kind::voltdio: return {"s", "n", "y1", "y2", "x1", "x2"};
    case Kind::therm1:
    case Kind::mvmeter: return {"gain", "offset", "zero_mv", "full_mv", "zero_count", "full_count"};
    case Kind::voltmtr: return {"gain", "offset", "zero_volts", "full_volts", "zero_count", "full_count"};
  }
  return {};
}

// One channel as ready texts, shared by the table and the CSV. point1, point2 and type stay empty
// for a kind that does not have them.
struct Row {
  std::string gain, offset, point1, point2, type;
  std::array<std::string, 3> shown;
};

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : std::string(between)) + part;
  return text;
}

// The name is trimmed of the blanks around it before it goes behind the code. A code that names no
// type stands alone, and a kind without type codes gives an empty text.
std::string type_text(const ChannelView& v, std::size_t max_chars) {
  if (!v.type_code) return {};
  std::string name(tcmeter::thermocouple_name(*v.type_code));
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  const std::string code = shown_text(*v.type_code, max_chars);
  return name.empty() ? code : code + " " + name;
}

// gain and offset may be dereferenced untested because view sets them for every kind. counts comes
// with values, so one test covers both. A point reads "value @ count", and a value the program
// does not show becomes "-".
Row row_of(const Record& record, const ChannelView& v) {
  const auto number = [&](double x) { return shown_number(record.kind, x); };
  Row row;
  row.gain = number(*v.gain);
  row.offset = number(*v.offset);
  if (v.values) {
    row.point1 = number((*v.values)[0]) + " @ " + number((*v.counts)[0]);
    row.point2 = number((*v.values)[1]) + " @ " + number((*v.counts)[1]);
  }
  row.type = type_text(v, 12);
  for (std::size_t i = 0; i < 3; ++i) row.shown[i] = v.shown[i].value_or("-");
  return row;
}

// A thermocouple gives only the difference to its reference junction, so the degrees shown for
// THERM1.DAT hold only with the junction temperature named here.
std::string unit_text(const Record& record) {
  std::string unit = info(record.kind).unit;
  if (record.kind == Kind::therm1) unit += ", the reference junction at 0 °C";
  return unit;
}

// The lines of a table, every column padded to its widest cell; the last is
// not padded.
std::vector<std::string> table_lines(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Grows to the longest row so far; the new entries start at 0, so rows of different lengths
    // are allowed.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width_of(row[i]));
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two blanks part the columns: in a column 6 wide, a cell of 4 is followed by 6 - 4 + 2 = 4
      // blanks. Widths come from width_of and not from size(), because a cell may hold characters
      // of several bytes.
      if (i + 1 < row.size()) line += std::string(widths[i] - width_of(row[i]) + 2, ' ');
    }
    // Cuts the blanks left behind by empty cells at the end. For a line of blanks alone, npos + 1
    // is 0 and the line becomes empty.
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return lines;
}

// `text` in lines of at most `columns` characters, broken at blanks; the
// lines after the first indented by `indent`.
std::vector<std::string> wrapped(const std::string& text, std::size_t indent) {
  // Reading word by word turns any run of blanks inside the text into one. The result has at least
  // one line, even for an empty text.
  std::vector<std::string> lines;
  // The first line keeps the blanks it begins with.
  const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
  std::string line(lead, ' ');
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    // A lambda and not a constant, because the room changes once the first line has been stored:
    // from then on the indent counts and no longer the lead.
    const auto room = [&] { return columns - (lines.empty() ? lead : indent); };
    if (!blank && width_of(line) + 1 + width_of(word) > room()) {
      lines.push_back(line);
      line.clear();
    }
    // A word longer than a whole line is clipped to the room and not broken, so no line runs over
    // because of a long path or text.
    line += (line.find_first_not_of(' ') == std::string::npos ? "" : " ") + clipped(word, room());
  }
  lines.push_back(line);
  // The indent is added only now; until here the lines are measured without it, which is why
  // room() takes it off.
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = std::string(indent, ' ') + lines[i];
  return lines;
}

// "channel 3", "channels 0-7", "channels 1, 4-5".
std::string channels_text(const std::vector<int>& ks) {
  // Joins neighbours into runs and needs the channels in ascending order, as mark_lines collects
  // them. For 1, 4, 5 the first run ends at once, since 4 is not 1 + 1, and the second goes from 4
  // to 5.
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < ks.size();) {
    std::size_t j = i;
    while (j + 1 < ks.size() && ks[j + 1] == ks[j] + 1) ++j;
    runs.push_back(std::to_string(ks[i]) + (j > i ? "-" + std::to_string(ks[j]) : ""));
    i = j + 1;
  }
  return (ks.size() == 1 ? "channel " : "channels ") + joined(runs, ", ");
}

// The marks of a record, each with the channels it stands for, in the order
// they first appear.
std::vector<std::string> mark_lines(const Record& record, std::size_t indent) {
  // Marks are grouped by their exact text, so two channels share a line only when the numbers in
  // their marks agree too. A list is searched instead of a map because a map would sort the marks
  // and lose their order.
  std::vector<std::pair<std::string, std::vector<int>>> marks;
  for (int k = 0; k < channels; ++k) {
    // marks is a data member, so the loop keeps the whole temporary ChannelView alive while it
    // runs over it.
    for (const std::string& mark : view(record, k).marks) {
      auto found = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first == mark; });
      if (found == marks.end()) marks.push_back({mark, {k}});
      else found->second.push_back(k);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [mark, ks] : marks)
    for (const std::string& line : wrapped(std::string(indent, ' ') + channels_text(ks) + ": " + mark, indent + 2))
      lines.push_back(line);
  return lines;
}

// All rows are made before the first is printed, because the form depends on the widest one: a
// single line over 80 columns turns the whole file to the form with a few lines per channel.
void show_table(std::ostream& out, const std::string& path, const Record& record) {
  const bool points = names_of(record.kind).value1 != nullptr;
  const bool types = record.kind == Kind::therm1;
  out << shown_path(path) << " (" << info(record.kind).program << "): " << unit_text(record) << '\n';
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading = {"ch", "gain", "offset"};
  if (points) heading.insert(heading.end(), {"point 1", "point 2"});
  if (types) heading.push_back("type");
  heading.insert(heading.end(), {"at 0", "at 2048", "at 4095"});
  rows.push_back(heading);
  std::vector<Row> all;
  for (int k = 0; k < channels; ++k) {
    const Row row = row_of(record, view(record, k));
    all.push_back(row);
    std::vector<std::string> cells = {std::to_string(k), row.gain, row.offset};
    if (points) cells.insert(cells.end(), {row.point1, row.point2});
    if (types) cells.push_back(row.type);
    cells.insert(cells.end(), {row.shown[0], row.shown[1], row.shown[2]});
    rows.push_back(cells);
  }
  const std::vector<std::string> lines = table_lines(rows);
  const bool fits = std::all_of(lines.begin(), lines.end(), [](const auto& l) { return width_of(l) <= columns; });
  if (fits) {
    for (const std::string& line : lines) out << line << '\n';
  } else {
    // Values too wide for one line each: each channel as a few lines.
    for (int k = 0; k < channels; ++k) {
      // Uses the texts kept from the first pass, so both forms show the same values.
      const Row& row = all[static_cast<std::size_t>(k)];
      std::string text = "channel " + std::to_string(k) + ": gain " + row.gain + ", offset " + row.offset;
      if (points) text += ", point 1 " + row.point1 + ", point 2 " + row.point2;
      if (types) text += ", type " + row.type;
      text += "; at 0 " + row.shown[0] + ", at 2048 " + row.shown[1] + ", at 4095 " + row.shown[2];
      for (const std::string& line : wrapped(text, 2)) out << line << '\n';
    }
  }
  const std::vector<std::string> marks = mark_lines(record, 0);
  if (!marks.empty()) out << "Marks:\n";
  for (const std::string& line : mark_lines(record, 2)) out << line << '\n';
}

// A cell is quoted only when it holds a comma, a quote or a line feed, and quotes inside are
// doubled: 5" pipe becomes "5"" pipe".
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void show_csv(std::ostream& out, const std::string& path, const Record& record) {
  for (int k = 0; k < channels; ++k) {
    const ChannelView v = view(record, k);
    const Row row = row_of(record, v);
    // The order has to match the heading that show prints. Every kind fills all 13 columns, those
    // it lacks with an empty cell, so files of different kinds can stand in one CSV. Path and type
    // are given more room than in the table.
    const std::vector<std::string> cells = {shown_path(path, 4096), info(record.kind).file_name, std::to_string(k),
                                            row.gain, row.offset, row.point1, row.point2, type_text(v, 255),
                                            info(record.kind).unit, row.shown[0], row.shown[1], row.shown[2],
                                            joined(v.marks, "; ")};
    std::string line;
    // The comma is left out only while the line is still empty, which relies on the first cell,
    // the path, not being empty.
    for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + csv_cell(cell);
    out << line << '\n';
  }
}

// JSON has no form for infinities and NaN, so they become null.
Json number_json(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json show_json(const std::string& path, const Record& record) {
  Json file;
  file["file"] = shown_path(path, 4096);
  file["kind"] = info(record.kind).file_name;
  file["program"] = info(record.kind).program;
  file["unit"] = info(record.kind).unit;
  Json list = Json::array();
  for (int k = 0; k < channels; ++k) {
    const ChannelView v = view(record, k);
    Json channel;
    channel["channel"] = k;
    channel["gain"] = number_json(*v.gain);
    channel["offset"] = number_json(*v.offset);
    // A kind without points gets no "points" at all, not an empty array; the same holds for the
    // type of a kind without type codes.
    if (v.values) {
      channel["points"] = Json::array();
      for (std::size_t i = 0; i < 2; ++i)
        channel["points"].push_back({{"value", number_json((*v.values)[i])}, {"count", number_json((*v.counts)[i])}});
    }
    if (v.type_code) {
      channel["type_code"] = text_to_json(*v.type_code);
      channel["type"] = type_text(v, 255);
    }
    Json at = Json::array();
    for (std::size_t i = 0; i < 3; ++i) {
      Json value;
      value["count"] = shown_counts[i];
      // Text and number can be null for different reasons: both when the program shows no value,
      // the number alone when it is not finite.
      value["shown"] = v.shown[i] ? Json(*v.shown[i]) : Json(nullptr);
      value["value"] = v.shown_values[i] ? number_json(*v.shown_values[i]) : Json(nullptr);
      at.push_back(std::move(value));
    }
    channel["at"] = std::move(at);
    channel["marks"] = v.marks;
    list.push_back(std::move(channel));
  }
  file["channels"] = std::move(list);
  return file;
}

// Text that is not valid UTF-8 gets replacement characters; with the default setting dump would
// throw. The false leaves characters beyond ASCII as they are and does not escape them.
std::string dumped(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Prints one record alone: the JSON is a single object, where the show command prints an array,
// and the CSV comes without its heading.
void print_shown(std::ostream& out, ShowFormat format, const std::string& path, const Record& record) {
  switch (format) {
    case ShowFormat::table: show_table(out, path, record); break;
    case ShowFormat::csv: show_csv(out, path, record); break;
    case ShowFormat::json: out << dumped(show_json(path, record)) << '\n'; break;
  }
}

namespace {

// The files among `paths` that show and check read: a name that is not a
// calibration file's is passed over when others are given (a folder of
// starter files holds other files too), with a line on `notes`.
std::vector<std::string> calibration_paths(const std::vector<std::string>& paths, std::ostream& notes,
                                           const std::string& prefix) {
  // Two passes, so that nothing is noted when no path has a calibration file's name. All paths are
  // then returned, and each fails in loaded_record with its own message.
  std::vector<std::string> kept;
  for (const std::string& path : paths)
    if (kind_of(path)) kept.push_back(path);
  if (kept.empty()) return paths;  // each one says what it is not
  for (const std::string& path : paths)
    if (!kind_of(path)) notes << prefix << shown_path(path) << ": passed over, not the name of a calibration file\n";
  return kept;
}

int show(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // show reads its arguments itself because it is the one command with an option of its own. Of
  // several --format the last one counts.
  std::string format = "table";
  std::vector<std::string> paths;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The order of the tests matters. After "--" everything is a path; --format as the last
    // argument falls through to its own error; and "-" alone, being one character, counts as a
    // path and not as an option.
    if (options_end) paths.push_back(a);
    else if (a == "--") options_end = true;
    else if (a == "--format" && i + 1 < args.size()) format = args[++i];
    else if (a.rfind("--format=", 0) == 0) format = a.substr(9);
    else if (a == "--format") throw usage_error("show: --format needs table, csv or json");
    else if (a.size() > 1 && a[0] == '-') throw usage_error("show: unknown option " + shown_path(a, 40));
    else paths.push_back(a);
  }
  if (format != "table" && format != "csv" && format != "json")
    throw usage_error("show: --format " + shown_path(format, 40) + ": the formats are table, csv and json");
  if (paths.empty()) throw usage_error("show: no FILE given");
  paths = calibration_paths(paths, err, "adc8cal: ");
  int status = status_ok;
  Json all = Json::array();
  // Printed before any file is read, so the heading is there even when every file fails.
  if (format == "csv")
    out << "file,kind,channel,gain,offset,point_1,point_2,type,unit,at_0,at_2048,at_4095,marks\n";
  // Cleared only after a file was shown, so the blank line stands between two tables and never in
  // front of the first, even if earlier files failed.
  bool first = true;
  for (const std::string& path : paths) {
    try {
      const Record record = loaded_record(path, status_failed, Take::as_program);
      if (format == "table") {
        if (!first) out << '\n';
        show_table(out, path, record);
      } else if (format == "csv") {
        show_csv(out, path, record);
      } else {
        all.push_back(show_json(path, record));
      }
      first = false;
    } catch (const Failure& failure) {
      // A failed file does not end the command: the others are still shown, and the status
      // remembers the failure. In JSON it also gets an entry with "error", so the array has one
      // entry for each path taken up.
      print_error(err, failure.message);
      if (format == "json") all.push_back({{"file", shown_path(path, 4096)}, {"error", failure.message}});
      status = status_failed;
    }
  }
  // Collected and printed once, so that the output is one JSON text: an array even for a single
  // file.
  if (format == "json") out << dumped(all) << '\n';
  return status;
}

std::string files_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// The verdict is the first line of the output but is known only after the last file, so the lines
// about the files and the notes are collected and printed behind it.
int check(const std::vector<std::string>& given, std::ostream& out) {
  if (given.empty()) throw usage_error("check: no FILE given", check_usage);
  std::ostringstream notes;
  const std::vector<std::string> paths = calibration_paths(given, notes, "");
  // Monitoring statuses: 0 sound, 1 marked, 2 a file that cannot be used.
  constexpr int status_marked = 1, status_unusable = 2;
  std::vector<std::string> lines;
  std::size_t marked = 0, unusable = 0;
  for (const std::string& path : paths) {
    try {
      // Asks for the program's refusals as well: an MVMETER.DAT that reads well but may not be
      // written counts as a file that cannot be used.
      const Record record = loaded_record(path, status_unusable, Take::as_program, true);
      const std::vector<std::string> marks = mark_lines(record, 2);
      lines.push_back(shown_path(path) + (marks.empty() ? ": sound" : ": marked"));
      lines.insert(lines.end(), marks.begin(), marks.end());
      marked += !marks.empty();
    } catch (const Failure& failure) {
      const std::string prefix = shown_path(path) + ": ";
      std::string reason = failure.message;
      // The Failure's message begins with the path, which the line above the reason already shows,
      // so it is taken off here.
      if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
      lines.push_back(prefix + "cannot be used");
      for (const std::string& line : wrapped("  " + reason, 4)) lines.push_back(line);
      ++unusable;
    }
  }
  const std::size_t n = paths.size();
  // The worst finding decides both word and status. One unusable and one marked file of three give
  // "CRITICAL: 1 of 3 files cannot be used, 1 marked" and status 2. Files passed over are not in
  // the count.
  if (unusable > 0) {
    out << "CRITICAL: " << unusable << " of " << files_text(n) << " cannot be used";
    if (marked > 0) out << ", " << marked << " marked";
  } else if (marked > 0) {
    out << "WARNING: " << marked << " of " << files_text(n) << " marked";
  } else {
    out << "OK: " << files_text(n) << " sound";
  }
  out << '\n';
  for (const std::string& line : lines) out << line << '\n';
  out << notes.str();
  return unusable > 0 ? status_unusable : marked > 0 ? status_marked : status_ok;
}

// A field's text or bytes as diff prints it.
std::string field_text(const Record& record, const Field& f) {
  if (!info(record.kind).binary) return "\"" + shown_text(f.text, 24) + "\"";
  std::string hex;
  // Without the cast, a byte from 0x80 up could be a negative char and print as ffffff80 where 80
  // is meant.
  for (char c : f.bytes) hex += format_c("%02x", static_cast<unsigned char>(c));
  return hex;
}

int diff(const std::vector<std::string>& paths, std::ostream& out) {
  if (paths.empty() || paths.size() > 2) throw usage_error("diff: needs FILE, or OLD and FILE");
  // A file that cannot be read is trouble, 2, as for diff(1).
  constexpr int status_trouble = 2;
  std::string old_path = paths[0];
  const std::string& new_path = paths.back();
  // With one path, the older file is its backup. The name is checked first, so that a wrong one is
  // reported as the user typed it and not as the name of a backup.
  if (paths.size() == 1) {
    kind_or_fail(new_path, status_trouble);
    const Paths at = split(new_path);
    old_path = beside(new_path, DirectoryFiles(at.directory).backup_of(at.name));
  }
  // Both files are read whole, since a difference may lie behind the part the program reads.
  const Record old_record = loaded_record(old_path, status_trouble, Take::whole);
  const Record new_record = loaded_record(new_path, status_trouble, Take::whole);
  if (old_record.kind != new_record.kind)
    throw Failure{status_trouble, shown_path(old_path) + " and " + shown_path(new_path) + " are not of one kind"};
  // The rebuilt bytes stand for the files themselves, so equal bytes mean equal files: no output
  // and status_ok.
  if (record_bytes(old_record) == record_bytes(new_record)) return status_ok;
  const Kind kind = new_record.kind;
  const std::string unit = info(kind).unit;
  bool channel_changed = false;
  for (int k = 0; k < channels; ++k) {
    if (same_channel(old_record, new_record, k)) continue;
    channel_changed = true;
    const ChannelView before = view(old_record, k), after = view(new_record, k);
    const auto shown = [](const ChannelView& v, std::size_t i) { return v.shown[i].value_or("-"); };
    out << "channel " << k << ": at 0 " << shown(before, 0) << arrow << shown(after, 0) << ", at 4095 "
        << shown(before, 2) << arrow << shown(after, 2) << " " << unit << '\n';
    const auto& old_fields = old_record.channels[static_cast<std::size_t>(k)];
    const auto& new_fields = new_record.channels[static_cast<std::size_t>(k)];
    // Both records are of one kind here, so their fields match in number, name and order, and one
    // index serves both.
    for (std::size_t i = 0; i < old_fields.size(); ++i) {
      const Field &a = old_fields[i], &b = new_fields[i];
      if (a.text == b.text && a.bytes == b.bytes) continue;
      const std::string word = "  " + field_word(kind, a.name) + " ";
      std::string line;
      // Three cases: a field without a number shows its texts; a number whose value stayed the
      // same, such as "1.50" become "1.5", shows the value once and both texts; any other shows
      // the two values. NaN needs a test of its own, as it never equals itself.
      if (!a.number) line = word + field_text(old_record, a) + arrow + field_text(new_record, b);
      else if (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)))
        line = word + shown_number(kind, a.value) + ", text only: " + field_text(old_record, a) + arrow +
               field_text(new_record, b);
      else line = word + shown_number(kind, a.value) + arrow + shown_number(kind, b.value);
      for (const std::string& l : wrapped(line, 4)) out << l << '\n';
    }
  }
  // Reached when the bytes differ but no field does, so the difference lies in what the record
  // keeps beside the fields. Saying so explains the status, which would otherwise come without any
  // output.
  if (!channel_changed) out << "every channel is the same; the files differ in their line ends, blanks or bytes "
                               "after the calibration\n";
  return status_failed;
}

int export_file(const std::vector<std::string>& paths, std::ostream& out) {
  if (paths.size() != 1) throw usage_error("export: needs one FILE");
  // Read whole, so that the JSON can carry the file's extra bytes too and import can make the file
  // again.
  out << dumped(record_to_json(loaded_record(paths[0], status_failed, Take::whole))) << '\n';
  return status_ok;
}

// At most `limit` + 1 bytes of `in`: enough to tell a text that is too long.
std::string bounded_read(std::istream& in, std::size_t limit) {
  std::string text;
  char buffer[1 << 16];
  // Stops once the text is over the limit, so an endless input ends too. The last chunk may be
  // short; gcount gives its true length, and the next read then returns nothing.
  while (text.size() <= limit) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() <= 0) break;
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (text.size() > limit) text.resize(limit + 1);
  return text;
}

int import_file(const std::vector<std::string>& paths, std::istream& in) {
  if (paths.size() != 2) throw usage_error("import: needs TEXT and FILE");
  const std::string& text_path = paths[0];
  const std::string& path = paths[1];
  // The kind comes from FILE's name and is settled before TEXT is read, so a wrong name does not
  // use up standard input.
  const Kind kind = kind_or_fail(path, status_failed);
  const std::string source = text_path == "-" ? std::string("standard input") : shown_path(text_path);
  std::string text;
  if (text_path == "-") {
    text = bounded_read(in, json_limit);
    if (text.size() > json_limit)
      throw Failure{status_failed, source + ": longer than 16 MiB, more than a calibration file's JSON"};
  } else {
    text = file_bytes(text_path, status_failed, json_limit, true).bytes;
  }
  // The file now there tells which of a number's value and text was edited.
  std::optional<Record> current;
  // FILE need not exist or be readable for an import, so a Failure here is dropped and
  // bytes_from_json gets a null pointer instead of the current record.
  try {
    current = loaded_record(path, status_failed, Take::whole);
  } catch (const Failure&) {
  }
  std::string bytes;
  try {
    bytes = bytes_from_json(text, kind, current ? &*current : nullptr);
  } catch (const ImportError& error) {
    throw Failure{status_failed, source + ": " + error.what()};
  }
  // A larger file could be written, but export, diff and restore would then refuse it.
  if (bytes.size() > read_limit)
    throw Failure{status_failed, source + ": it makes a file of " + std::to_string(bytes.size()) +
                                     " bytes, more than adc8cal reads back (1 MiB)"};
  // The only write, after every check: a text that fails above leaves FILE as it was.
  save(path, bytes, SaveRule::unless_held);
  return status_ok;
}

int restore(const std::vector<std::string>& paths) {
  if (paths.size() != 1) throw usage_error("restore: needs one FILE");
  const std::string& path = paths[0];
  const Kind kind = kind_or_fail(path, status_failed);
  const Paths at = split(path);
  // The kind is taken from FILE and used for the backup too, whose path is only reported and read.
  const std::string backup_path = beside(path, DirectoryFiles(at.directory).backup_of(at.name));
  const std::string bytes = file_bytes(backup_path, status_failed, read_limit, true).bytes;
  // Read only to learn whether the program would accept the backup. What is saved is the bytes as
  // they were read, not a rebuilt record, so the file comes back byte for byte.
  const ReadResult read = read_record(kind, bytes);
  if (!read.record) throw Failure{status_failed, shown_path(backup_path) + ": " + read.reason + "; nothing restored"};
  save(path, bytes, SaveRule::restoring_backup);
  return status_ok;
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  // Worked out before the try, because the catch needs it as well.
  const bool checking = !args.empty() && args[0] == "check";
  try {
    if (args.empty()) throw usage_error("no COMMAND given");
    const std::string& command = args[0];
    if (command == "-h" || command == "--help") {
      out << usage_text;
      return status_ok;
    }
    if (command == "--version") {
      out << version_text("adc8cal");
      return status_ok;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is looked for before the command sees its arguments, so it wins over any mistake among
    // them, an unknown command's name included.
    for (const std::string& a : rest) {
      if (a == "--") break;  // what follows is a file's name, "-h" too
      if (a == "-h" || a == "--help") {
        out << usage_text;
        return status_ok;
      }
    }
    // show gets its arguments untouched, "--" included; for the others the loop below sorts
    // options from paths and drops the "--".
    if (command == "show") return show(rest, out, err);
    // The other commands take no option; a path that begins with '-' follows "--".
    const int usage = checking ? check_usage : status_usage;
    std::vector<std::string> paths;
    bool options_end = false;
    for (const std::string& a : rest) {
      if (!options_end && a == "--") options_end = true;
      else if (!options_end && a.size() > 1 && a[0] == '-')
        throw usage_error(command + ": unknown option " + shown_path(a, 40), usage);
      else paths.push_back(a);
    }
    if (command == "check") return check(paths, out);
    if (command == "diff") return diff(paths, out);
    if (command == "export") return export_file(paths, out);
    if (command == "import") return import_file(paths, in);
    if (command == "restore") return restore(paths);
    throw usage_error("unknown command " + shown_path(command, 40));
  } catch (const Failure& failure) {
    // A monitoring system reads standard output, so a wrong command line of check gives its
    // verdict there too, besides the message on the error stream. Unusable files do not come this
    // way: check turns them into its own lines.
    if (checking && failure.usage) out << "UNKNOWN: " << clipped(failure.message, line_limit) << '\n';
    print_error(err, failure.message);
    if (failure.usage) err << "Try 'adc8cal --help'.\n";
    return failure.status;
  }
}

}  // namespace adc8::adc8cal
