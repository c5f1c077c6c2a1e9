/*
 * Serves the latest sweep as Prometheus text. write() hands each sweep to SweepMetrics, which
 * keeps the newest one and adds up failures per channel; a GET of /metrics calls Collect(), which
 * builds the families afresh, and serializes them. metrics_text() takes the same path without a
 * server. The constructor registers its routes, so it must run before the server starts.
 */
#include "tools/adc8log/metrics_output.h"

#include "tools/adc8log/row_format.h"

#include <map>
#include <mutex>
#include <optional>

#include <prometheus/collectable.h>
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

// The scale belongs to the name: 250 millivolts are exported as 0.25 under a name ending in volts.
// A unit that is neither celsius nor millivolts counts as volts and passes unscaled.
ValueFamily value_family(const std::string& unit) {
  if (unit == "celsius") return {"adc8_temperature_celsius", "Calibrated temperature of the channel.", 1.0};
  if (unit == "millivolts") return {"adc8_voltage_volts", "Calibrated voltage of the channel.", 0.001};
  return {"adc8_voltage_volts", "Calibrated voltage of the channel.", 1.0};
}

// The page at /, as exporters have it: where the metrics are.
constexpr char landing_page[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>adc8log</title></head>\n"
    "<body><h1>adc8log</h1><p>The card's calibrated readings: <a href=\"metrics\">/metrics</a></p></body></html>\n";

}  // namespace

// The latest sweep and the failure counts, turned into metric families at
// each scrape: a gauge whose reading failed is left out, never stale.
class SweepMetrics : public prometheus::Collectable {
 public:
  explicit SweepMetrics(RecordedQuantity quantity, const HttpServer* server = nullptr)
      : quantity_(std::move(quantity)), server_(server) {}

  // Adding 0 for a good reading still creates the channel's entry. A channel that never failed is
  // therefore exported as 0, and Collect() finds an entry for each channel of the latest sweep.
  // Readings good, failed, failed give 2.
  void add(const Sweep& sweep) {
    std::lock_guard lock(mutex_);
    latest_ = sweep;
    for (const auto& reading : sweep.channels)
      failures_[reading.channel] += reading.value ? 0 : 1;
  }

