#include "tools/adc8log/http_server.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <gnutls/gnutls.h>
#include <gnutls/crypto.h>
#include <microhttpd.h>

namespace adc8::recorder {

namespace {

using Clock = std::chrono::steady_clock;

// A good login is taken on trust for this long after its last use, so that
// a scraper's request costs one password check, not one each.
constexpr auto login_remembered = std::chrono::minutes(5);
constexpr std::size_t logins_remembered = 64;

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string sha256(const std::string& text) {
  unsigned char digest[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, text.data(), text.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Whether two texts are equal, in a time that does not tell where they differ.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string priorities(TlsVersion min_version) {
  switch (min_version) {
    case TlsVersion::tls13: return "NORMAL:-VERS-ALL:+VERS-TLS1.3";
    case TlsVersion::tls12: return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
    case TlsVersion::tls11: return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1";
    case TlsVersion::tls10: return "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0";
  }
  return "NORMAL";
}

}  // namespace

std::optional<std::string> HttpRequest::argument(const std::string& name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

// A login waiting for its password check on the checking thread; the
// connection sleeps meanwhile.
struct LoginCheck {
  MHD_Connection* connection = nullptr;
  std::string user;
  std::string password;
  bool done = false;  // under the server's login mutex
  bool good = false;
};

// What the server keeps of one request between the calls of the library.
struct Exchange {
  bool admitted = false;  // certificate and login checked
  bool refused = false;   // the login was wrong: 401 once the body is in
  std::shared_ptr<LoginCheck> login;
  std::string user;
  std::string body;
  std::size_t received = 0;  // body bytes, kept or not
  bool body_too_large = false;
};

void resume_connection(HttpServer::State* server, MHD_Connection* connection);

// A stream's side of one connection: the bytes not yet taken by the
// library, and whether the connection sleeps until the stream wakes it.
struct StreamState {
  HttpServer::State* server = nullptr;
  std::shared_ptr<HttpStream> stream;
  MHD_Connection* connection = nullptr;
  std::string pending;
  std::size_t offset = 0;
  std::mutex mutex;
  bool suspended = false;
  bool woken = false;
  bool alive = true;
  bool started = false;

  void wake() {
    std::lock_guard lock(mutex);
    woken = true;
    if (suspended && alive) {
      suspended = false;
      resume_connection(server, connection);
    }
  }

  // The server stops: a sleeping connection is woken to be closed, and
  // wake() does nothing from now on.
  void end() {
    std::lock_guard lock(mutex);
    if (suspended && alive) MHD_resume_connection(connection);
    suspended = false;
    alive = false;
  }
};

struct HttpServer::State {
  NetworkAddress listen;
  WebConfig web;
  HttpLimits limits;
  std::map<std::string, std::map<std::string, HttpHandler>> routes;  // path -> method -> handler

  std::vector<MHD_Daemon*> daemons;
  std::vector<std::string> addresses;
  // Written to wake the polling thread: a connection resumed from another
  // thread (the library's own signal does not reach an outer poll), or the end.
  int wake_event = -1;
  std::atomic<bool> stopping{false};
  std::thread poller;
  bool running = false;

  void resume(MHD_Connection* connection) {
    MHD_resume_connection(connection);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_event, &one, sizeof one);
  }

  // The streams under way, to be woken and closed when the server stops
  // (the library refuses to stop while a connection sleeps).
  std::mutex streams_mutex;
  std::map<StreamState*, std::weak_ptr<StreamState>> streams;

  mutable std::mutex counts_mutex;
  HttpAnswerCounts counts;

  // Logins: the checking thread, its queue and the good logins remembered.
  std::mutex login_mutex;
  std::condition_variable login_wanted;
  std::deque<std::shared_ptr<LoginCheck>> login_queue;
  std::map<std::string, Clock::time_point> good_logins;  // digest of user and password -> until
  bool login_stopping = false;
  std::thread login_checker;

  void count(int status) {
    std::lock_guard lock(counts_mutex);
    ++counts[status];
  }

  void poll_loop();
  void check_logins();
  bool remembered(const std::string& key);
  MHD_Result answer(MHD_Connection* connection, Exchange& exchange, const std::string& method, const std::string& path);
  MHD_Result queue(MHD_Connection* connection, int status, const HttpResponse& response);
  // The peer's certificate as client_auth_type wants it.
  bool certificate_admitted(MHD_Connection* connection) const;
  // 0: admitted; 1: the connection sleeps until its login is checked; 2: refused.
  int login(MHD_Connection* connection, Exchange& exchange);
};

void resume_connection(HttpServer::State* server, MHD_Connection* connection) { server->resume(connection); }

namespace {

MHD_Result queue_refusal(MHD_Connection* connection, HttpServer::State& state, bool login) {
  static const char text[] = "Unauthorized\n";
  MHD_Response* response = MHD_create_response_from_buffer(sizeof text - 1, const_cast<char*>(text),
                                                           MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  MHD_Result result = login ? MHD_queue_basic_auth_fail_response(connection, "adc8log", response)
                            : MHD_queue_response(connection, MHD_HTTP_UNAUTHORIZED, response);
  MHD_destroy_response(response);
  state.count(401);
  return result;
}

ssize_t read_stream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  StreamState* state = static_cast<std::shared_ptr<StreamState>*>(cls)->get();
  while (true) {
    if (state->offset < state->pending.size()) {
      const std::size_t n = std::min(max, state->pending.size() - state->offset);
      std::memcpy(buffer, state->pending.data() + state->offset, n);
      state->offset += n;
      if (state->offset == state->pending.size()) {
        state->pending.clear();
        state->offset = 0;
      }
      return static_cast<ssize_t>(n);
    }
    {
      std::lock_guard lock(state->mutex);
      state->woken = false;
    }
    if (!state->started) {
      state->started = true;
      std::weak_ptr<StreamState> weak = *static_cast<std::shared_ptr<StreamState>*>(cls);
      state->stream->start([weak] {
        if (auto alive = weak.lock()) alive->wake();
      });
    }
    switch (state->stream->next(state->pending)) {
      case HttpStream::Next::data: continue;
      case HttpStream::Next::end: return MHD_CONTENT_READER_END_OF_STREAM;
      case HttpStream::Next::wait: break;
    }
    std::lock_guard lock(state->mutex);
    if (state->woken) continue;
    state->suspended = true;
    MHD_suspend_connection(state->connection);
    return 0;
  }
}

void free_stream(void* cls) {
  auto* held = static_cast<std::shared_ptr<StreamState>*>(cls);
  std::shared_ptr<StreamState> state = *held;
  delete held;
  {
    std::lock_guard lock(state->server->streams_mutex);
    state->server->streams.erase(state.get());
  }
  {
    std::lock_guard lock(state->mutex);
    state->alive = false;
  }
  state->stream->closed();
}

// The request's path exactly as the peer sent it: the library decodes
// nothing, so "/metrics%00" and "/%6detrics" stay other paths.
std::size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

MHD_Result collect_argument(void* cls, MHD_ValueKind kind, const char* key, const char* value) {
  auto* request = static_cast<HttpRequest*>(cls);
  if (kind == MHD_HEADER_KIND) {
    request->headers.emplace_back(key, value ? value : "");
    return MHD_YES;
  }
  auto decoded = [](const char* raw) {
    std::string text = raw ? raw : "";
    std::replace(text.begin(), text.end(), '+', ' ');
    text.resize(MHD_http_unescape(text.data()));
    return text;
  };
  request->query.emplace_back(decoded(key), decoded(value));
  return MHD_YES;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, std::size_t* upload_size, void** context) {
  auto& state = *static_cast<HttpServer::State*>(cls);
  if (!*context) {
    auto* exchange = new Exchange;
    *context = exchange;
    // A body said to be too large is refused before any of it is read.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && std::strtoull(length, nullptr, 10) > state.limits.body_bytes) {
      exchange->body_too_large = true;
      return state.answer(connection, *exchange, method, url);
    }
    return MHD_YES;  // the headers are in; the body (if any) comes next
  }
  auto& exchange = *static_cast<Exchange*>(*context);
  if (!exchange.admitted && !exchange.refused) {
    if (!state.certificate_admitted(connection)) return MHD_NO;
    switch (state.login(connection, exchange)) {
      case 1: return MHD_YES;
      case 2: exchange.refused = true; break;
      default: exchange.admitted = true; break;
    }
  }
  if (*upload_size > 0) {
    // A chunked body that grows beyond the limit: the connection is closed.
    exchange.received += *upload_size;
    if (exchange.received > state.limits.body_bytes) return MHD_NO;
    if (!exchange.refused) exchange.body.append(upload_data, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  // The answer goes once the whole request is in (the library answers
  // only then, but for a refusal before any of the body is read).
  if (exchange.refused) return queue_refusal(connection, state, true);
  return state.answer(connection, exchange, method, url);
}

void on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
}

}  // namespace

bool HttpServer::State::certificate_admitted(MHD_Connection* connection) const {
  if (!web.tls || web.tls->client_auth == ClientAuth::none || web.tls->client_auth == ClientAuth::request) return true;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (!info || !info->tls_session) return false;
  auto session = static_cast<gnutls_session_t>(info->tls_session);
  unsigned int certificates = 0;
  const bool shown = gnutls_certificate_get_peers(session, &certificates) != nullptr && certificates > 0;
  if (!shown) return web.tls->client_auth == ClientAuth::verify_if_given;
  if (web.tls->client_auth == ClientAuth::require_any) return true;
  unsigned int status = 0;
  return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

bool HttpServer::State::remembered(const std::string& key) {
  auto found = good_logins.find(key);
  if (found == good_logins.end()) return false;
  // Remembered for a while after its last use: a scraper that keeps coming
  // is never checked again, even while wrong logins fill the queue.
  if (found->second > Clock::now()) {
    found->second = Clock::now() + login_remembered;
    return true;
  }
  good_logins.erase(found);
  return false;
}

int HttpServer::State::login(MHD_Connection* connection, Exchange& exchange) {
  if (web.basic_auth.empty()) return 0;
  if (exchange.login) {  // back from the checking thread
    std::lock_guard lock(login_mutex);
    if (!exchange.login->done) return 1;
    const bool good = exchange.login->good;
    exchange.user = exchange.login->user;
    exchange.login.reset();
    return good ? 0 : 2;
  }
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(connection, &password);
  if (!user || !password) {
    MHD_free(user);
    MHD_free(password);
    return 2;
  }
  auto check = std::make_shared<LoginCheck>();
  check->connection = connection;
  check->user = user;
  check->password = password;
  MHD_free(user);
  MHD_free(password);
  std::lock_guard lock(login_mutex);
  if (remembered(sha256(check->user + '\0' + check->password))) {
    exchange.user = check->user;
    return 0;
  }
  // A crowd of wrong logins waits in a short queue: beyond it, refused at
  // once, so they cost neither memory nor the others' answers.
  if (login_queue.size() >= limits.pending_logins || login_stopping) return 2;
  exchange.login = check;
  login_queue.push_back(check);
  MHD_suspend_connection(connection);
  login_wanted.notify_one();
  return 1;
}

// The checking thread: one bcrypt check at a time, off the server's and
// the recording's threads. An unknown user costs the same check as a
// known one, so the time of the answer does not tell which was wrong.
void HttpServer::State::check_logins() {
  auto data = std::make_unique<crypt_data>();
  const std::string& stand_in = web.basic_auth.begin()->second;
  std::unique_lock lock(login_mutex);
  while (true) {
    login_wanted.wait(lock, [&] { return login_stopping || !login_queue.empty(); });
    if (login_stopping) break;
    std::shared_ptr<LoginCheck> check = login_queue.front();
    login_queue.pop_front();
    lock.unlock();
    auto known = web.basic_auth.find(check->user);
    const std::string& hash = known == web.basic_auth.end() ? stand_in : known->second;
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* made = crypt_r(check->password.c_str(), hash.c_str(), data.get());
    const bool good = known != web.basic_auth.end() && made && made[0] != '*' && same_text(made, hash);
    lock.lock();
    if (good) {
      // Full: one of them (any) is forgotten and will be checked again.
      if (good_logins.size() >= logins_remembered) good_logins.erase(good_logins.begin());
      good_logins[sha256(check->user + '\0' + check->password)] = Clock::now() + login_remembered;
    }
    check->password.clear();
    check->good = good;
    check->done = true;
    resume(check->connection);
  }
  // The server stops: every connection still waiting is woken, refused.
  for (const auto& check : login_queue) {
    check->done = true;
    resume(check->connection);
  }
  login_queue.clear();
}

MHD_Result HttpServer::State::queue(MHD_Connection* connection, int status, const HttpResponse& response) {
  MHD_Response* reply = nullptr;
  if (response.stream) {
    auto stream = std::make_shared<StreamState>();
    stream->server = this;
    stream->stream = response.stream;
    stream->connection = connection;
    auto* held = new std::shared_ptr<StreamState>(stream);
    reply = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, read_stream, held, free_stream);
    if (!reply) {
      delete held;
      return MHD_NO;
    }
    std::lock_guard lock(streams_mutex);
    streams[stream.get()] = stream;
  } else {
    reply = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
    if (!reply) return MHD_NO;
  }
  MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& [name, value] : response.headers) MHD_add_response_header(reply, name.c_str(), value.c_str());
  const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned int>(status), reply);
  MHD_destroy_response(reply);
  count(status);
  return result;
}

MHD_Result HttpServer::State::answer(MHD_Connection* connection, Exchange& exchange, const std::string& method,
                                     const std::string& path) {
  if (exchange.body_too_large)
    return queue(connection, 413, HttpResponse::text(413, "Request body too large\n"));
  auto at_path = routes.find(path);
  if (at_path == routes.end()) return queue(connection, 404, HttpResponse::text(404, "Not Found\n"));
  const bool head = method == "HEAD";
  auto handler = at_path->second.find(head ? "GET" : method);
  if (handler == at_path->second.end()) {
    std::string allowed;
    for (const auto& [name, _] : at_path->second) allowed += (allowed.empty() ? "" : ", ") + name + (name == "GET" ? ", HEAD" : "");
    HttpResponse refused = HttpResponse::text(405, "Method Not Allowed\n");
    refused.headers.emplace_back("Allow", allowed);
    return queue(connection, 405, refused);
  }
  HttpRequest request;
  request.method = head ? "GET" : method;
  request.path = path;
  request.head = head;
  request.user = exchange.user;
  request.body = std::move(exchange.body);
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_argument, &request);
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &request);
  HttpResponse response;
  try {
    response = handler->second(request);
  } catch (const std::exception&) {
    response = HttpResponse::text(500, "Internal Server Error\n");
  }
  return queue(connection, response.status, response);
}

