/*
 * Builds the JSON, CSV and event texts from three pieces of state behind one mutex: the first
 * sweep, the latest sweep and the history ring, all filled by write(). latest_locked() makes the
 * object that latest_json() dumps as it is and event_json() extends with history points. The two
 * history texts first turn channel numbers into positions with positions(), then ask the ring for
 * those positions only. The options and the quantity never change after construction, so they are
 * read without the lock.
 */
#include "tools/adc8log/live_page.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "console/live_display.h"
#include "console/number_text.h"
#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "rtdtemp/rtdtemp.h"
#include "tools/adc8log/row_format.h"
#include "voltdio/voltdio.h"

namespace adc8::recorder {

namespace {

using nlohmann::json;

json number_or_null(std::optional<float> value) { return value ? json(float_as_double(*value)) : json(nullptr); }

// One row is the time followed by one entry per channel, so channel i stands at index i + 1. A
// failed channel still takes its place as null; leaving it out would shift the later channels.
// `point.values` must hold at least `channels` entries.
json point_json(const HistoryPoint& point, std::size_t channels) {
  json row = json::array({point.time_ms});
  for (std::size_t i = 0; i < channels; ++i) {
    const std::optional<HistoryValue>& value = point.values[i];
    row.push_back(value ? json::array({float_as_double(value->low), float_as_double(value->last),
                                       float_as_double(value->high)})
                        : json(nullptr));
  }
  return row;
}

// A missing value becomes an empty string, so the CSV row keeps its commas and its columns stay
// aligned.
std::string field(std::optional<float> value) { return value ? shortest_text(*value) : std::string(); }

}  // namespace

std::string display_text(const std::string& program, std::optional<float> value) {
  if (program == "rtdtemp") return rtdtemp::temperature_text(value ? std::optional<double>(*value) : std::nullopt);
  if (program == "voltdio") return voltdio::volts_text(value);
  if (program == "mvmeter") return value ? mvmeter::millivolt_text(*value) : std::string(mvmeter::texts::show_no_reading);
  // tcmeter's temperatures in whole degrees, voltmtr's volts as the console's
  // voltage display has them; both with their own dashes.
  if (program == "tcmeter") return value ? console::masked(*value, "####") : std::string("----");
  return value ? console::reading_text(*value) : std::string("-----");
}

// Control needs more than the caller's wish: outputs must exist, allow control and be driven. The
// null test comes before the calls through the pointer.
LivePage::LivePage(const Options& options, RecordedQuantity quantity, RecorderState state, DigitalOutputs* outputs,
                   bool control)
    : options_(options),
      quantity_(std::move(quantity)),
      state_(std::move(state)),
      outputs_(outputs),
      control_(control && outputs && outputs->control() && outputs->driven()),
      history_(options.history, options.channels.size()) {}

void LivePage::write(const Sweep& sweep) {
  {
    std::lock_guard lock(mutex_);
    history_.add(sweep);
    latest_ = sweep;
    // Set once and then kept, as the starting point of the average rate in latest_locked().
    if (!first_) first_ = sweep;
  }
}

std::uint64_t LivePage::sweeps() const {
  std::lock_guard lock(mutex_);
  return latest_ ? latest_->sweeps_so_far : 0;
}

// Positions come in the order asked for, duplicates included: with channels 1, 3, 5 recorded, a
// request for 5, 1 gives 2, 0. One unknown channel rejects the whole request. No list means all
// channels, while an empty list gives no positions.
std::optional<std::vector<std::size_t>> LivePage::positions(const std::optional<std::vector<int>>& channels) const {
  std::vector<std::size_t> found;
  if (!channels) {
    for (std::size_t i = 0; i < options_.channels.size(); ++i) found.push_back(i);
    return found;
  }
  for (int channel : *channels) {
    const auto at = std::find(options_.channels.begin(), options_.channels.end(), channel);
    if (at == options_.channels.end()) return std::nullopt;
    found.push_back(static_cast<std::size_t>(at - options_.channels.begin()));
  }
  return found;
}

std::string LivePage::latest_json() const {
  std::lock_guard lock(mutex_);
  return latest_locked().dump();
}

// The caller must hold mutex_. The mqtt callback and outputs_->states() run under that lock, so
// neither may call back into a method here that takes it: the mutex is not recursive.
nlohmann::json LivePage::latest_locked() const {
  json answer = {{"program", quantity_.program},
                 {"unit", quantity_.unit},
                 {"history_seconds", std::chrono::duration_cast<std::chrono::seconds>(options_.history).count()},
                 {"slot_ms", history_.slot_ms()},
                 {"interval_ms", std::chrono::duration<double, std::milli>(options_.interval).count()},
                 {"control", control_},
                 {"mqtt", state_.mqtt ? state_.mqtt() : std::string("off")},
                 {"card", state_.card}};
  json channels = json::array();
  for (std::size_t i = 0; i < options_.channels.size(); ++i) {
    const int channel = options_.channels[i];
    std::optional<float> value;
    // Sweep and options are matched by index; a sweep with fewer channels leaves the rest null.
    if (latest_ && i < latest_->channels.size()) value = latest_->channels[i].value;
    channels.push_back({{"channel", channel},
                        {"name", "ch" + std::to_string(channel)},
                        {"value", number_or_null(value)},
                        {"text", latest_ ? display_text(quantity_.program, value) : std::string()}});
  }
  answer["channels"] = std::move(channels);
  answer["sweeps"] = latest_ ? latest_->sweeps_so_far : 0;
  answer["skipped_ticks"] = latest_ ? latest_->skipped_ticks_so_far : 0;
  answer["time"] = latest_ ? json(rfc3339_local(latest_->time)) : json(nullptr);
  answer["time_ms"] = latest_ ? json(milliseconds_since_epoch(latest_->time)) : json(nullptr);
  double rate = 0;
  // The average since the first stored sweep, not the current pace: count 1 at the start and 21
  // ten seconds later give 20 / 10 = 2 per second. With a single sweep, or a clock set back before
  // the first, the rate stays 0, which avoids dividing by zero.
  if (latest_ && first_ && latest_->time > first_->time)
    rate = static_cast<double>(latest_->sweeps_so_far - first_->sweeps_so_far) /
           std::chrono::duration<double>(latest_->time - first_->time).count();
  answer["rate"] = rate;
  json inputs = nullptr;
  if (latest_ && latest_->digital_inputs) {
    inputs = json::array();
    // Bit 0 comes first: a value of 5 (binary 101) gives true, false, true.
    for (int bit = 0; bit < 3; ++bit) inputs.push_back(((*latest_->digital_inputs >> bit) & 1) != 0);
  }
  answer["digital_inputs"] = std::move(inputs);
  json outputs = json::array();
  // The outputs as they are about to be: a switch just made shows at once.
  const std::array<bool, digital_output_count> states =
      outputs_ ? outputs_->states() : (latest_ ? latest_->digital_outputs : std::array<bool, digital_output_count>{});
  for (bool high : states) outputs.push_back(high);
  answer["digital_outputs"] = std::move(outputs);
  answer["outputs_driven"] = outputs_ && outputs_->driven();
  return answer;
}

std::string LivePage::history_json(std::int64_t since_ms, const std::optional<std::vector<int>>& channels) const {
  // An unknown channel makes positions() return nothing, which becomes an empty list here: the
  // answer then names no channels.
  const std::vector<std::size_t> at = positions(channels).value_or(std::vector<std::size_t>{});
  json answer = {{"program", quantity_.program}, {"unit", quantity_.unit}};
  json names = json::array();
  for (std::size_t position : at) names.push_back(options_.channels[position]);
  answer["channels"] = std::move(names);
  json points = json::array();
  std::lock_guard lock(mutex_);
  answer["slot_ms"] = history_.slot_ms();
  // The ring returns values in the order of `at`, the same order as the names above.
  for (const HistoryPoint& point : history_.since(since_ms, at)) points.push_back(point_json(point, at.size()));
  answer["points"] = std::move(points);
  return answer.dump();
}

std::string LivePage::history_csv(std::int64_t since_ms, const std::optional<std::vector<int>>& channels) const {
  const std::vector<std::size_t> at = positions(channels).value_or(std::vector<std::size_t>{});
  std::string text = "time";
  for (std::size_t position : at) {
    // Channel 2 in celsius gives ch2_celsius, ch2_celsius_min and ch2_celsius_max. The rows below
    // must write last, low, high in this order, which differs from the JSON's low, last, high.
    const std::string column = "ch" + std::to_string(options_.channels[position]) + "_" + quantity_.unit;
    text += "," + column + "," + column + "_min," + column + "_max";
  }
  text += "\n";
  std::vector<HistoryPoint> points;
  {
    // Only the copy is made under the lock, so formatting a long history does not hold up write().
    std::lock_guard lock(mutex_);
    points = history_.since(since_ms, at);
  }
  for (const HistoryPoint& point : points) {
    text += rfc3339_local(std::chrono::system_clock::time_point(std::chrono::milliseconds(point.time_ms)));
    for (std::size_t i = 0; i < at.size(); ++i) {
      const std::optional<HistoryValue>& value = point.values[i];
      text += "," + field(value ? std::optional(value->last) : std::nullopt);
      text += "," + field(value ? std::optional(value->low) : std::nullopt);
      text += "," + field(value ? std::optional(value->high) : std::nullopt);
    }
    text += "\n";
  }
  return text;
}

std::string LivePage::event_json(std::int64_t points_from_ms, std::int64_t& newest_ms) const {
  // Without a channel list positions() always has a result, so it can be dereferenced unchecked.
  std::vector<std::size_t> all = *positions(std::nullopt);
  std::lock_guard lock(mutex_);
  json event = latest_locked();
  json points = json::array();
  // since() gives the points after a time, so one millisecond less includes the point at
  // points_from_ms itself: 5000 asks for those after 4999.
  for (const HistoryPoint& point : history_.since(points_from_ms - 1, all)) {
    points.push_back(point_json(point, all.size()));
    // The last point passed wins. Without any points the caller's value stays as it was.
    newest_ms = point.time_ms;
  }
  event["points"] = std::move(points);
  return event.dump();
}

}  // namespace adc8::recorder
