// adc8log: the sweeps as a Prometheus metrics endpoint.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "tools/adc8log/http_server.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

class SweepMetrics;

// Serves GET and HEAD of /metrics, and a landing page at / that links to
// it, on the recorder's HTTP server: each scrape sees the values of the
// latest sweep, so write() only stores the sweep.
class MetricsOutput : public SweepOutput {
 public:
  // Adds the routes; the server is started by whoever made it, once every
  // output has added its own.
  MetricsOutput(std::shared_ptr<HttpServer> server, RecordedQuantity quantity);
  // Stops the server first, so that no scrape runs into a gone output.
  ~MetricsOutput() override;

  void write(const Sweep& sweep) override;

 private:
  std::shared_ptr<SweepMetrics> metrics_;
  std::shared_ptr<HttpServer> server_;
};

// The exposition text a scrape gets after these sweeps (the last one counts
// for the gauges): for tests and tools without a server.
std::string metrics_text(const RecordedQuantity& quantity, const std::vector<Sweep>& sweeps);

}  // namespace adc8::recorder
