// The texts of a recording: the column names, the tick's time, the numbers,
// and a whole row of CSV or JSON Lines.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/adc8log/options.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// "time", then "ch<N>_<unit>" per channel, then with thermovoltages
// "ch<N>_millivolts" per channel, then with the digital inputs "din1",
// "din2", "din3".
std::vector<std::string> column_names(const RecordedQuantity& quantity, const std::vector<int>& channels);

// RFC 3339 in local time with milliseconds and the UTC offset
// ("2026-12-24T18:34:01.250+01:00"; "Z" where the offset is 0).
std::string rfc3339_local(std::chrono::system_clock::time_point time);

// The shortest text that reads back as the same single.
std::string shortest_text(float value);
// The double nearest the single's shortest text, which the JSON and metrics
// libraries write as that text: 0.1f goes out as 0.1, as in the CSV, not as
// 0.10000000149011612.
double float_as_double(float value);

// The row's values in the order of column_names, the time left out.
std::vector<std::optional<float>> row_values(const RecordedQuantity& quantity, const Sweep& sweep);

// The state of digital input 1-3 in the sweep: 1 HIGH, 0 LOW; none when
// the sweep read no status byte.
std::optional<int> digital_input(const Sweep& sweep, int input);

// The header line and a row of CSV, each with its line end ("\n"); a failed
// reading is an empty field.
std::string csv_header(const std::vector<std::string>& columns);
std::string csv_row(const RecordedQuantity& quantity, const Sweep& sweep);
// A row of JSON Lines: an object with the CSV's columns as keys in their
// order, null for a failed reading, and its line end.
std::string jsonl_row(const RecordedQuantity& quantity, const std::vector<std::string>& columns, const Sweep& sweep);

}  // namespace adc8::recorder
