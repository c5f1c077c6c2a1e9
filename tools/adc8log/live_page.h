// adc8log: what the page in the browser shows, kept from the sweeps: the
// latest sweep, the recent ones in a history ring, and the recorder's state,
// as the JSON and CSV the page and its downloads fetch and the events it
// follows. write() is called by the sampling thread and only stores; the
// texts are made on the server's thread, under a lock held to copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/history_ring.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// A value as the program's display writes it ("  1.25" for voltdio, " 123.45 "
// for rtdtemp), and the program's dashes for a failed reading.
std::string display_text(const std::string& program, std::optional<float> value);

// The recorder's state beside the sweeps, asked for when a text is made.
struct RecorderState {
  // "connected", "off" (no --mqtt) or what the MQTT output says while away.
  std::function<std::string()> mqtt = [] { return std::string("off"); };
  // Who holds the card ("adc8log, pid 1234", "the simulated card").
  std::string card;
};

class LivePage : public SweepOutput {
 public:
  // `outputs` may be null (no digital outputs to show or switch). `control`:
  // the page may switch the outputs (--control and a login configured).
  LivePage(const Options& options, RecordedQuantity quantity, RecorderState state, DigitalOutputs* outputs,
           bool control);

  void write(const Sweep& sweep) override;

  // The stored sweeps so far; 0 before the first.
  std::uint64_t sweeps() const;

  // /api/v1/latest: the program, the unit, each channel's value and display
  // text, the digital inputs and outputs and the recorder's state.
  std::string latest_json() const;
  // /api/v1/history: the points after `since_ms` of `channels` (none: all
  // recorded), each channel as [lowest, last, highest] or null.
  std::string history_json(std::int64_t since_ms, const std::optional<std::vector<int>>& channels) const;
  // /api/v1/history.csv: a row per point, time and per channel its last,
  // lowest and highest value; a failed reading is an empty field.
  std::string history_csv(std::int64_t since_ms, const std::optional<std::vector<int>>& channels) const;
  // One event of /events: the latest's fields and the history points from
  // `points_from_ms` on (the newest one sent before again, as it may have
  // gained sweeps since); `newest_ms` is set to the newest point's time.
  std::string event_json(std::int64_t points_from_ms, std::int64_t& newest_ms) const;

  // Whether `channels` are all recorded; the positions in the sweep else.
  std::optional<std::vector<std::size_t>> positions(const std::optional<std::vector<int>>& channels) const;

  bool control() const { return control_; }
  DigitalOutputs* outputs() const { return outputs_; }

 private:
  nlohmann::json latest_locked() const;

  const Options options_;
  const RecordedQuantity quantity_;
  const RecorderState state_;
  DigitalOutputs* const outputs_;
  const bool control_;

  mutable std::mutex mutex_;
  HistoryRing history_;
  std::optional<Sweep> latest_;
  std::optional<Sweep> first_;
};

}  // namespace adc8::recorder