void HttpServer::State::poll_loop() {
  const int poll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_event;
  epoll_ctl(poll, EPOLL_CTL_ADD, wake_event, &event);
  for (MHD_Daemon* daemon : daemons) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    event.data.fd = info->epoll_fd;
    epoll_ctl(poll, EPOLL_CTL_ADD, info->epoll_fd, &event);
  }
  while (true) {
    int wait_ms = -1;
    for (MHD_Daemon* daemon : daemons) {
      MHD_UNSIGNED_LONG_LONG timeout = 0;
      if (MHD_get_timeout(daemon, &timeout) == MHD_YES) {
        const int ms = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60'000));
        wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
      }
    }
    epoll_event ready[8];
    const int n = epoll_wait(poll, ready, 8, wait_ms);
    for (int i = 0; i < n; ++i)
      if (ready[i].data.fd == wake_event) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(wake_event, &count, sizeof count);
      }
    if (stopping) break;
    for (MHD_Daemon* daemon : daemons) MHD_run(daemon);
  }
  close(poll);
}

HttpServer::HttpServer(NetworkAddress listen, WebConfig web, HttpLimits limits)
    : state_(std::make_unique<State>()) {
  state_->listen = std::move(listen);
  state_->web = std::move(web);
  state_->limits = limits;
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(const std::string& method, const std::string& path, HttpHandler handler) {
  state_->routes[path][method] = std::move(handler);
}

// Room for every connection the limits admit, within the hard limit; the
// connections that fit when the hard limit is lower. A server short of
// descriptors would fail its accepts while peers wait.
static unsigned make_room_for(unsigned connections) {
  constexpr rlim_t spare = 256;  // the recorder's files, the broker, the library's own
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return connections;
  const rlim_t wanted = connections + spare;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return connections;
  return files.rlim_cur > 2 * spare ? static_cast<unsigned>(files.rlim_cur - spare) : 64;
}

void HttpServer::start() {
  State& state = *state_;
  const unsigned connections = make_room_for(state.limits.connections);
  std::vector<ListeningSocket> listeners;
  try {
    listeners = listen_everywhere(state.listen, "--listen");
  } catch (const ListenFailed& failure) {
    throw HttpServerError(failure.what());
  }
  const std::string text = to_string(state.listen);
  const TlsServerConfig* tls = state.web.tls ? &*state.web.tls : nullptr;
  const std::string tls_priorities = tls ? priorities(tls->min_version) : "";
  // The library asks a peer for its certificate only with a list of trusted
  // authorities; where none is given but a certificate is wanted all the
  // same, the server's own stands in (the peer's is then not checked).
  const std::string trust = !tls || tls->client_auth == ClientAuth::none ? ""
                            : tls->client_ca_pem.empty()                 ? tls->certificate_pem
                                                                         : tls->client_ca_pem;
  std::vector<MHD_OptionItem> tls_options;
  if (tls) {
    tls_options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->key_pem.c_str())});
    tls_options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->certificate_pem.c_str())});
    tls_options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(tls_priorities.c_str())});
    if (!trust.empty()) tls_options.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(trust.c_str())});
  }
  tls_options.push_back({MHD_OPTION_END, 0, nullptr});
  const auto share = [&](unsigned limit) {
    return std::max(1u, limit / static_cast<unsigned>(listeners.size()));
  };
  unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (tls ? MHD_USE_TLS : 0);
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, on_request, &state,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listeners[i].fd),
        MHD_OPTION_CONNECTION_LIMIT, share(connections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, state.limits.connections_per_address,
        MHD_OPTION_CONNECTION_TIMEOUT, state.limits.idle_timeout_s,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, state.limits.header_bytes,
        MHD_OPTION_UNESCAPE_CALLBACK, keep_escapes, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
        MHD_OPTION_ARRAY, tls_options.data(),
        MHD_OPTION_END);
    if (!daemon) {
      for (std::size_t j = i; j < listeners.size(); ++j) close(listeners[j].fd);
      for (MHD_Daemon* started : state.daemons) MHD_stop_daemon(started);
      state.daemons.clear();
      throw HttpServerError("--listen " + text + ": the HTTP server does not start" +
                            (tls ? " (is the key the certificate's, both PEM?)" : ""));
    }
    state.daemons.push_back(daemon);
    state.addresses.push_back(listeners[i].address);
  }
  state.wake_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!state.web.basic_auth.empty()) state.login_checker = std::thread([&state] { state.check_logins(); });
  state.poller = std::thread([&state] { state.poll_loop(); });
  state.running = true;
}

void HttpServer::stop() {
  State& state = *state_;
  if (!state.running) return;
  state.running = false;
  {
    std::lock_guard lock(state.login_mutex);
    state.login_stopping = true;
  }
  state.login_wanted.notify_all();
  if (state.login_checker.joinable()) state.login_checker.join();
  state.stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(state.wake_event, &one, sizeof one);
  state.poller.join();
  {
    std::lock_guard lock(state.streams_mutex);
    for (auto& [_, weak] : state.streams)
      if (auto stream = weak.lock()) stream->end();
  }
  for (MHD_Daemon* daemon : state.daemons) MHD_stop_daemon(daemon);
  state.daemons.clear();
  close(state.wake_event);
}

std::vector<std::string> HttpServer::bound_addresses() const { return state_->addresses; }

HttpAnswerCounts HttpServer::answer_counts() const {
  std::lock_guard lock(state_->counts_mutex);
  return state_->counts;
}

bool HttpServer::tls() const { return state_->web.tls.has_value(); }

}  // namespace adc8::recorder
