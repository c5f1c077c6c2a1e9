#include "tools/adc8log/mqtt_output.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = mqtt_keepalive_seconds;
// The wait before the first new attempt; one second more before each
// further one, at most 30 s.
constexpr int kReconnectDelaySeconds = 1;
constexpr int kReconnectDelayMaxSeconds = 30;
// QoS 1 messages on their way at once: enough to keep a fast recorder's
// stream moving, few enough that a stalled broker holds little.
constexpr int kMaxInFlight = 200;
constexpr auto kFlushWait = std::chrono::seconds(5);
// The same wait at an end asked for by a signal, which ends every recording
// within a second.
constexpr auto kHurriedFlushWait = std::chrono::milliseconds(300);
// Retained values go out at most this often: a fast recording would send
// eight more messages with every sweep, of which a later subscriber gets
// only the last.
constexpr auto kRetainedEvery = std::chrono::milliseconds(100);

nlohmann::json number_or_null(const std::optional<float>& value) {
  return value ? nlohmann::json(float_as_double(*value)) : nlohmann::json(nullptr);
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

int initialise_library() {
  static const int initialised = mosquitto_lib_init();
  return initialised;
}

// The library's word for a result, without its final full stop.
std::string library_reason(int code) {
  std::string reason = code == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(code);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

}  // namespace

std::string topic_prefix_problem(const std::string& prefix) {
  if (prefix.empty()) return "is empty";
  if (mosquitto_validate_utf8(prefix.c_str(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS)
    return "is not valid UTF-8 (or holds a control character)";
  if (prefix.front() == '$') return "begins with $, which the broker keeps for itself";
  if (prefix.find_first_of("+#") != std::string::npos) return "holds a wildcard, + or #";
  if (prefix.back() == '/') return "ends in /";
  // The longest topic published under it, as the library checks topics.
  const std::string longest = prefix + "/rtdtemp/readings";
  if (mosquitto_pub_topic_check2(longest.c_str(), longest.size()) != MOSQ_ERR_SUCCESS) return "is too long";
  return "";
}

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
  nlohmann::json message{{"time", rfc3339_local(sweep.time, sweep.fraction_digits)},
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

MqttOutput::MqttOutput(MqttSettings settings, RecordedQuantity quantity, Say say)
    : settings_(std::move(settings)),
      quantity_(std::move(quantity)),
      say_(std::move(say)),
      status_topic_(settings_.topic_prefix + "/" + quantity_.program + "/status") {
  if (int result = initialise_library(); result != MOSQ_ERR_SUCCESS)
    throw MqttOutputError("mqtt: cannot start the library: " + library_reason(result));
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) throw MqttOutputError(std::string("mqtt: cannot set up a client: ") + std::strerror(errno));
  auto fail = [&](const std::string& reason) {
    mosquitto_destroy(client_);
    if (tls_) SSL_CTX_free(tls_);
    throw MqttOutputError(reason);
  };
  auto check = [&](int result, const std::string& what) {
    if (result != MOSQ_ERR_SUCCESS) fail("mqtt: " + what + ": " + library_reason(result));
  };
  if (std::string problem = topic_prefix_problem(settings_.topic_prefix); !problem.empty())
    fail("--topic " + settings_.topic_prefix + ": " + problem);
  if (!settings_.user.empty() &&
      mosquitto_username_pw_set(client_, settings_.user.c_str(),
                                settings_.password.empty() ? nullptr : settings_.password.c_str()) != MOSQ_ERR_SUCCESS)
    fail("--mqtt-user " + settings_.user + ": the library does not take this user name");
  if (!settings_.cafile.empty()) {
    // The library reads the file only when it connects: a file that is
    // no certificate is told now, not as a failed handshake later.
    BIO* file = BIO_new_file(settings_.cafile.c_str(), "r");
    if (!file) fail(settings_.cafile + ": cannot read the CA certificates: " + std::strerror(errno));
    X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    BIO_free(file);
    if (!certificate) fail(settings_.cafile + ": holds no PEM certificate (-----BEGIN CERTIFICATE-----)");
    X509_free(certificate);
    // The library's TLS settings on a context of the recorder's own, whose
    // check of the broker's certificate notes what was wrong with it.
    tls_ = SSL_CTX_new(TLS_client_method());
    if (!tls_) fail("mqtt: cannot set up TLS");
    SSL_CTX_set_cert_verify_callback(tls_, verify_broker, this);
    check(mosquitto_int_option(client_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1), "TLS defaults");
    check(mosquitto_void_option(client_, MOSQ_OPT_SSL_CTX, tls_), "TLS context");
    if (mosquitto_tls_set(client_, settings_.cafile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
      fail(settings_.cafile + ": not a file of CA certificates the library can use");
  }
  static const char offline[] = "offline";
  check(mosquitto_will_set(client_, status_topic_.c_str(), sizeof offline - 1, offline, 1, true),
        "the last will on " + status_topic_);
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

  check(mosquitto_threaded_set(client_, true), "threads");
  // A broker that is down now is no error: the network thread keeps trying.
  if (int connecting = mosquitto_connect_async(client_, settings_.broker.host.c_str(), settings_.broker.port,
                                               kKeepAliveSeconds);
      connecting != MOSQ_ERR_SUCCESS)
    report_unreachable(connecting);
  network_ = std::thread([this] { run_network(); });
  publisher_ = std::thread([this] { publish_queued(); });
}

// The chain checked by the TLS library against the CA file, then the name
// or address the broker was asked for against the certificate's, as two
// checks of their own so that a failure says which one it was.
int MqttOutput::verify_broker(x509_store_ctx_st* store, void* self) {
  auto& output = *static_cast<MqttOutput*>(self);
  X509_STORE_CTX_set_verify_cb(store, [](int chain_good_so_far, X509_STORE_CTX*) { return chain_good_so_far; });
  const bool chain_good = X509_verify_cert(store) == 1;
  const int error = X509_STORE_CTX_get_error(store);
  X509* certificate = X509_STORE_CTX_get0_cert(store);
  const std::string& host = output.settings_.broker.host;
  const bool for_this_host = certificate && (X509_check_ip_asc(certificate, host.c_str(), 0) == 1 ||
                                             X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1);
  std::string problem;
  if (!chain_good)
    problem = "the broker's certificate is not signed by a CA of " + output.settings_.cafile + " (" +
              X509_verify_cert_error_string(error) + ")";
  else if (!for_this_host)
    problem = "the broker's certificate is not for " + host;
  if (chain_good && !for_this_host) X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  std::lock_guard lock(output.mutex_);
  output.certificate_problem_ = problem;
  return problem.empty() ? 1 : 0;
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
  if (tls_) SSL_CTX_free(tls_);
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
    changed_.wait_for(lock, settings_.hurry() ? kHurriedFlushWait : kFlushWait,
                      [&] { return !connected_ || (queue_.empty() && in_flight_ == 0); });
  }
  stop_publisher();
  bool connected;
  {
    std::lock_guard lock(mutex_);
    connected = connected_;
  }
  if (connected && publish(status_topic_, "offline", true)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, settings_.hurry() ? kHurriedFlushWait : kFlushWait,
                      [&] { return !connected_ || in_flight_ == 0; });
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
  const std::string next =
      retry_at_ ? "retry in " + std::to_string(std::max<long>(
                                    0, std::chrono::ceil<std::chrono::seconds>(*retry_at_ - Clock::now()).count())) +
                      " s"
                : "connecting";
  if (!refusal_.empty())
    text = "mqtt: " + refusal_ + ", " + next;
  else if (!connected_)
    text = std::string(not_answering_ ? "mqtt: no answer, " : "mqtt: ") + next;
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
      not_answering_ = false;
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
    tell("adc8log: mqtt: " + to_string(settings_.broker) + " refused the connection: " + refusal_reason(result));
}

void MqttOutput::on_disconnect(int result) {
  bool lost;
  bool unreachable;
  bool silent = false;
  {
    std::lock_guard lock(mutex_);
    lost = connected_ && result != 0;
    if (lost) silent = not_answering_ = result == MOSQ_ERR_KEEPALIVE;
    unreachable = !connected_ && result != 0 && refusal_.empty() && !network_stopping_;
    connected_ = false;
  }
  changed_.notify_all();
  // An attempt that never got through (nobody listening, no route); a
  // broker that already stopped answering and still does is said once.
  if (unreachable && !(result == MOSQ_ERR_KEEPALIVE && not_answering_)) report_unreachable(result);
  if (lost && silent)
    tell("adc8log: mqtt: " + to_string(settings_.broker) + " stopped answering (nothing within twice the " +
         std::to_string(kKeepAliveSeconds) + " s keepalive); reconnecting");
  else if (lost)
    tell("adc8log: mqtt: lost the connection to " + to_string(settings_.broker) + "; reconnecting");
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

// The library's loop, run here in slices so that the end is never held up
// by a wait inside the library: a lost connection or a failed attempt is
// tried again after a wait that grows by a second each time, at most 30 s,
// and is said where the library counts it fatal (a failed TLS handshake
// among them); the callbacks say the rest.
void MqttOutput::run_network() {
  constexpr int slice_ms = 100;
  for (;;) {
    const int result = mosquitto_loop(client_, slice_ms, 1);
    std::unique_lock lock(mutex_);
    if (network_stopping_) {
      lock.unlock();
      // The DISCONNECT asked for goes out before the loop ends: a connection
      // merely dropped would make the broker publish the last will once more.
      // Once it is out, the loop finds no connection; a broker that takes
      // nothing holds the end up no longer than a few short slices.
      for (int slice = 0; slice < 4 && result == MOSQ_ERR_SUCCESS; ++slice)
        if (mosquitto_loop(client_, 50, 1) != MOSQ_ERR_SUCCESS) break;
      return;
    }
    if (result == MOSQ_ERR_SUCCESS) continue;
    connected_ = false;
    retry_at_ = Clock::now() + std::chrono::seconds(std::min(kReconnectDelaySeconds * (own_retries_ + 1),
                                                             kReconnectDelayMaxSeconds));
    ++own_retries_;
    lock.unlock();
    changed_.notify_all();
    switch (result) {
      case MOSQ_ERR_NO_CONN:
      case MOSQ_ERR_CONN_LOST:
      case MOSQ_ERR_KEEPALIVE:
      case MOSQ_ERR_CONN_REFUSED:
      case MOSQ_ERR_ERRNO:
        break;  // said by the callbacks, or by the attempt that failed
      default:
        report_unreachable(result);
    }
    lock.lock();
    if (changed_.wait_until(lock, *retry_at_, [&] { return network_stopping_; })) return;
    retry_at_.reset();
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
  // Ends the library's loop; without a connection there is nothing to end.
  if (int result = mosquitto_disconnect(client_); result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_NO_CONN)
    tell("adc8log: mqtt: cannot disconnect from " + to_string(settings_.broker) + ": " + library_reason(result));
  if (network_.joinable()) network_.join();
}

void MqttOutput::report_unreachable(int code) {
  std::string reason = library_reason(code);
  {
    std::lock_guard lock(mutex_);
    if (code == MOSQ_ERR_TLS && !certificate_problem_.empty()) reason = certificate_problem_;
    if (reason == unreachable_) return;
    unreachable_ = reason;
  }
  tell("adc8log: mqtt: cannot reach " + to_string(settings_.broker) + ": " + reason + "; trying again");
}

void MqttOutput::tell(const std::string& line) const { say_(line); }

}  // namespace adc8::recorder
