#include "tools/adc8log/mqtt_output.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 15;
// The library waits 1 s before the first new attempt, one second more before
// each further one, at most 30 s.
constexpr int kReconnectDelaySeconds = 1;
constexpr int kReconnectDelayMaxSeconds = 30;
// QoS 1 messages on their way at once: enough to keep a fast recorder's
// stream moving, few enough that a stalled broker holds little.
constexpr int kMaxInFlight = 200;
constexpr auto kFlushWait = std::chrono::seconds(5);
// Retained values go out at most this often: a fast recording would send
// eight more messages with every sweep, of which a later subscriber gets
// only the last.
constexpr auto kRetainedEvery = std::chrono::milliseconds(100);

nlohmann::json number_or_null(const std::optional<float>& value) {
  return value ? nlohmann::json(float_as_double(*value)) : nlohmann::json(nullptr);
}

// Seconds until the library's next attempt, following its linear backoff from
// the moment the connection was lost.
long seconds_to_next_attempt(Clock::time_point lost, Clock::time_point now) {
  auto attempt = lost;
  for (int retries = 0; attempt <= now; ++retries)
    attempt += std::chrono::seconds(std::min(kReconnectDelaySeconds * (retries + 1), kReconnectDelayMaxSeconds));
  return std::chrono::ceil<std::chrono::seconds>(attempt - now).count();
}

// The broker's reason for refusing a connection, in the recorder's words.
std::string refusal_reason(int code) {
  switch (code) {
    case 1: return "protocol version not accepted";
    case 2: return "client identifier rejected";
    case 3: return "broker unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "reason " + std::to_string(code);
  }
}

void initialise_library() {
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
}

}  // namespace

std::string default_topic_prefix() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  return std::string("adc8/") + host;
}

std::string read_password_file(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw MqttOutputError(path + ": cannot read the password: " + std::strerror(errno));
  std::string password;
  std::getline(file, password);
  if (file.bad()) throw MqttOutputError(path + ": cannot read the password: " + std::strerror(errno));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw MqttOutputError(path + ": the first line, the password, is empty");
  return password;
}

std::string readings_message(const RecordedQuantity& quantity, const Sweep& sweep) {
  nlohmann::json channels = nlohmann::json::object();
  nlohmann::json thermovoltages = nlohmann::json::object();
  for (const auto& reading : sweep.channels) {
    channels[std::to_string(reading.channel)] = number_or_null(reading.value);
    if (quantity.thermovoltages)
      thermovoltages[std::to_string(reading.channel)] = number_or_null(reading.thermovoltage_millivolts);
  }
  nlohmann::json message{{"time", rfc3339_local(sweep.time)},
                         {"program", quantity.program},
                         {"unit", quantity.unit},
                         {"channels", channels}};
  if (quantity.thermovoltages) message["thermovoltages_millivolts"] = thermovoltages;
  if (sweep.digital_inputs) {
    nlohmann::json inputs = nlohmann::json::object();
    for (int input = 1; input <= 3; ++input) inputs[std::to_string(input)] = *digital_input(sweep, input);
    message["digital_inputs"] = inputs;
  }
  return message.dump();
}

