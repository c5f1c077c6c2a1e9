#include "tools/adc8log/metrics_output.h"

#include "tools/adc8log/row_format.h"

#include <netdb.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <optional>

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

namespace adc8::recorder {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// The calibrated values' family: base units, millivolts given in volts.
struct ValueFamily {
  const char* name;
  const char* help;
  double scale;
};

ValueFamily value_family(const std::string& unit) {
  if (unit == "celsius") return {"adc8_temperature_celsius", "Calibrated temperature of the channel.", 1.0};
  if (unit == "millivolts") return {"adc8_voltage_volts", "Calibrated voltage of the channel.", 0.001};
  return {"adc8_voltage_volts", "Calibrated voltage of the channel.", 1.0};
}

// The listening address as the HTTP server takes it: numeric, a host name
// resolved here so a failure can be told in the recorder's words. A name with
// both kinds of address listens on its IPv4 one, which the server always takes.
std::string numeric_listen_address(const NetworkAddress& listen) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(listen.host.c_str(), nullptr, &hints, &found); error != 0)
    throw MetricsOutputError("--listen " + to_string(listen) + ": " + gai_strerror(error));
  const addrinfo* chosen = found;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET) {
      chosen = entry;
      break;
    }
  char host[NI_MAXHOST];
  int error = getnameinfo(chosen->ai_addr, chosen->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(found);
  if (error != 0) throw MetricsOutputError("--listen " + to_string(listen) + ": " + gai_strerror(error));
  return to_string(NetworkAddress{host, listen.port});
}

}  // namespace

// The latest sweep and the failure counts, turned into metric families at
// each scrape: a gauge whose reading failed is left out, never stale.
class SweepMetrics : public prometheus::Collectable {
 public:
  explicit SweepMetrics(RecordedQuantity quantity) : quantity_(std::move(quantity)) {}

  void add(const Sweep& sweep) {
    std::lock_guard lock(mutex_);
    latest_ = sweep;
    for (const auto& reading : sweep.channels)
      failures_[reading.channel] += reading.value ? 0 : 1;
  }

  std::vector<MetricFamily> Collect() const override {
    std::lock_guard lock(mutex_);
    auto values = value_family(quantity_.unit);
    MetricFamily value{values.name, values.help, MetricType::Gauge, {}};
    MetricFamily thermovoltage{"adc8_thermovoltage_volts", "Thermovoltage of the channel's thermocouple.",
                               MetricType::Gauge, {}};
    MetricFamily counts{"adc8_reading_counts", "Converter reading the value came from.", MetricType::Gauge, {}};
    MetricFamily failures{"adc8_reading_failures_total", "Readings of the channel that failed.",
                          MetricType::Counter, {}};
    if (latest_) {
      for (const auto& reading : latest_->channels) {
        auto labelled = [&](auto set) {
          ClientMetric metric;
          metric.label = {{"channel", std::to_string(reading.channel)}, {"program", quantity_.program}};
          set(metric);
          return metric;
        };
        if (reading.value)
          value.metric.push_back(labelled([&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.value) * values.scale; }));
        if (reading.counts)
          counts.metric.push_back(labelled([&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.counts); }));
        if (quantity_.thermovoltages && reading.thermovoltage_millivolts)
          thermovoltage.metric.push_back(labelled(
              [&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.thermovoltage_millivolts) * 0.001; }));
        failures.metric.push_back(labelled(
            [&](ClientMetric& m) { m.counter.value = static_cast<double>(failures_.at(reading.channel)); }));
      }
    }
    auto single = [](const char* name, const char* help, MetricType type, double number) {
      ClientMetric metric;
      (type == MetricType::Counter ? metric.counter.value : metric.gauge.value) = number;
      return MetricFamily{name, help, type, {metric}};
    };
    MetricFamily inputs{"adc8_digital_input", "State of the card's digital input (1 = HIGH).", MetricType::Gauge, {}};
    MetricFamily outputs{"adc8_digital_output", "State of the card's digital output (1 = HIGH).", MetricType::Gauge,
                         {}};
    if (latest_) {
      auto state = [&](const char* label, int number, bool high) {
        ClientMetric metric;
        metric.label = {{label, std::to_string(number)}, {"program", quantity_.program}};
        metric.gauge.value = high ? 1 : 0;
        return metric;
      };
      for (int input = 1; input <= 3; ++input)
        if (std::optional<int> high = digital_input(*latest_, input)) inputs.metric.push_back(state("input", input, *high));
      for (int output = 1; output <= 2; ++output)
        outputs.metric.push_back(
            state("output", output, latest_->digital_outputs[static_cast<std::size_t>(output - 1)]));
    }
    std::vector<MetricFamily> families{value, counts, failures, inputs, outputs};
    if (quantity_.thermovoltages) families.insert(families.begin() + 1, thermovoltage);
    families.push_back(single("adc8log_sweeps_total", "Sweeps over the channels so far.", MetricType::Counter,
                              latest_ ? static_cast<double>(latest_->sweeps_so_far) : 0.0));
    families.push_back(single("adc8log_skipped_ticks_total", "Ticks skipped because a sweep ran late.",
                              MetricType::Counter,
                              latest_ ? static_cast<double>(latest_->skipped_ticks_so_far) : 0.0));
    if (latest_) {
      auto seconds = std::chrono::duration<double>(latest_->time.time_since_epoch()).count();
      families.push_back(single("adc8log_last_sweep_timestamp_seconds", "Wall time of the latest sweep's tick.",
                                MetricType::Gauge, seconds));
    }
    std::erase_if(families, [](const MetricFamily& family) { return family.metric.empty(); });
    return families;
  }

 private:
  const RecordedQuantity quantity_;
  mutable std::mutex mutex_;
  std::optional<Sweep> latest_;
  std::map<int, std::uint64_t> failures_;
};

MetricsOutput::MetricsOutput(const NetworkAddress& listen, RecordedQuantity quantity)
    : metrics_(std::make_shared<SweepMetrics>(std::move(quantity))) {
  auto address = numeric_listen_address(listen);
  // A scraper sends its request as soon as it connects: a peer that sends
  // nothing is closed after a second, and enough threads keep a crowd of
  // those from holding the endpoint for long.
  std::vector<std::string> options{"listening_ports", address, "num_threads", "32", "request_timeout_ms", "1000",
                                   "enable_keep_alive", "no"};
  try {
    exposer_ = std::make_unique<prometheus::Exposer>(options);
  } catch (const std::exception&) {
    // Debian's HTTP server library may be built for IPv4 only.
    if (address.front() == '[')
      throw MetricsOutputError("--listen " + to_string(listen) + ": the HTTP server library here serves IPv4 only");
    throw MetricsOutputError("--listen " + to_string(listen) + ": cannot listen there (in use, or not this machine's address)");
  }
  // "$": this path and nothing below or beside it ("/metricsx").
  exposer_->RegisterCollectable(metrics_, "/metrics$");
}

MetricsOutput::~MetricsOutput() = default;

void MetricsOutput::write(const Sweep& sweep) { metrics_->add(sweep); }

std::string metrics_text(const RecordedQuantity& quantity, const std::vector<Sweep>& sweeps) {
  SweepMetrics metrics(quantity);
  for (const auto& sweep : sweeps) metrics.add(sweep);
  return prometheus::TextSerializer().Serialize(metrics.Collect());
}

}  // namespace adc8::recorder
