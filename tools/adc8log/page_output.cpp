/*
 * Serves the live page over an HttpServer: its files, the chart library, the readings as JSON and
 * CSV, an event stream, and the requests that switch outputs. A sweep enters through write, which
 * stores it in the page and then nudges every open EventStream; a stream that has something to
 * send calls its wake function, and next builds the event from the page. A timer thread nudges the
 * same streams without a sweep, for held back events and keepalives. Where both locks are needed,
 * streams_mutex_ is taken before a stream's own mutex_, and wake functions run with both held.
 */
#include "tools/adc8log/page_output.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace adc8::recorder {

#ifndef ADC8_CHART_LIBRARY_FOLDER
// Used unless the build defines the macro itself.
#define ADC8_CHART_LIBRARY_FOLDER "/usr/share/javascript/dygraphs"
#endif

std::string chart_library_folder() { return ADC8_CHART_LIBRARY_FOLDER; }

namespace {

using Clock = std::chrono::steady_clock;

// Counts the streams of the whole process, from constructor to destructor; events() compares it
// with max_streams.
std::atomic<std::size_t> open_streams{0};

// None only when the file cannot be opened. An empty file gives an empty text, which the chart
// routes later treat like a missing one.
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

HttpResponse json_answer(int status, std::string body) {
  HttpResponse answer = HttpResponse::text(status, std::move(body), "application/json");
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

// ?since= in milliseconds since the epoch and ?channels= as --channels
// takes them; an answer when one of them is wrong.
struct HistoryQuery {
  // The smallest value sets no lower bound, so a request without ?since= gets all the history
  // there is.
  std::int64_t since_ms = std::numeric_limits<std::int64_t>::min();
  std::optional<std::vector<int>> channels;
  std::optional<HttpResponse> refusal;
};

// Both arguments are checked in turn; if both are wrong, the refusal for channels replaces the one
// for since. Callers look at refusal before they use the rest.
HistoryQuery history_query(const HttpRequest& request, const LivePage& page) {
  HistoryQuery query;
  if (std::optional<std::string> since = request.argument("since")) {
    const char* end = since->data() + since->size();
    auto [at, error] = std::from_chars(since->data(), end, query.since_ms);
    if (since->empty() || error != std::errc() || at != end)
      query.refusal = HttpResponse::text(400, "since takes milliseconds since 1970-01-01 UTC, not '" + *since + "'\n");
  }
  if (std::optional<std::string> channels = request.argument("channels")) {
    query.channels = parse_channel_list(*channels);
    // A list can be well formed and still be refused: with only channels 0-3 recorded, ?channels=5
    // is answered with 400.
    if (!query.channels || !page.positions(query.channels))
      query.refusal = HttpResponse::text(400, "channels takes recorded channels, as in 0,3-5, not '" + *channels + "'\n");
  }
  return query;
}

}  // namespace

// One open /events: an event when a sweep came whose time is at least
// event_spacing after the sweep of the last event. Spacing by the sweeps'
// own times sends every sweep of a 100 ms interval at once, where spacing by
// the time of sending would hold each back behind the one before. A sweep
// held back goes out with the next one that may, or by the timer.
class EventStream final : public HttpStream {
 public:
  // Keeps references to the owner and its page, so both have to outlive the stream.
  EventStream(PageOutput& owner, const LivePage& page) : owner_(owner), page_(page) { ++open_streams; }
  ~EventStream() override {
    // The owner's set holds plain pointers, so the stream has to leave it before its members go.
    // If wake_streams is just nudging this stream, forget waits for streams_mutex_, and the nudge
    // ends while the members still exist.
    owner_.forget(this);
    --open_streams;
  }

  void start(std::function<void()> wake) override {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }

