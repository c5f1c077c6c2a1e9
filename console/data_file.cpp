/*
 * Loads, reads, checks and saves a data file, turning each failure into a numbered failure report.
 * A caller loads the bytes, takes lines from its own LineReader through next_data_line and passes
 * their texts to data_number. On the way back it calls check_storable for the values before
 * save_data_file. Since report_failure throws, the code after each check runs only when the check
 * has passed.
 */
#include "console/data_file.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "console/console.h"

namespace adc8::console {

namespace {

std::string reason(int error_number) { return error_number != 0 ? std::strerror(error_number) : "no reason given"; }

// The error_code overload does not throw on a file system error, so a folder that cannot be named
// still leaves the missing-file report intact.
std::string working_directory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string("the current folder") : path.string();
}

}  // namespace

std::string load_data_file(TextScreen& screen, DataFiles& files, std::string_view name) {
  LoadResult file = files.load(name);
  const std::string file_name(name);
  // Only a missing file gets 53 and the advice to copy the starter file; any other status short of
  // loaded is reported as 75 with the system's reason.
  if (file.status == LoadStatus::missing)
    report_failure(screen, error_file_not_found,
                   file_name + " is not in " + working_directory() + "; to begin, copy the starter file examples/" +
                       file_name + " of adc8 there (installed under share/doc/adc8/)");
  if (file.status != LoadStatus::loaded)
    report_failure(screen, error_write_refused, "cannot read " + file_name + ": " + reason(file.error_number));
  return std::move(file.bytes);
}

// lines_needed serves the message only; what triggers the report is the reader having no further
// line.
std::string next_data_line(TextScreen& screen, LineReader& lines, std::string_view name, int lines_needed) {
  std::optional<std::string> line = lines.next_line();
  if (!line)
    report_failure(screen, error_input_past_end,
                   std::string(name) + " ends after " + std::to_string(lines.lines_read()) + " lines; it needs " +
                       std::to_string(lines_needed));
  return std::move(*line);
}

float data_number(TextScreen& screen, std::string_view text, std::string_view name, int line) {
  const float value = read_number(text);
  // The largest single is about 3.4E+38, so a text such as 1E39 arrives here as an infinity.
  if (!std::isfinite(value))
    report_failure(screen, error_overflow,
                   std::string(name) + " line " + std::to_string(line) + ": \"" + std::string(text) +
                       "\" is beyond the range of a single-precision number");
  return value;
}

// Must run before save_data_file, because its message promises that the previous file is
// unchanged.
void check_storable(TextScreen& screen, float value, std::string_view name, int line) {
  if (!std::isfinite(value))
    report_failure(screen, error_overflow,
                   std::string(name) + " line " + std::to_string(line) + ": " + plain_decimal(value) +
                       " is not a number the file can hold; the previous file is unchanged");
}

void save_data_file(TextScreen& screen, DataFiles& files, std::string_view name, std::string_view bytes) {
  const SaveResult saved = files.save(name, bytes);
  if (saved.saved()) return;
  // A short write counts as a full disk and gets 61 like no_space; other failures give 75. It also
  // has its own wording below in place of the system's reason.
  const bool disk_full = saved.failure == SaveFailure::no_space || saved.failure == SaveFailure::short_write;
  report_failure(
      screen, disk_full ? error_disk_full : error_write_refused,
      "cannot write " + std::string(name) + ": " +
          (saved.failure == SaveFailure::short_write ? "the disk took only part of it" : reason(saved.error_number)) +
          "; the previous file is unchanged");
}

}  // namespace adc8::console
