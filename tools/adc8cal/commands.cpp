#include "tools/adc8cal/commands.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/c_numbers.h"
#include "platform/cp437.h"
#include "platform/data_files.h"
#include "platform/installed_files.h"
#include "platform/program_failure.h"
#include "tcmeter/tcmeter.h"
#include "tools/adc8cal/calibration_record.h"
#include "tools/adc8cal/record_json.h"

namespace adc8::adc8cal {

namespace {

constexpr const char* usage_text =
    "Usage: adc8cal COMMAND [OPTIONS] FILE...\n"
    "Reads, checks, compares and keeps the calibration files of the adc8 programs:\n"
    "PT100.DAT (rtdtemp), VOLTDIO.DAT (voltdio), THERM1.DAT (tcmeter),\n"
    "voltmtr.dat (voltmtr) and MVMETER.DAT (mvmeter), known by their names in any case.\n"
    "\n"
    "Commands:\n"
    "  show [--format table|csv|json] FILE...  each channel's line, points and type,\n"
    "                                          its values at counts 0, 2048 and 4095, and marks\n"
    "  check FILE...       0 sound, 1 a channel marked, 2 a file that cannot be used\n"
    "  diff OLD NEW        the channels that changed; 0 when the files are equal, 1 when not\n"
    "  export FILE         the file as JSON on standard output, every number bit for bit\n"
    "  import TEXT FILE    FILE made again from the JSON in TEXT ('-': standard input)\n"
    "  restore FILE        puts FILE~, the file the last save replaced, back in place\n"
    "\n"
    "Options:\n"
    "  -h, --help          this text\n"
    "  --version           adc8cal's version\n";

// A file is read up to this size; a calibration file is far smaller, and
// anything longer could not be made again whole.
constexpr std::size_t read_limit = 1 << 20;

struct Failure {
  int status;
  std::string message;
  bool usage = false;  // a wrong command line: the hint to --help follows
};

Failure usage_error(std::string message) { return {status_usage, std::move(message), true}; }

struct Paths {
  std::filesystem::path directory;
  std::string name;
};

Paths split(const std::string& path) {
  const std::filesystem::path p(path);
  std::filesystem::path directory = p.parent_path();
  return {directory.empty() ? std::filesystem::path(".") : directory, p.filename().string()};
}

Kind kind_or_fail(const std::string& path, int status) {
  std::optional<Kind> kind = kind_of(path);
  if (!kind)
    throw Failure{status, path + ": not a calibration file name (PT100.DAT, VOLTDIO.DAT, THERM1.DAT, voltmtr.dat, "
                                 "MVMETER.DAT, in any case)"};
  return *kind;
}

// The first `max_bytes` of the file at `path`; a Failure with `status` when
// it cannot be read.
std::string file_bytes(const std::string& path, int status, std::size_t max_bytes) {
  const Paths at = split(path);
  LoadResult file = DirectoryFiles(at.directory).load(at.name, max_bytes);
  if (file.status == LoadStatus::missing) throw Failure{status, path + ": no such file"};
  if (file.status != LoadStatus::loaded) throw Failure{status, path + ": " + std::strerror(file.error_number)};
  return std::move(file.bytes);
}

std::string loaded_bytes(const std::string& path, int status) {
  std::string bytes = file_bytes(path, status, read_limit + 1);
  if (bytes.size() > read_limit) throw Failure{status, path + ": longer than any calibration file (1 MiB)"};
  return bytes;
}

// The file at `path` through its program's loader; a Failure with `status`
// when it cannot be used.
Record loaded_record(const std::string& path, int status) {
  const Kind kind = kind_or_fail(path, status);
  ReadResult read = read_record(kind, loaded_bytes(path, status));
  if (!read.record) throw Failure{status, path + ": " + read.reason};
  return std::move(*read.record);
}

void save(const std::string& path, const std::string& bytes, SaveRule rule) {
  const Paths at = split(path);
  DirectoryFiles files(at.directory);
  const SaveResult saved = files.save(at.name, bytes, rule);
  if (saved.saved()) return;
  throw Failure{status_failed, path + (saved.status == SaveStatus::refused ? ": " : ": cannot write: ") +
                                   save_failure_reason(saved) + "; the previous file is unchanged"};
}

const Field* find_field(const Record& record, int channel, std::string_view name) {
  for (const Field& f : record.channels[static_cast<std::size_t>(channel)])
    if (f.name == name) return &f;
  return nullptr;
}

// A number of the file as the file writes it: a text file's text as it
// stands, a binary value with the digits its form holds.
std::string number_text(const Record& record, int channel, std::string_view name, double value) {
  const Field* f = find_field(record, channel, name);
  if (f && !info(record.kind).binary) {
    std::string text = cp437_to_utf8(f->text);
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
  }
  return format_c(record.kind == Kind::voltdio ? "%.9g" : "%.12g", value);
}

// The names of a record's gain, offset, point values and counts.
struct Names {
  const char *gain, *offset, *value1, *value2, *count1, *count2;
};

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

struct Row {
  std::string gain, offset, point1, point2, type;
  std::array<std::string, 3> shown;
  std::string marks;
};

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : std::string(between)) + part;
  return text;
}

