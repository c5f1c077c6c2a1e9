// The data file of a console program as it meets the failure report: the
// file loaded whole (53 when it is missing, 75 when it cannot be read), its
// lines taken in turn (62 when it ends early), its numbers (6 for one beyond
// the range of a single, read or to be written), and the file written back
// whole (75 when writing is refused, 61 when the disk is full).
#pragma once

#include <string>
#include <string_view>

#include "console/text_lines.h"
#include "platform/data_files.h"
#include "platform/text_screen.h"

namespace adc8::console {

// The bytes of the data file `name` in the current directory, found under
// any case of its name; or the failure report.
std::string load_data_file(TextScreen& screen, DataFiles& files, std::string_view name);

// The next line of the data file `name`, which must hold `lines_needed`
// lines; the failure report when there is none.
std::string next_data_line(TextScreen& screen, LineReader& lines, std::string_view name, int lines_needed);

// The number on line `line` (from 1) of the data file `name`, read as a
// typed value is; the failure report (overflow, 6) when it lies beyond the
// range of a single: kept as an infinity it would be stored as " Inf", which
// reads back as 0.
float data_number(TextScreen& screen, std::string_view text, std::string_view name, int line);

// The failure report (overflow, 6) when `value`, for line `line` (from 1)
// of the data file `name`, is not a finite number: " Inf" would read back as
// 0. Checked before the file is written, so the previous file stays.
void check_storable(TextScreen& screen, float value, std::string_view name, int line);

// Replaces the data file `name` by `bytes`; on failure the previous file
// stays as it was, and the failure report follows.
void save_data_file(TextScreen& screen, DataFiles& files, std::string_view name, std::string_view bytes);

}  // namespace adc8::console