MqttOutput::MqttOutput(MqttSettings settings, RecordedQuantity quantity, std::FILE* diagnostics)
    : settings_(std::move(settings)),
      quantity_(std::move(quantity)),
      diagnostics_(diagnostics),
      status_topic_(settings_.topic_prefix + "/" + quantity_.program + "/status") {
  initialise_library();
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) throw MqttOutputError(std::string("mqtt: cannot set up a client: ") + std::strerror(errno));
  auto fail = [&](const std::string& reason) {
    mosquitto_destroy(client_);
    throw MqttOutputError(reason);
  };
  if (mosquitto_pub_topic_check((status_topic_).c_str()) != MOSQ_ERR_SUCCESS)
    fail("--topic " + settings_.topic_prefix + ": not a topic to publish to");
  if (!settings_.user.empty() &&
      mosquitto_username_pw_set(client_, settings_.user.c_str(),
                                settings_.password.empty() ? nullptr : settings_.password.c_str()) != MOSQ_ERR_SUCCESS)
    fail("--mqtt-user " + settings_.user + ": the library does not take this user name");
  if (!settings_.cafile.empty()) {
    if (std::ifstream probe(settings_.cafile); !probe)
      fail(settings_.cafile + ": cannot read the CA certificates: " + std::strerror(errno));
    if (mosquitto_tls_set(client_, settings_.cafile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
      fail(settings_.cafile + ": not a file of CA certificates the library can use");
  }
  static const char offline[] = "offline";
  mosquitto_will_set(client_, status_topic_.c_str(), sizeof offline - 1, offline, 1, true);
  mosquitto_reconnect_delay_set(client_, kReconnectDelaySeconds, kReconnectDelayMaxSeconds, false);
  mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int result) {
    static_cast<MqttOutput*>(self)->on_connect(result);
  });
  mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int result) {
    static_cast<MqttOutput*>(self)->on_disconnect(result);
  });
  mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
    static_cast<MqttOutput*>(self)->on_publish();
  });
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* message) {
    static_cast<MqttOutput*>(self)->on_message(
        message->topic, std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
        message->retain);
  });

  disconnected_at_ = Clock::now();
  mosquitto_threaded_set(client_, true);
  // A broker that is down now is no error: the network thread keeps trying.
  if (int connecting = mosquitto_connect_async(client_, settings_.broker.host.c_str(), settings_.broker.port,
                                               kKeepAliveSeconds);
      connecting != MOSQ_ERR_SUCCESS)
    report_unreachable(connecting);
  network_ = std::thread([this] { run_network(); });
  publisher_ = std::thread([this] { publish_queued(); });
}

MqttOutput::~MqttOutput() {
  stop_publisher();
  if (!finished_) {
    // An end without finish() (a failed write): the broker is told at once.
    bool connected;
    {
      std::lock_guard lock(mutex_);
      connected = connected_;
    }
    if (connected) publish(status_topic_, "offline", true);
  }
  stop_network();
  mosquitto_destroy(client_);
}

void MqttOutput::write(const Sweep& sweep) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= settings_.queue_limit) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(sweep);
  }
  changed_.notify_all();
}

void MqttOutput::finish() {
  if (finished_) return;
  {
    // What is queued goes out first, if the broker takes it soon.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kFlushWait, [&] { return !connected_ || (queue_.empty() && in_flight_ == 0); });
  }
  stop_publisher();
  bool connected;
  {
    std::lock_guard lock(mutex_);
    connected = connected_;
  }
  if (connected && publish(status_topic_, "offline", true)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kFlushWait, [&] { return !connected_ || in_flight_ == 0; });
  }
  stop_network();
  finished_ = true;
}

bool MqttOutput::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::string MqttOutput::status() const {
  std::lock_guard lock(mutex_);
  std::string text;
  if (!refusal_.empty())
    text = "mqtt: " + refusal_ + ", retry in " +
           std::to_string(seconds_to_next_attempt(disconnected_at_, Clock::now())) + " s";
  else if (!connected_)
    text = "mqtt: reconnect in " +
           std::to_string(retry_at_ ? std::chrono::ceil<std::chrono::seconds>(*retry_at_ - Clock::now()).count()
                                    : seconds_to_next_attempt(disconnected_at_, Clock::now())) +
           " s";
  if (!connected_ && !queue_.empty()) text += ", " + std::to_string(queue_.size()) + " queued";
  if (dropped_ > 0) text += (text.empty() ? "mqtt: " : ", ") + std::to_string(dropped_) + " dropped";
  return text;
}