  Next next(std::string& out) override {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // The first call always has data to return, even before any sweep was stored.
    if (!greeted_) {
      // The browser reconnects after a second once the stream is lost.
      greeted_ = true;
      out += "retry: 1000\n\n";
      // The page fetched the history just before: the first event brings
      // only the last seconds, to cover the time between the two.
      newest_ms_ = milliseconds_since_epoch(std::chrono::system_clock::now()) - 10'000;
      if (page_.sweeps() > 0) add_event(out, now);
      return Next::data;
    }
    if (ending_) return Next::end;
    if (due(now)) {
      add_event(out, now);
      return Next::data;
    }
    if (keepalive_wanted_) {
      keepalive_wanted_ = false;
      last_sent_ = now;
      // A line that starts with a colon is a comment in an event stream: it keeps the connection
      // busy and the browser ignores it.
      out += ":\n\n";
      return Next::data;
    }
    return Next::wait;
  }

  // The recorder ends: the stream ends after what it holds.
  void end() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    if (wake_) wake_();
  }

  void closed() override {
    std::lock_guard lock(mutex_);
    // The stream may live on for a while after this; with no wake function, nudge returns early.
    wake_ = nullptr;
  }

  // The sampling thread after a sweep (`sweep_came`), or the timer.
  // `sweep_ms`: the time of a sweep just stored; none from the timer.
  void nudge(Clock::time_point now, std::optional<std::int64_t> sweep_ms) {
    std::lock_guard lock(mutex_);
    // Noted before the test of wake_, so a sweep that arrives ahead of start is not lost.
    if (sweep_ms) {
      pending_ = true;
      pending_sweep_ms_ = *sweep_ms;
    }
    if (!wake_) return;
    // Only the timer asks for a keepalive, and only while no sweep is pending, as the event for
    // that sweep will do the same job.
    if (!sweep_ms && !pending_ && now - last_sent_ >= PageOutput::keepalive) keepalive_wanted_ = true;
    if (due(now) || keepalive_wanted_) wake_();
  }

 private:
  // A sweep half a spacing after the last one sent waits until a newer sweep is a full spacing
  // away, or until two spacings have passed on the steady clock. The second test also lets events
  // out when the sweeps' times step back and the difference turns negative.
  bool due(Clock::time_point now) const {
    const auto spacing_ms = std::chrono::milliseconds(PageOutput::event_spacing).count();
    return pending_ && (pending_sweep_ms_ - sent_sweep_ms_ >= spacing_ms || now - last_sent_ >= 2 * PageOutput::event_spacing);
  }

  void add_event(std::string& out, Clock::time_point now) {
    // Runs with mutex_ held by next. The lines after this one reset what due looks at, so the
    // spacing counts from the newest sweep known now.
    out += "data: " + page_.event_json(newest_ms_, newest_ms_) + "\n\n";
    pending_ = false;
    sent_sweep_ms_ = pending_sweep_ms_;
    last_sent_ = now;
  }

  PageOutput& owner_;
  const LivePage& page_;
  // Guards the members below, which the server, the sampling thread and the timer reach through
  // different methods.
  std::mutex mutex_;
  std::function<void()> wake_;
  bool greeted_ = false;
  bool pending_ = false;
  bool keepalive_wanted_ = false;
  bool ending_ = false;
  Clock::time_point last_sent_{};
  std::int64_t pending_sweep_ms_ = 0;  // the time of the newest sweep not yet sent
  // Far enough back that the first sweep is always due. Half the minimum is used because
  // subtracting the minimum itself from a present-day time would overflow.
  std::int64_t sent_sweep_ms_ = std::numeric_limits<std::int64_t>::min() / 2;
  std::int64_t newest_ms_ = std::numeric_limits<std::int64_t>::min() + 1;
};

bool same_origin(const HttpRequest& request, bool tls) {
  const std::optional<std::string> host = request.header("Host");
  if (!host || host->empty()) return false;
  const std::string origin = std::string(tls ? "https://" : "http://") + lower(*host);
  if (std::optional<std::string> named = request.header("Origin")) return lower(*named) == origin;
  if (std::optional<std::string> referer = request.header("Referer")) return lower(*referer).starts_with(origin + "/");
  return false;
}

