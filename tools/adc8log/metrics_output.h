// adc8log: the sweeps as a Prometheus metrics endpoint.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "tools/adc8log/network_address.h"
#include "tools/adc8log/sweep.h"

namespace prometheus {
class Exposer;
}

namespace adc8::recorder {

class SweepMetrics;

// A metrics endpoint that could not be opened; what() is one line.
class MetricsOutputError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Serves /metrics over HTTP from its own threads: each scrape sees the values
// of the latest sweep, so write() only stores the sweep.
class MetricsOutput : public SweepOutput {
 public:
  // Listens at once; throws MetricsOutputError when the address does not
  // resolve or cannot be bound.
  MetricsOutput(const NetworkAddress& listen, RecordedQuantity quantity);
  ~MetricsOutput() override;

  void write(const Sweep& sweep) override;

 private:
  std::shared_ptr<SweepMetrics> metrics_;
  std::unique_ptr<prometheus::Exposer> exposer_;
};

// The exposition text a scrape gets after these sweeps (the last one counts
// for the gauges): for tests and tools without a server.
std::string metrics_text(const RecordedQuantity& quantity, const std::vector<Sweep>& sweeps);

}  // namespace adc8::recorder
