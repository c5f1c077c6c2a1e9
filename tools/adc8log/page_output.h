// adc8log: the live page in the browser on the recorder's HTTP server, its
// JSON and CSV, the event stream of the sweeps and the switching of the
// digital outputs from the page.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/adc8log/http_server.h"
#include "tools/adc8log/live_page.h"

namespace adc8::recorder {

// One of the page's own files, held in the binary.
struct PageFile {
  const char* path;          // "/page.js"
  const char* content_type;
  const char* content;
};
const std::vector<PageFile>& page_files();

// Where the chart library of the system is read from at start.
std::string chart_library_folder();

class EventStream;

// The routes of the page on `server`:
//   GET  /                      the page
//   GET  /page.css, /page.js    its own files
//   GET  /dygraphs/...          the chart library's script and style
//   GET  /api/v1/latest         the latest sweep and the recorder's state
//   GET  /api/v1/history        ?since=MS since the epoch, ?channels=0,3-5
//   GET  /api/v1/history.csv    the same as CSV
//   GET  /events                one server-sent event per sweep, at most
//                               10 a second, at most max_streams at a time
//   POST /api/v1/outputs/N      body "high" or "low": only with --control and
//                               a login, from the page's own origin
class PageOutput : public SweepOutput {
 public:
  static constexpr std::size_t max_streams = 32;
  // The shortest time between two events of a stream.
  static constexpr std::chrono::milliseconds event_spacing{100};
  // A stream that had nothing to send this long gets a comment line, so a
  // peer gone away is noticed.
  static constexpr std::chrono::seconds keepalive{5};

  // Adds the routes (replacing the landing page at /); the chart library
  // missing from `chart_folder` is said in one line on `err`.
  PageOutput(std::shared_ptr<HttpServer> server, const Options& options, RecordedQuantity quantity,
             RecorderState state, DigitalOutputs* outputs, std::FILE* err,
             const std::string& chart_folder = chart_library_folder());
  ~PageOutput() override;

  void write(const Sweep& sweep) override;
  // The clean end: every event stream is ended properly, so that the
  // browsers see a finished stream and reconnect, not a broken one.
  void finish() override;
  const LivePage& page() const { return page_; }

  // Called by a stream as it ends.
  void forget(EventStream* stream);

 private:
  HttpResponse events();
  HttpResponse switch_output(int output, const HttpRequest& request);
  void wake_streams(std::optional<std::int64_t> sweep_ms);
  void run_timer();

  std::shared_ptr<HttpServer> server_;
  LivePage page_;
  std::string chart_script_;
  std::string chart_style_;

  std::mutex streams_mutex_;
  std::set<EventStream*> streams_;
  std::condition_variable streams_gone_;

  std::mutex timer_mutex_;
  std::condition_variable timer_stop_;
  bool stopping_ = false;
  std::thread timer_;
};

// Whether a request that changes something comes from the page's own
// origin: its Origin, or without one its Referer, names the scheme and the
// Host the request was sent to.
bool same_origin(const HttpRequest& request, bool tls);

}  // namespace adc8::recorder
