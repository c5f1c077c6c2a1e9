// adc8log's HTTP server: one thread polls every listening address and every
// peer (epoll), with a limit on connections in all and from one address and
// a timeout for idle and slow peers, so that a crowd of silent peers never
// delays an answer. Outputs register their routes before start(); TLS and
// the login of the web configuration apply to every route alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/adc8log/network_address.h"
#include "tools/adc8log/web_config.h"

namespace adc8::recorder {

// The server could not be set up or bound; what() is one line.
class HttpServerError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the server holds at most; a peer beyond a limit is closed at once.
struct HttpLimits {
  unsigned connections = 2000;           // open at a time, in all
  unsigned connections_per_address = 100;  // open at a time from one peer address
  unsigned idle_timeout_s = 10;          // a peer that sends nothing this long is closed
  std::size_t header_bytes = 16 * 1024;  // request line and headers of one request
  std::size_t body_bytes = 64 * 1024;    // a request body beyond this is answered 413
  unsigned pending_logins = 8;           // password checks waiting at a time; beyond: 401 at once
};

// One request as a route sees it. The path is the request target's path
// exactly as sent (no decoding: "/metrics%00" is not "/metrics"); the query
// arguments are decoded.
struct HttpRequest {
  std::string method;  // "GET", "POST", ...; HEAD comes as "GET" to a GET route
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;  // whole, at most HttpLimits::body_bytes
  std::string user;  // the logged-in user of basic auth; empty without login
  bool head = false; // a HEAD request: the body of the answer is left out

  // The first query argument or header of that name (headers case-insensitively).
  std::optional<std::string> argument(const std::string& name) const;
  std::optional<std::string> header(const std::string& name) const;
};

// A body sent as it comes, such as a stream of server-sent events. The
// server asks next() whenever the peer can take more; on `wait` the
// connection sleeps, without costing the polling thread anything, until
// the wake function given to start() is called (from any thread).
class HttpStream {
 public:
  enum class Next { data, wait, end };
  virtual ~HttpStream() = default;
  // Called once, before the first next(), on the server's thread.
  virtual void start(std::function<void()> wake) = 0;
  // Appends the next bytes to `out` (data), or says there are none yet
  // (wait) or no more (end). Runs on the server's thread: must not block.
  virtual Next next(std::string& out) = 0;
  // The peer went away or the server stops; wake() is a no-op from now on.
  virtual void closed() {}
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<HttpStream> stream;  // set: the body comes from it, `body` is unused

  static HttpResponse text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

// Runs on the server's thread, so it must be quick and must not block.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Answers counted by status code since start, for the metrics.
using HttpAnswerCounts = std::map<int, std::uint64_t>;

class HttpServer {
 public:
  HttpServer(NetworkAddress listen, WebConfig web, HttpLimits limits = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // A route: `method` ("GET" also answers HEAD) at exactly `path`. A later
  // route at the same method and path replaces the earlier one. Only before
  // start(). Another method at a known path is 405, an unknown path 404.
  void route(const std::string& method, const std::string& path, HttpHandler handler);

  // Binds every address of the listening address and starts the thread;
  // throws HttpServerError naming --listen and the reason.
  void start();
  // Closes the listening sockets and every connection; safe to call twice.
  void stop();

  // The addresses bound, numeric with their port ("127.0.0.1:9100", "[::1]:9100").
  std::vector<std::string> bound_addresses() const;
  HttpAnswerCounts answer_counts() const;
  bool tls() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace adc8::recorder
