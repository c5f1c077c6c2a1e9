/*
 * Carries a data file from disk to text lines and numbers, and back to bytes. read_channel_lines
 * splits the loaded bytes and parses the leading lines of each channel; channel_lines_bytes joins
 * the lines again for saving. Loading, checking and saving end the program through report_failure,
 * whereas read_channel_lines returns its fault to the caller.
 */
#include "console/data_file.h"

#include <cmath>

#include "console/console.h"
#include "platform/program_failure.h"

namespace adc8::console {

std::string load_data_file(TextScreen& screen, DataFiles& files, std::string_view name) {
  LoadResult file = files.load_and_hold(name);
  const std::string file_name(name);
  if (file.status == LoadStatus::missing)
    report_failure(screen, error_file_not_found, file_name, missing_file_advice(file_name));
  if (file.status != LoadStatus::loaded)
    report_failure(screen, error_write_refused, file_name, "cannot be read: " + system_reason(file.error_number));
  // A member of a local is not moved implicitly; without the move the whole file would be copied.
  return std::move(file.bytes);
}

namespace {

std::string too_few_lines(int lines_read, int lines_needed) {
  return "ends after " + std::to_string(lines_read) + " lines; it needs " + std::to_string(lines_needed);
}

// Text that is no number reads as 0 and passes; a magnitude beyond the single range reads as an
// infinity and is refused, with `value` already overwritten.
std::optional<DataFault> number_fault(std::string_view text, int line, float& value) {
  value = read_number(text);
  if (std::isfinite(value)) return std::nullopt;
  return DataFault{error_overflow, "line " + std::to_string(line) + ": \"" + std::string(text) +
                                       "\" is beyond the range of a single-precision number"};
}

}  // namespace

// Takes every line before parsing, so a file that ends early is reported as such even when an
// earlier number overflows. A fault leaves `file` partly filled.
std::optional<DataFault> read_channel_lines(std::string bytes, ChannelLines& file) {
  LineReader reader(std::move(bytes));
  for (auto& channel : file.lines) {
    for (std::string& line : channel) {
      std::optional<std::string> next = reader.next_line();
      if (!next) return DataFault{error_input_past_end, too_few_lines(reader.lines_read(), channel_file_lines)};
      line = std::move(*next);
    }
  }
  for (int k = 0; k < file_channels; ++k) {
    for (int t = 0; t < numbers_per_channel; ++t) {
      const auto c = static_cast<std::size_t>(k), i = static_cast<std::size_t>(t);
      if (auto fault = number_fault(file.lines[c][i], k * lines_per_channel + t + 1, file.numbers[c][i]))
        return fault;
    }
  }
  return std::nullopt;
}

// Joins the kept texts, not the numbers: a changed number reaches the bytes only through its line.
std::string channel_lines_bytes(const ChannelLines& file) {
  std::string bytes;
  for (const auto& channel : file.lines)
    for (const std::string& line : channel) append_line(bytes, line);
  return bytes;
}

void check_storable(TextScreen& screen, float value, std::string_view name, int line) {
  if (!std::isfinite(value))
    report_failure(screen, error_overflow, std::string(name),
                   "line " + std::to_string(line) + ": " + plain_decimal(value) +
                       " is not a number the file can hold; the previous file is unchanged");
}

void save_data_file(TextScreen& screen, DataFiles& files, std::string_view name, std::string_view bytes) {
  const SaveResult saved = files.save(name, bytes);
  if (saved.saved()) return;
  // A short write counts as a full disk (61); other failures give 75.
  const bool disk_full = saved.failure == SaveFailure::no_space || saved.failure == SaveFailure::short_write;
  report_failure(screen, disk_full ? error_disk_full : error_write_refused, std::string(name),
                 "cannot be written: " + system_reason(saved.error_number) + "; the previous file is unchanged");
}

}  // namespace adc8::console