// Switching is enabled in the page only when --control comes with at least one login. The chart
// files are read once, here; without them recording and the rest of the page go on. The route
// handlers keep this object's address, which is why the destructor stops the server before
// anything else.
PageOutput::PageOutput(std::shared_ptr<HttpServer> server, const Options& options, RecordedQuantity quantity,
                       RecorderState state, DigitalOutputs* outputs, std::FILE* err, const std::string& chart_folder)
    : server_(std::move(server)),
      page_(options, std::move(quantity), std::move(state), outputs,
            options.control && !options.web_config.basic_auth.empty()) {
  const std::string script_path = chart_folder + "/dygraph.min.js";
  const std::string style_path = chart_folder + "/dygraph.min.css";
  std::optional<std::string> script = read_whole(script_path);
  std::optional<std::string> style = read_whole(style_path);
  if (!script || !style)
    std::fprintf(err, "adc8log: %s: cannot be read, the page shows no charts (install libjs-dygraphs)\n",
                 (script ? style_path : script_path).c_str());
  chart_script_ = script.value_or("");
  chart_style_ = style.value_or("");

  for (const PageFile& file : page_files()) {
    const std::string path = std::string(file.path) == "/index.html" ? "/" : file.path;
    // The handler holds a reference to the entry, so the list from page_files has to live as long
    // as the route.
    server_->route("GET", path, [&file](const HttpRequest&) {
      HttpResponse answer = HttpResponse::text(200, file.content, file.content_type);
      answer.headers.emplace_back("Cache-Control", "no-cache");
      return answer;
    });
  }
  // The returned handler refers to the content instead of copying it, so it may only be given
  // members such as chart_script_, never a temporary.
  auto chart_file = [](const std::string& content, const char* type) {
    return [&content, type](const HttpRequest&) {
      if (content.empty()) return HttpResponse::text(404, "Not Found\n");
      HttpResponse answer = HttpResponse::text(200, content, type);
      answer.headers.emplace_back("Cache-Control", "max-age=86400");
      return answer;
    };
  };
  server_->route("GET", "/dygraphs/dygraph.min.js", chart_file(chart_script_, "text/javascript; charset=utf-8"));
  server_->route("GET", "/dygraphs/dygraph.min.css", chart_file(chart_style_, "text/css; charset=utf-8"));
  server_->route("GET", "/api/v1/latest", [this](const HttpRequest&) { return json_answer(200, page_.latest_json()); });
  server_->route("GET", "/api/v1/history", [this](const HttpRequest& request) {
    HistoryQuery query = history_query(request, page_);
    if (query.refusal) return *query.refusal;
    return json_answer(200, page_.history_json(query.since_ms, query.channels));
  });
  server_->route("GET", "/api/v1/history.csv", [this](const HttpRequest& request) {
    HistoryQuery query = history_query(request, page_);
    if (query.refusal) return *query.refusal;
    HttpResponse answer = HttpResponse::text(200, page_.history_csv(query.since_ms, query.channels),
                                             "text/csv; charset=utf-8");
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"history.csv\"");
    return answer;
  });
  server_->route("GET", "/events", [this](const HttpRequest&) { return events(); });
  // Paths end in the output's number, counted from 1. The number is captured by value, as the loop
  // variable is gone when a request comes.
  for (int output = 1; output <= digital_output_count; ++output)
    server_->route("POST", "/api/v1/outputs/" + std::to_string(output),
                   [this, output](const HttpRequest& request) { return switch_output(output, request); });

  // Started last, when all that run_timer uses is set up.
  timer_ = std::thread([this] { run_timer(); });
}

PageOutput::~PageOutput() {
  // No request may run into a gone page: the server stops first.
  server_->stop();
  {
    // Set under the lock, so the change cannot fall between the timer's test of stopping_ and its
    // wait, where the notification would be missed.
    std::lock_guard lock(timer_mutex_);
    stopping_ = true;
  }
  timer_stop_.notify_all();
  timer_.join();
}