std::string type_text(const ChannelView& v) {
  if (!v.type_code) return {};
  std::string name(tcmeter::thermocouple_name(*v.type_code));
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  const std::string code = cp437_to_utf8(*v.type_code);
  return name.empty() ? code : code + " " + name;
}

Row row_of(const Record& record, int k, const ChannelView& v) {
  const Names n = names_of(record.kind);
  Row row;
  row.gain = number_text(record, k, n.gain, *v.gain);
  row.offset = number_text(record, k, n.offset, *v.offset);
  if (v.values) {
    row.point1 = number_text(record, k, n.value1, (*v.values)[0]) + " @ " +
                 number_text(record, k, n.count1, (*v.counts)[0]);
    row.point2 = number_text(record, k, n.value2, (*v.values)[1]) + " @ " +
                 number_text(record, k, n.count2, (*v.counts)[1]);
  }
  row.type = type_text(v);
  for (std::size_t i = 0; i < 3; ++i) row.shown[i] = v.shown[i].value_or("-");
  row.marks = joined(v.marks, "; ");
  return row;
}

std::string unit_text(const Record& record) {
  std::string unit = info(record.kind).unit;
  if (record.kind == Kind::therm1) unit += " with the reference junction at 0 °C";
  return unit;
}

// Pads every column to its widest cell; the last is not padded.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  const auto width = [](const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 characters
    return n;
  };
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
    }
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void show_table(std::ostream& out, const std::string& path, const Record& record) {
  const bool points = names_of(record.kind).value1 != nullptr;
  const bool types = record.kind == Kind::therm1;
  out << path << " (" << info(record.kind).program << "), values in "
      << unit_text(record) << '\n';
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading = {"channel", "gain", "offset"};
  if (points) heading.insert(heading.end(), {"point 1", "point 2"});
  if (types) heading.push_back("type");
  heading.insert(heading.end(), {"at 0", "at 2048", "at 4095", "marks"});
  rows.push_back(heading);
  for (int k = 0; k < channels; ++k) {
    const Row row = row_of(record, k, view(record, k));
    std::vector<std::string> cells = {std::to_string(k), row.gain, row.offset};
    if (points) cells.insert(cells.end(), {row.point1, row.point2});
    if (types) cells.push_back(row.type);
    cells.insert(cells.end(), {row.shown[0], row.shown[1], row.shown[2], row.marks});
    rows.push_back(cells);
  }
  print_table(out, rows);
}

void show_csv(std::ostream& out, const std::string& path, const Record& record) {
  for (int k = 0; k < channels; ++k) {
    const ChannelView v = view(record, k);
    const Row row = row_of(record, k, v);
    const std::vector<std::string> cells = {path, info(record.kind).file_name, std::to_string(k), row.gain,
                                            row.offset, row.point1, row.point2, row.type, info(record.kind).unit,
                                            row.shown[0], row.shown[1], row.shown[2], row.marks};
    std::string line;
    for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + csv_cell(cell);
    out << line << '\n';
  }
}

