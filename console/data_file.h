// The data file of a console program as it meets the failure report: the
// file loaded whole (53 when it is missing, 75 when it cannot be read), its
// lines taken in turn (62 when it ends early), its numbers (6 for one beyond
// the range of a single, read or to be written: kept as an infinity it
// would be stored as " Inf", which reads back as 0), and the file written
// back whole (75 when writing is refused, 61 when the disk is full).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/text_lines.h"
#include "platform/data_files.h"
#include "platform/text_screen.h"

namespace adc8::console {

// Why a data file cannot be used: the error number the program ends with
// and what failed, without the file's name.
struct DataFault {
  int error_number;
  std::string reason;
};

// A data file of seven lines for each of the eight channels: six numbers,
// then a text that is kept as it stands (THERM1.DAT, voltmtr.dat).
inline constexpr int file_channels = 8;
inline constexpr int lines_per_channel = 7;
inline constexpr int numbers_per_channel = 6;
inline constexpr int channel_file_lines = file_channels * lines_per_channel;

struct ChannelLines {
  // Each channel's lines as they were read (at most 255 characters).
  std::array<std::array<std::string, lines_per_channel>, file_channels> lines;
  // The numbers of the first six lines of each channel.
  std::array<std::array<float, numbers_per_channel>, file_channels> numbers{};
};

// The lines and numbers of such a file from its bytes, or why it cannot be
// used: it ends early (62), or a number is beyond the range of a single (6).
// Without a screen, for the programs and the tools alike.
std::optional<DataFault> read_channel_lines(std::string bytes, ChannelLines& file);

// The bytes of such a file: every line and CR LF.
std::string channel_lines_bytes(const ChannelLines& file);

// The bytes of the data file `name` in the current directory, found under
// any case of its name; or the failure report.
std::string load_data_file(TextScreen& screen, DataFiles& files, std::string_view name);

// The failure report (overflow, 6) when `value`, for line `line` (from 1)
// of the data file `name`, is not a finite number: " Inf" would read back as
// 0. Checked before the file is written, so the previous file stays.
void check_storable(TextScreen& screen, float value, std::string_view name, int line);

// Replaces the data file `name` by `bytes`; on failure the previous file
// stays as it was, and the failure report follows.
void save_data_file(TextScreen& screen, DataFiles& files, std::string_view name, std::string_view bytes);

}  // namespace adc8::console
