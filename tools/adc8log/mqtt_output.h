// adc8log: the sweeps published to an MQTT broker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/network_address.h"
#include "tools/adc8log/sweep.h"

struct mosquitto;

namespace adc8::recorder {

// A broker connection that could not be set up; what() is one line.
class MqttOutputError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MqttSettings {
  NetworkAddress broker;
  std::string topic_prefix;  // topics are <prefix>/<program>/...
  std::string user;          // empty: none
  std::string password;      // with user only
  std::string cafile;        // empty: plain TCP; else TLS, the broker checked against it
  std::size_t queue_limit = 10000;  // unsent sweeps kept while the broker is away
  // The digital outputs: their states retained on <prefix>/<program>/dout/<n>
  // and, where the program drives them, switched by messages on
  // .../dout/<n>/set; null: neither.
  DigitalOutputs* outputs = nullptr;
};

// The default topic prefix: "adc8/<this host's name>".
std::string default_topic_prefix();

// The password in the first line of the file, its newline not part of it.
// Throws MqttOutputError naming the file and the reason.
std::string read_password_file(const std::string& path);

// The JSON message of one sweep on <prefix>/<program>/readings.
std::string readings_message(const RecordedQuantity& quantity, const Sweep& sweep);

// Publishes every sweep as one JSON message (QoS 1) and each channel's value
// retained, from its own threads (the library's network loop and a
// publisher): write() only queues the sweep. While the broker is away the
// recorder reconnects with a growing wait and the newest
// queue_limit sweeps wait; older ones are dropped and counted. The status
// topic holds "online" while connected and "offline" after a clean end or,
// as the last will, after a lost connection.
class MqttOutput : public SweepOutput {
 public:
  // Connects in the background; throws MqttOutputError when the settings
  // cannot be used (a TLS file the library refuses). Refusals by the broker
  // go to diagnostics as one line each time the reason changes.
  MqttOutput(MqttSettings settings, RecordedQuantity quantity, std::FILE* diagnostics);
  ~MqttOutput() override;

  void write(const Sweep& sweep) override;
  void finish() override;
  std::string status() const override;
  // Whether the broker has the recorder connected now.
  bool connected() const;

  std::uint64_t dropped_sweeps() const;

 private:
  void publish_queued();
  bool publish(const std::string& topic, const std::string& payload, bool retain);
  void on_connect(int result);
  void on_disconnect(int result);
  void on_publish();
  void on_message(const std::string& topic, const std::string& payload, bool retained);
  void publish_states(const Sweep* sweep, bool all);
  void run_network();
  void stop_publisher();
  void stop_network();
  void report_unreachable(int code);
  void tell(const std::string& line) const;

  const MqttSettings settings_;
  const RecordedQuantity quantity_;
  std::FILE* diagnostics_;
  const std::string status_topic_;
  mosquitto* client_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Sweep> queue_;
  std::uint64_t dropped_ = 0;
  int in_flight_ = 0;  // QoS 1 messages not yet acknowledged
  bool connected_ = false;
  bool publisher_stopping_ = false;
  bool network_stopping_ = false;
  int last_refusal_ = 0;
  std::string refusal_;      // the broker's reason while it refuses us
  std::string unreachable_;  // why the broker could not be reached, as said last
  std::chrono::steady_clock::time_point disconnected_at_;  // the start of the library's backoff
  std::optional<std::chrono::steady_clock::time_point> retry_at_;  // the recorder's own next attempt
  int own_retries_ = 0;
  bool finished_ = false;
  // The digital states as retained last; reset on each connection.
  std::mutex states_mutex_;
  std::optional<std::uint8_t> retained_inputs_;
  std::optional<std::array<bool, digital_output_count>> retained_outputs_;
  std::thread network_;
  std::thread publisher_;
};

}  // namespace adc8::recorder
