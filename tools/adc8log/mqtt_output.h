// adc8log: the sweeps published to an MQTT broker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/network_address.h"
#include "tools/adc8log/sweep.h"

struct mosquitto;
struct ssl_ctx_st;
struct x509_store_ctx_st;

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
  // True once the recording is to end at once (a signal): the end waits
  // for the broker no longer than a moment then.
  std::function<bool()> hurry = [] { return false; };
  // The digital outputs: their states retained on <prefix>/<program>/dout/<n>
  // and, where the program drives them, switched by messages on
  // .../dout/<n>/set; null: neither.
  DigitalOutputs* outputs = nullptr;
};

// Why `prefix` cannot be the topics' prefix, as the broker would refuse or
// drop what is published under it (not UTF-8, a wildcard, a "$" topic, an
// empty last level); "" when it can.
std::string topic_prefix_problem(const std::string& prefix);

// The connection is noticed lost when the broker has not answered within
// two of these.
inline constexpr int mqtt_keepalive_seconds = 5;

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
  // A line for standard error (without its line end).
  using Say = std::function<void(const std::string& line)>;

  // Connects in the background; throws MqttOutputError when the settings
  // cannot be used (a CA file with no PEM certificate). Refusals by the
  // broker, a broker that stops answering and a failed TLS handshake's
  // reason go to `say` as one line each time the reason changes.
  MqttOutput(MqttSettings settings, RecordedQuantity quantity, Say say);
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
  // The broker's certificate checked as the handshake does, with a note of
  // what was wrong with it.
  static int verify_broker(x509_store_ctx_st* store, void* self);

  const MqttSettings settings_;
  const RecordedQuantity quantity_;
  Say say_;
  const std::string status_topic_;
  mosquitto* client_ = nullptr;
  ssl_ctx_st* tls_ = nullptr;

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
  std::string certificate_problem_;  // what the last handshake found wrong with the broker's certificate
  bool not_answering_ = false;       // the connection was lost to a broker that stopped answering
  std::optional<std::chrono::steady_clock::time_point> retry_at_;  // the next attempt, while one waits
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