Json show_json(const std::string& path, const Record& record) {
  Json file;
  file["file"] = path;
  file["kind"] = info(record.kind).file_name;
  file["program"] = info(record.kind).program;
  file["unit"] = info(record.kind).unit;
  Json list = Json::array();
  for (int k = 0; k < channels; ++k) {
    const ChannelView v = view(record, k);
    Json channel;
    channel["channel"] = k;
    const auto number = [](double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); };
    channel["gain"] = number(*v.gain);
    channel["offset"] = number(*v.offset);
    if (v.values) {
      channel["points"] = Json::array();
      for (std::size_t i = 0; i < 2; ++i)
        channel["points"].push_back({{"value", number((*v.values)[i])}, {"count", number((*v.counts)[i])}});
    }
    if (v.type_code) {
      channel["type_code"] = text_to_json(*v.type_code);
      channel["type"] = type_text(v);
    }
    Json at = Json::array();
    for (std::size_t i = 0; i < 3; ++i) {
      Json value;
      value["count"] = shown_counts[i];
      value["shown"] = v.shown[i] ? Json(*v.shown[i]) : Json(nullptr);
      value["value"] = v.shown_values[i] ? number(*v.shown_values[i]) : Json(nullptr);
      at.push_back(std::move(value));
    }
    channel["at"] = std::move(at);
    channel["marks"] = v.marks;
    list.push_back(std::move(channel));
  }
  file["channels"] = std::move(list);
  return file;
}

}  // namespace

void print_shown(std::ostream& out, ShowFormat format, const std::string& path, const Record& record) {
  switch (format) {
    case ShowFormat::table: show_table(out, path, record); break;
    case ShowFormat::csv: show_csv(out, path, record); break;
    case ShowFormat::json: out << show_json(path, record).dump(2) << '\n'; break;
  }
}

namespace {

int show(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string format = "table";
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--format" && i + 1 < args.size()) format = args[++i];
    else if (a.rfind("--format=", 0) == 0) format = a.substr(9);
    else if (a == "--format") throw usage_error("show: --format needs table, csv or json");
    else if (a.size() > 1 && a[0] == '-' && a != "--") throw usage_error("show: unknown option " + a);
    else if (a != "--") paths.push_back(a);
  }
  if (format != "table" && format != "csv" && format != "json")
    throw usage_error("show: --format " + format + ": the formats are table, csv and json");
  if (paths.empty()) throw usage_error("show: no FILE given");
  int status = status_ok;
  Json all = Json::array();
  if (format == "csv")
    out << "file,kind,channel,gain,offset,point_1,point_2,type,unit,at_0,at_2048,at_4095,marks\n";
  bool first = true;
  for (const std::string& path : paths) {
    try {
      const Record record = loaded_record(path, status_failed);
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
      err << "adc8cal: " << failure.message << '\n';
      if (format == "json") all.push_back({{"file", path}, {"error", failure.message}});
      status = status_failed;
    }
  }
  if (format == "json") out << all.dump(2) << '\n';
  return status;
}

int check(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  if (paths.empty()) throw usage_error("check: no FILE given");
  // A file that cannot be used says so with 2, the command's own answer
  // rather than a usage error.
  constexpr int status_unusable = 2;
  int status = status_ok;
  for (const std::string& path : paths) {
    try {
      const Record record = loaded_record(path, status_unusable);
      std::vector<std::string> marked;
      for (int k = 0; k < channels; ++k) {
        const ChannelView v = view(record, k);
        if (!v.marks.empty()) marked.push_back("channel " + std::to_string(k) + " " + joined(v.marks, ", "));
      }
      if (marked.empty()) {
        out << path << ": sound\n";
      } else {
        out << path << ": " << joined(marked, "; ") << '\n';
        status = std::max(status, status_failed);
      }
    } catch (const Failure& failure) {
      err << "adc8cal: " << failure.message << '\n';
      status = status_unusable;
    }
  }
  return status;
}