std::uint64_t MqttOutput::dropped_sweeps() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void MqttOutput::publish_queued() {
  const std::string readings_topic = settings_.topic_prefix + "/" + quantity_.program + "/readings";
  const std::string channel_topic = settings_.topic_prefix + "/" + quantity_.program + "/";
  std::optional<Sweep> unretained;  // the newest sweep sent whose values are not retained yet
  Clock::time_point retained_at;
  auto retain = [&](const Sweep& sweep) {
    for (const auto& reading : sweep.channels)
      // A failed reading clears the channel's retained value: nothing stale stays.
      publish(channel_topic + std::to_string(reading.channel), reading.value ? shortest_text(*reading.value) : "",
              true);
    publish_states(&sweep, false);
    retained_at = Clock::now();
    unretained.reset();
  };
  auto ready = [&] { return publisher_stopping_ || (connected_ && !queue_.empty() && in_flight_ < kMaxInFlight); };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (unretained && connected_)
      changed_.wait_until(lock, retained_at + kRetainedEvery, ready);
    else
      changed_.wait(lock, ready);
    if (publisher_stopping_) break;
    if (!ready()) {  // no new sweep in time: the values waiting are retained now
      lock.unlock();
      retain(*unretained);
      lock.lock();
      continue;
    }
    Sweep sweep = std::move(queue_.front());
    queue_.pop_front();
    const bool newest = queue_.empty();
    lock.unlock();
    const bool sent = publish(readings_topic, readings_message(quantity_, sweep), false);
    if (sent && newest && Clock::now() - retained_at >= kRetainedEvery)
      retain(sweep);
    else if (sent)
      unretained = std::move(sweep);
    lock.lock();
    if (!sent) {
      // The connection went while the callback had not said so yet.
      queue_.push_front(std::move(sweep));
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  // The end: the latest values retained before the status says offline.
  if (unretained && connected_) {
    lock.unlock();
    retain(*unretained);
  }
}

bool MqttOutput::publish(const std::string& topic, const std::string& payload, bool retain) {
  {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  int result = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                 retain);
  if (result == MOSQ_ERR_SUCCESS) return true;
  std::lock_guard lock(mutex_);
  --in_flight_;
  return false;
}

// The callbacks run on the library's network thread. A diagnostic line is
// written after the lock is given back: a slow standard error (a full pipe
// to the journal) must not hold write() up.
void MqttOutput::on_connect(int result) {
  if (result == 0) {
    publish(status_topic_, "online", true);
    {
      std::lock_guard lock(states_mutex_);
      retained_inputs_.reset();
      retained_outputs_.reset();
    }
    if (settings_.outputs && settings_.outputs->driven()) {
      publish_states(nullptr, true);
      const std::string commands = settings_.topic_prefix + "/" + quantity_.program + "/dout/+/set";
      mosquitto_subscribe(client_, nullptr, commands.c_str(), 1);
    }
    {
      std::lock_guard lock(mutex_);
      connected_ = true;
      refusal_.clear();
      unreachable_.clear();
      last_refusal_ = 0;
      own_retries_ = 0;
    }
    changed_.notify_all();
    return;
  }
  bool new_reason;
  {
    std::lock_guard lock(mutex_);
    new_reason = result != last_refusal_;
    last_refusal_ = result;
    refusal_ = refusal_reason(result);
  }
  if (new_reason)
    tell("adc8log: mqtt: " + to_string(settings_.broker) + " refused the connection: " +
                        refusal_reason(result) + "\n");
}

void MqttOutput::on_disconnect(int result) {
  bool lost;
  bool unreachable;
  {
    std::lock_guard lock(mutex_);
    lost = connected_ && result != 0;
    unreachable = !connected_ && result != 0 && refusal_.empty() && !network_stopping_;
    // The library's backoff starts anew from a lost connection; refusals
    // are further attempts of the same series.
    if (connected_) disconnected_at_ = Clock::now();
    connected_ = false;
  }
  changed_.notify_all();
  // An attempt that never got through (nobody listening, no route).
  if (unreachable) report_unreachable(result);
  if (lost)
    tell("adc8log: mqtt: lost the connection to " + to_string(settings_.broker) + "; reconnecting\n");
}

// The inputs of the sweep and the outputs' states, each retained on its own
// topic when it changed (`all`: the outputs whatever they were).
void MqttOutput::publish_states(const Sweep* sweep, bool all) {
  const std::string base = settings_.topic_prefix + "/" + quantity_.program + "/";
  std::lock_guard lock(states_mutex_);
  if (sweep && sweep->digital_inputs && sweep->digital_inputs != retained_inputs_) {
    for (int input = 1; input <= 3; ++input)
      publish(base + "din/" + std::to_string(input), std::to_string(*digital_input(*sweep, input)), true);
    retained_inputs_ = sweep->digital_inputs;
  }
  if (!settings_.outputs || !settings_.outputs->driven()) return;
  // The states the outputs have or are about to get with the next channel
  // selection: a switch shows at once, not after the sweep under way.
  const auto states = settings_.outputs->states();
  if (!all && retained_outputs_ == states) return;
  for (int output = 1; output <= digital_output_count; ++output)
    publish(base + "dout/" + std::to_string(output),
            states[static_cast<std::size_t>(output - 1)] ? "1" : "0", true);
  retained_outputs_ = states;
}

// A command on .../dout/<n>/set: "high" or "low", also "1" or "0". It is
// answered by the output's retained state; a retained command is one from
// the past and is not carried out.
void MqttOutput::on_message(const std::string& topic, const std::string& payload, bool retained) {
  const std::string base = settings_.topic_prefix + "/" + quantity_.program + "/dout/";
  if (!settings_.outputs || topic.size() != base.size() + 5 || topic.compare(0, base.size(), base) != 0 ||
      topic.compare(base.size() + 1, 4, "/set") != 0)
    return;
  const int output = topic[base.size()] - '0';
  std::string state = payload;
  for (char& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string what = "mqtt: " + topic + " " + payload;
  if (retained) {
    tell("adc8log: " + what + ": a retained command, not carried out\n");
    return;
  }
  if (state != "high" && state != "low" && state != "1" && state != "0") {
    tell("adc8log: " + what + ": takes high or low (or 1 or 0)\n");
    return;
  }
  switch (settings_.outputs->command(output, state == "high" || state == "1", "mqtt")) {
    case OutputCommand::not_allowed:
      tell("adc8log: " + what + ": refused, the outputs are switched only with --control\n");
      break;
    case OutputCommand::no_such_output: tell("adc8log: " + what + ": there are outputs 1 and 2 only\n"); return;
    case OutputCommand::not_driven: return;
    case OutputCommand::switched:
    case OutputCommand::unchanged: break;
  }
  publish_states(nullptr, true);
}

void MqttOutput::on_publish() {
  {
    std::lock_guard lock(mutex_);
    if (in_flight_ > 0) --in_flight_;
  }
  changed_.notify_all();
}

void MqttOutput::stop_publisher() {
  {
    std::lock_guard lock(mutex_);
    publisher_stopping_ = true;
  }
  changed_.notify_all();
  if (publisher_.joinable()) publisher_.join();
}

// The library's loop reconnects by itself after a lost connection, but
// gives up on what it counts as fatal, a failed TLS handshake among them:
// then the recorder says why, waits as the library would, and starts over.
void MqttOutput::run_network() {
  for (;;) {
    int result = mosquitto_loop_forever(client_, 1000, 1);
    std::unique_lock lock(mutex_);
    if (network_stopping_) return;
    connected_ = false;
    retry_at_ = Clock::now() + std::chrono::seconds(std::min(kReconnectDelaySeconds * (own_retries_ + 1),
                                                             kReconnectDelayMaxSeconds));
    ++own_retries_;
    lock.unlock();
    report_unreachable(result);
    lock.lock();
    if (changed_.wait_until(lock, *retry_at_, [&] { return network_stopping_; })) return;
    retry_at_.reset();
    disconnected_at_ = Clock::now();
    lock.unlock();
    if (int again = mosquitto_reconnect_async(client_); again != MOSQ_ERR_SUCCESS) report_unreachable(again);
  }
}

void MqttOutput::stop_network() {
  {
    std::lock_guard lock(mutex_);
    network_stopping_ = true;
  }
  changed_.notify_all();
  mosquitto_disconnect(client_);  // ends the library's loop
  if (network_.joinable()) network_.join();
}

void MqttOutput::report_unreachable(int code) {
  std::string reason = code == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(code);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  {
    std::lock_guard lock(mutex_);
    if (reason == unreachable_) return;
    unreachable_ = reason;
  }
  tell("adc8log: mqtt: cannot reach " + to_string(settings_.broker) + ": " + reason + "; trying again\n");
}

void MqttOutput::tell(const std::string& line) const {
  std::fputs(line.c_str(), diagnostics_);
  std::fflush(diagnostics_);
}

}  // namespace adc8::recorder
