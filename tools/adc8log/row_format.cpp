/*
 * Turns a sweep into the text of one CSV or JSON Lines row. Both formats take their numbers from
 * row_values and their din states from digital_input, so they differ only in how a value or a gap
 * is written. Columns are matched to values by position alone: column_names, row_values and the
 * two row writers have to keep the same order. Apart from the local time cached per thread,
 * nothing is kept between calls.
 */
#include "tools/adc8log/row_format.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

namespace adc8::recorder {

std::vector<std::string> column_names(const RecordedQuantity& quantity, const std::vector<int>& channels) {
  std::vector<std::string> names = {"time"};
  for (int channel : channels) names.push_back("ch" + std::to_string(channel) + "_" + quantity.unit);
  if (quantity.thermovoltages)
    for (int channel : channels) names.push_back("ch" + std::to_string(channel) + "_millivolts");
  if (quantity.digital_inputs)
    for (int input = 1; input <= 3; ++input) names.push_back("din" + std::to_string(input));
  return names;
}

std::string rfc3339_local(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970, where a cast would round towards zero.
  const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
  // Rounds down for negative times too, so that millis stays within 0..999: ms = -1 gives second
  // -1 and 999 ms.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const auto millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  // Rows come many a second: the local time of a second is worked out once
  // (again after the zone was set anew).
  thread_local std::time_t cached_seconds = -1;
  // Starts empty while zone holds at least the "/", so the first call fills local even for second
  // -1.
  thread_local std::string cached_zone;
  thread_local std::tm local{};
  const std::string zone = std::string(tzname[0]) + "/" + tzname[1];
  if (seconds != cached_seconds || zone != cached_zone) {
    localtime_r(&seconds, &local);
    cached_seconds = seconds;
    cached_zone = zone;
  }
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset_minutes = local.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    std::snprintf(text + length, sizeof text - length, ".%03dZ", millis);
  } else {
    // The sign is written apart, as / and % would both carry it: -210 minutes gives 3 and 30,
    // written "-03:30".
    const long magnitude = std::labs(offset_minutes);
    std::snprintf(text + length, sizeof text - length, ".%03d%c%02ld:%02ld", millis, offset_minutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
  }
  return text;
}

std::string shortest_text(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating null, so the text ends at result.ptr.
  return std::string(text, result.ptr);
}

double float_as_double(float value) {
  const std::string text = shortest_text(value);
  double nearest = 0;
  std::from_chars(text.data(), text.data() + text.size(), nearest);
  return nearest;
}

// The thermovoltages follow after all the values, not pair by pair: channels 0 and 3 give value 0,
// value 3, millivolts 0, millivolts 3.
std::vector<std::optional<float>> row_values(const RecordedQuantity& quantity, const Sweep& sweep) {
  std::vector<std::optional<float>> values;
  for (const ChannelReading& reading : sweep.channels) values.push_back(reading.value);
  if (quantity.thermovoltages)
    for (const ChannelReading& reading : sweep.channels) values.push_back(reading.thermovoltage_millivolts);
  return values;
}

std::optional<int> digital_input(const Sweep& sweep, int input) {
  if (!sweep.digital_inputs) return std::nullopt;
  // Only inputs 1 to 3 are valid, as 0 would shift by -1. With bits 0b101, input 2 shifts to 0b10
  // and yields 0.
  return (*sweep.digital_inputs >> (input - 1)) & 1;
}

std::string csv_header(const std::vector<std::string>& columns) {
  std::string line;
  for (const std::string& column : columns) line += (line.empty() ? "" : ",") + column;
  return line + "\n";
}

std::string csv_row(const RecordedQuantity& quantity, const Sweep& sweep) {
  std::string line = rfc3339_local(sweep.time);
  for (const std::optional<float>& value : row_values(quantity, sweep)) {
    // The comma goes out before the check, so a failed reading keeps its field and later columns
    // stay in place.
    line += ',';
    if (value) line += shortest_text(*value);
  }
  if (quantity.digital_inputs)
    for (int input = 1; input <= 3; ++input) {
      line += ',';
      if (std::optional<int> state = digital_input(sweep, input)) line += static_cast<char>('0' + *state);
    }
  return line + "\n";
}

// `columns` must come from column_names with the same quantity and the sweep's channels in their
// order, because values[i] is stored under columns[i + 1], after the time.
std::string jsonl_row(const RecordedQuantity& quantity, const std::vector<std::string>& columns, const Sweep& sweep) {
  nlohmann::ordered_json row;
  row[columns[0]] = rfc3339_local(sweep.time);
  const std::vector<std::optional<float>> values = row_values(quantity, sweep);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i]) row[columns[i + 1]] = float_as_double(*values[i]);
    else row[columns[i + 1]] = nullptr;
  }
  if (quantity.digital_inputs)
    for (int input = 1; input <= 3; ++input) {
      const std::optional<int> state = digital_input(sweep, input);
      // These keys are built here and not taken from `columns`, so a renaming has to be made in
      // column_names too.
      row["din" + std::to_string(input)] = state ? nlohmann::json(*state) : nlohmann::json(nullptr);
    }
  return row.dump() + "\n";
}

}  // namespace adc8::recorder