void PageOutput::write(const Sweep& sweep) {
  // Store first, wake second: a woken stream reads the page and would otherwise find the sweep
  // missing.
  page_.write(sweep);
  wake_streams(milliseconds_since_epoch(sweep.time));
}

void PageOutput::finish() {
  // The wait below releases this lock, which lets forget remove the streams as the server drops
  // them.
  std::unique_lock lock(streams_mutex_);
  for (EventStream* stream : streams_) stream->end();
  // A moment for the server to send the streams' last chunk; a peer that
  // does not take it is cut off when the server stops.
  streams_gone_.wait_for(lock, std::chrono::milliseconds(500), [this] { return streams_.empty(); });
}

HttpResponse PageOutput::events() {
  if (open_streams.load() >= max_streams) {
    HttpResponse refusal = HttpResponse::text(503, "too many open event streams\n");
    refusal.headers.emplace_back("Retry-After", "5");
    return refusal;
  }
  auto stream = std::make_shared<EventStream>(*this, page_);
  {
    std::lock_guard lock(streams_mutex_);
    // The set does not own the stream. The answer carries the only lasting shared_ptr, and the
    // destructor takes the pointer out again when that is dropped.
    streams_.insert(stream.get());
  }
  HttpResponse answer;
  answer.content_type = "text/event-stream";
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.stream = std::move(stream);
  return answer;
}

void PageOutput::forget(EventStream* stream) {
  std::lock_guard lock(streams_mutex_);
  streams_.erase(stream);
  // Lets finish return before its 500 ms are over once the last stream has gone.
  if (streams_.empty()) streams_gone_.notify_all();
}

void PageOutput::wake_streams(std::optional<std::int64_t> sweep_ms) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(streams_mutex_);
  for (EventStream* stream : streams_) stream->nudge(now, sweep_ms);
}

void PageOutput::run_timer() {
  // Sends what a stream held back for its spacing, and the keepalives.
  std::unique_lock lock(timer_mutex_);
  // wait_for returns false when the time runs out, which runs the body, and true once stopping_ is
  // set, which ends the thread.
  while (!timer_stop_.wait_for(lock, event_spacing / 2, [this] { return stopping_; })) {
    // Not held while the streams are woken, so the destructor can set stopping_ meanwhile and the
    // timer's lock is never nested with the streams' locks.
    lock.unlock();
    wake_streams(std::nullopt);
    lock.lock();
  }
}

HttpResponse PageOutput::switch_output(int output, const HttpRequest& request) {
  // The login and the origin are checked before the body is looked at, so a request that fails
  // them learns nothing about its body and changes no output.
  if (!page_.control() || request.user.empty())
    return HttpResponse::text(403, "the outputs are switched from the page only with --control and a login\n");
  if (!same_origin(request, server_->tls()))
    return HttpResponse::text(403, "refused: the request does not come from this page\n");
  // Case does not matter, but the body has to be the bare word or digit: "HIGH" passes, and "high"
  // with a line end gets 400.
  const std::string wanted = lower(request.body);
  bool high = false;
  if (wanted == "high" || wanted == "1") high = true;
  else if (wanted != "low" && wanted != "0") return HttpResponse::text(400, "the body is high or low\n");
  DigitalOutputs& outputs = *page_.outputs();
  const OutputCommand result = outputs.command(output, high, "page, user " + request.user);
  if (result == OutputCommand::not_allowed || result == OutputCommand::not_driven)
    return HttpResponse::text(403, "output " + std::to_string(output) + " cannot be switched\n");
  // The state is read back from the outputs and not copied from the request, so the answer shows
  // what holds now.
  nlohmann::json answer = {{"output", output}, {"state", output_state_text(outputs.high(output))}};
  nlohmann::json states = nlohmann::json::array();
  for (bool state : outputs.states()) states.push_back(state);
  answer["digital_outputs"] = std::move(states);
  return json_answer(200, answer.dump());
}

}  // namespace adc8::recorder