  std::vector<MetricFamily> Collect() const override {
    // The sampling loop waits for this lock only while the sweep is copied.
    std::optional<Sweep> latest;
    std::map<int, std::uint64_t> failure_counts;
    {
      // Sweep and counts are copied under one lock so that they belong together; at() below would
      // throw for a channel without a count.
      std::lock_guard lock(mutex_);
      latest = latest_;
      failure_counts = failures_;
    }
    auto values = value_family(quantity_.unit);
    MetricFamily value{values.name, values.help, MetricType::Gauge, {}};
    MetricFamily thermovoltage{"adc8_thermovoltage_volts", "Thermovoltage of the channel's thermocouple.",
                               MetricType::Gauge, {}};
    MetricFamily counts{"adc8_reading_counts", "Converter reading the value came from.", MetricType::Gauge, {}};
    MetricFamily failures{"adc8_reading_failures_total", "Readings of the channel that failed.",
                          MetricType::Counter, {}};
    // Before the first sweep no channel has a sample, and these families stay empty until they are
    // dropped at the end.
    if (latest) {
      for (const auto& reading : latest->channels) {
        auto labelled = [&](auto set) {
          ClientMetric metric;
          metric.label = {{"channel", std::to_string(reading.channel)}, {"program", quantity_.program}};
          set(metric);
          return metric;
        };
        // Value, counts and thermovoltage are tested separately, so a reading without a value can
        // still show its counts.
        if (reading.value)
          value.metric.push_back(labelled([&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.value) * values.scale; }));
        if (reading.counts)
          counts.metric.push_back(labelled([&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.counts); }));
        if (quantity_.thermovoltages && reading.thermovoltage_millivolts)
          thermovoltage.metric.push_back(labelled(
              [&](ClientMetric& m) { m.gauge.value = float_as_double(*reading.thermovoltage_millivolts) * 0.001; }));
        // Not conditional like the gauges: the failure counter must stay present when the reading
        // fails, as that is when it rises.
        failures.metric.push_back(labelled(
            [&](ClientMetric& m) { m.counter.value = static_cast<double>(failure_counts.at(reading.channel)); }));
      }
    }
    // A metric has separate counter and gauge fields, and the serializer reads the one that
    // matches the family's type, so the number must go into that one.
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
      // The condition tests whether the input has a state, not whether it is HIGH: a LOW input is
      // exported as 0, an unknown one is left out.
      for (int input = 1; input <= 3; ++input)
        if (std::optional<int> high = digital_input(*latest_, input)) inputs.metric.push_back(state("input", input, *high));
      // Labels count from 1, the array from 0: output 2 is element 1.
      for (int output = 1; output <= 2; ++output)
        outputs.metric.push_back(
            state("output", output, latest_->digital_outputs[static_cast<std::size_t>(output - 1)]));
    }
    std::vector<MetricFamily> families{value, counts, failures, inputs, outputs};
    // Goes in second place, right after the calibrated value, and only for quantities that have
    // thermovoltages.
    if (quantity_.thermovoltages) families.insert(families.begin() + 1, thermovoltage);
    families.push_back(single("adc8log_sweeps_total", "Sweeps over the channels so far.", MetricType::Counter,
                              latest ? static_cast<double>(latest->sweeps_so_far) : 0.0));
    families.push_back(single("adc8log_skipped_ticks_total", "Ticks skipped because a sweep ran late.",
                              MetricType::Counter,
                              latest ? static_cast<double>(latest->skipped_ticks_so_far) : 0.0));
    // Left out before the first sweep, as a 0 would read as a time in 1970. The two counters above
    // can start at 0.
    if (latest) {
      auto seconds = std::chrono::duration<double>(latest->time.time_since_epoch()).count();
      families.push_back(single("adc8log_last_sweep_timestamp_seconds", "Wall time of the latest sweep's tick.",
                                MetricType::Gauge, seconds));
    }
    if (server_) {
      MetricFamily answers{"adc8log_http_requests_total", "HTTP requests answered, by status code.",
                           MetricType::Counter, {}};
      for (const auto& [code, count] : server_->answer_counts()) {
        ClientMetric metric;
        metric.label = {{"code", std::to_string(code)}};
        metric.counter.value = static_cast<double>(count);
        answers.metric.push_back(metric);
      }
      families.push_back(answers);
    }
    // Drops families without samples, so no help text appears for something that has no data.
    // Before the first sweep and without a server, only the sweep and skipped tick counters
    // remain.
    std::erase_if(families, [](const MetricFamily& family) { return family.metric.empty(); });
    return families;
  }

 private:
  const RecordedQuantity quantity_;
  // Not owned, and null when there is no server. A shared pointer here would close a cycle, since
  // the server's /metrics handler holds these metrics.
  const HttpServer* server_;
  mutable std::mutex mutex_;
  std::optional<Sweep> latest_;
  std::map<int, std::uint64_t> failures_;
};

// `server` is read by get() before it is moved from. Members are initialised in the order of their
// declaration, so metrics_ must be declared before server_.
MetricsOutput::MetricsOutput(std::shared_ptr<HttpServer> server, RecordedQuantity quantity)
    : metrics_(std::make_shared<SweepMetrics>(std::move(quantity), server.get())), server_(std::move(server)) {
  // The handler captures its own shared pointer instead of `this`, so the metrics live as long as
  // the handler does.
  std::shared_ptr<SweepMetrics> metrics = metrics_;
  server_->route("GET", "/metrics", [metrics](const HttpRequest&) {
    return HttpResponse::text(200, prometheus::TextSerializer().Serialize(metrics->Collect()),
                              "text/plain; version=0.0.4; charset=utf-8");
  });
  server_->route("GET", "/", [](const HttpRequest&) {
    return HttpResponse::text(200, landing_page, "text/html; charset=utf-8");
  });
}

// Stops the server for everyone who shares it, not just these two routes.
MetricsOutput::~MetricsOutput() { server_->stop(); }

void MetricsOutput::write(const Sweep& sweep) { metrics_->add(sweep); }

// Failures add up over all the sweeps given, while gauges and sweep totals come from the last one.
// The total is that sweep's own sweeps_so_far, not the size of the vector.
std::string metrics_text(const RecordedQuantity& quantity, const std::vector<Sweep>& sweeps) {
  SweepMetrics metrics(quantity);
  for (const auto& sweep : sweeps) metrics.add(sweep);
  return prometheus::TextSerializer().Serialize(metrics.Collect());
}

}  // namespace adc8::recorder
