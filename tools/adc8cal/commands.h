// adc8cal's command line: show, check, diff, export, import and restore
// over the calibration files of the five programs.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/adc8cal/calibration_record.h"

namespace adc8::adc8cal {

// Exit statuses. check answers as a monitoring check: 0 sound, 1 marked,
// 2 a file that cannot be used, 3 a wrong command line; for every other
// command 2 is a wrong command line.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;

enum class ShowFormat { table, csv, json };
// One file as `show` prints it: its table, its CSV lines (without the
// heading) or its JSON object.
void print_shown(std::ostream& out, ShowFormat format, const std::string& path, const Record& record);

// Runs adc8cal with `args` (without the program's name); the exit status.
// Files are read and written in the folders their paths name.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace adc8::adc8cal