int diff(const std::vector<std::string>& paths, std::ostream& out) {
  if (paths.size() != 2) throw usage_error("diff: needs OLD and NEW");
  // A file that cannot be read is trouble, 2, as for diff(1).
  constexpr int status_trouble = 2;
  const Record old_record = loaded_record(paths[0], status_trouble);
  const Record new_record = loaded_record(paths[1], status_trouble);
  if (old_record.kind != new_record.kind)
    throw Failure{status_trouble, paths[0] + " and " + paths[1] + " are not files of one kind"};
  if (record_bytes(old_record) == record_bytes(new_record)) return status_ok;
  const std::string unit = info(old_record.kind).unit;
  bool channel_changed = false;
  for (int k = 0; k < channels; ++k) {
    if (same_channel(old_record, new_record, k)) continue;
    channel_changed = true;
    const ChannelView before = view(old_record, k), after = view(new_record, k);
    std::vector<std::string> changed;
    const auto& old_fields = old_record.channels[static_cast<std::size_t>(k)];
    const auto& new_fields = new_record.channels[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < old_fields.size(); ++i) {
      if (old_fields[i].text != new_fields[i].text || old_fields[i].bytes != new_fields[i].bytes)
        changed.push_back(old_fields[i].name);
    }
    const auto shown = [](const ChannelView& v, std::size_t i) { return v.shown[i].value_or("-"); };
    out << "channel " << k << ": at 0 " << shown(before, 0) << " -> " << shown(after, 0) << ", at 4095 "
        << shown(before, 2) << " -> " << shown(after, 2) << " " << unit << " (" << joined(changed, ", ")
        << " changed)\n";
  }
  if (!channel_changed) out << "every channel is the same; the files differ in their line ends, blanks or bytes "
                               "after the calibration\n";
  return status_failed;
}

int export_file(const std::vector<std::string>& paths, std::ostream& out) {
  if (paths.size() != 1) throw usage_error("export: needs one FILE");
  out << record_to_json(loaded_record(paths[0], status_failed)).dump(2) << '\n';
  return status_ok;
}

int import_file(const std::vector<std::string>& paths, std::istream& in) {
  if (paths.size() != 2) throw usage_error("import: needs TEXT and FILE");
  const std::string& text_path = paths[0];
  const std::string& path = paths[1];
  const Kind kind = kind_or_fail(path, status_failed);
  std::string text;
  if (text_path == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    text = file_bytes(text_path, status_failed, read_limit * 16);
  }
  std::string bytes;
  try {
    bytes = bytes_from_json(text, kind);
  } catch (const ImportError& error) {
    throw Failure{status_failed, (text_path == "-" ? std::string("standard input") : text_path) + ": " +
                                     error.what()};
  }
  save(path, bytes, SaveRule::unless_held);
  return status_ok;
}

int restore(const std::vector<std::string>& paths) {
  if (paths.size() != 1) throw usage_error("restore: needs one FILE");
  const std::string& path = paths[0];
  const Kind kind = kind_or_fail(path, status_failed);
  const Paths at = split(path);
  const std::filesystem::path backup = DirectoryFiles(at.directory).backup_of(at.name);
  const std::string backup_path = backup.string();
  const std::string bytes = loaded_bytes(backup_path, status_failed);
  const ReadResult read = read_record(kind, bytes);
  if (!read.record) throw Failure{status_failed, backup_path + ": " + read.reason + "; nothing restored"};
  save(path, bytes, SaveRule::restoring_backup);
  return status_ok;
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw usage_error("no COMMAND given");
    const std::string& command = args[0];
    if (command == "-h" || command == "--help") {
      out << usage_text;
      return status_ok;
    }
    if (command == "--version") {
      out << "adc8cal " << version << '\n';
      return status_ok;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const std::string& a : rest) {
      if (a == "-h" || a == "--help") {
        out << usage_text;
        return status_ok;
      }
    }
    if (command == "show") return show(rest, out, err);
    // The other commands take no option; a path that begins with '-' follows "--".
    std::vector<std::string> paths;
    bool options_end = false;
    for (const std::string& a : rest) {
      if (!options_end && a == "--") options_end = true;
      else if (!options_end && a.size() > 1 && a[0] == '-' && !(command == "import" && a == "-"))
        throw usage_error(command + ": unknown option " + a);
      else paths.push_back(a);
    }
    if (command == "check") return check(paths, out, err);
    if (command == "diff") return diff(paths, out);
    if (command == "export") return export_file(paths, out);
    if (command == "import") return import_file(paths, in);
    if (command == "restore") return restore(paths);
    throw usage_error("unknown command " + command);
  } catch (const Failure& failure) {
    err << "adc8cal: " << failure.message << '\n';
    if (failure.usage) err << "Try 'adc8cal --help'.\n";
    return failure.status;
  }
}

}  // namespace adc8::adc8cal
