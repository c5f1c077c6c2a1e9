// The web configuration's reader, and the HTTP server's routes, logins and
// streams as a peer on loopback sees them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tools/adc8log/http_server.h"
#include "tools/adc8log/web_config.h"

namespace adc8::recorder {
namespace {

// "secret", at the lowest cost so that the tests stay quick.
constexpr char secret_hash[] = "$2y$04$aM17KjSK6O7ruyoj9GBGfOnjApHtuiOaQD0VUJD.Vf/sKrJAduxki";

std::string file_named(const std::string& path) {
  if (path.find("missing") != std::string::npos) throw std::runtime_error("No such file or directory");
  return "PEM of " + path;
}

TEST(WebConfig, reads_tls_and_logins_with_files_beside_it) {
  const WebConfig config = parse_web_config(
      "tls_server_config:\n  cert_file: server.crt\n  key_file: /etc/adc8log/server.key\n"
      "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n  min_version: TLS13\n"
      "basic_auth_users:\n  prometheus: " + std::string(secret_hash) + "\nhttp_server_config:\n  http2: true\n",
      "/etc/adc8log", file_named);
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.tls->cert_file, "/etc/adc8log/server.crt");
  EXPECT_EQ(config.tls->key_pem, "PEM of /etc/adc8log/server.key");
  EXPECT_EQ(config.tls->client_ca_pem, "PEM of /etc/adc8log/ca.crt");
  EXPECT_EQ(config.tls->client_auth, ClientAuth::require_and_verify);
  EXPECT_EQ(config.tls->min_version, TlsVersion::tls13);
  EXPECT_EQ(config.basic_auth, (std::map<std::string, std::string>{{"prometheus", secret_hash}}));
  EXPECT_EQ(parse_web_config("", "", file_named), WebConfig{});
  EXPECT_EQ(parse_web_config("tls_server_config: {}\n", "", file_named), WebConfig{});
}

TEST(WebConfig, refuses_in_one_line_naming_the_key) {
  const std::pair<std::string, std::string> cases[] = {
      {"tls_server_config:\n  cert_file: a\n", "tls_server_config.key_file: missing (the server's private key, PEM)"},
      {"tls_server_config:\n  cert_file: missing.crt\n  key_file: k\n",
       "tls_server_config.cert_file: missing.crt: No such file or directory"},
      {"tls_server_config:\n  cert_file: a\n  key_file: k\n  client_auth_type: Sometimes\n",
       "tls_server_config.client_auth_type: 'Sometimes' is none of NoClientCert, RequestClientCert, "
       "RequireAnyClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert"},
      {"tls_server_config:\n  cert_file: a\n  key_file: k\n  client_auth_type: RequireAndVerifyClientCert\n",
       "tls_server_config.client_ca_file: missing, and client_auth_type checks certificates against it"},
      {"tls_server_config:\n  cert_file: a\n  key_file: k\n  min_version: TLS14\n",
       "tls_server_config.min_version: 'TLS14' is none of TLS10, TLS11, TLS12, TLS13"},
      {"tls_server_config:\n  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
       "tls_server_config.cipher_suites: not supported by adc8log"},
      {"tls_config:\n  cert_file: a\n", "tls_config: unknown key"},
      {"basic_auth_users:\n  alice: secret\n",
       "basic_auth_users.alice: not a bcrypt hash ($2y$ or $2b$, as htpasswd -B makes)"},
      {"basic_auth_users: [alice]\n", "basic_auth_users: must be a mapping of user names to bcrypt hashes"},
      {"- a\n- b\n", "must be a mapping of keys to values"},
      {"basic_auth_users:\n  alice: [\n", "not YAML: line 3: end of sequence flow not found"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parse_web_config(text, "", file_named);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const WebConfigError& error) {
      EXPECT_EQ(std::string(error.what()), message) << text;
    }
  }
}

// A request sent whole on a fresh connection, and everything the server
// sends back until it closes or `until` shows up.
std::string round_trip(int port, const std::string& request, const std::string& until = "") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "connect failed";
  }
  [[maybe_unused]] ssize_t sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  while (until.empty() || reply.find(until) == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

std::string get(const std::string& target, const std::string& more = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + more + "\r\n";
}

int port_of(const HttpServer& server) {
  const std::string address = server.bound_addresses().at(0);
  return std::stoi(address.substr(address.rfind(':') + 1));
}

HttpResponse echo(const HttpRequest& request) {
  return HttpResponse::text(200, request.method + " " + request.path + " q=" + request.argument("q").value_or("-") +
                                     " user=" + request.user + " body=" + request.body);
}

TEST(HttpServer, answers_only_its_exact_paths_and_methods) {
  HttpServer server({"127.0.0.1", 0}, {}, HttpLimits{.body_bytes = 16});
  server.route("GET", "/metrics", echo);
  server.route("POST", "/api/v1/outputs", echo);
  server.start();
  const int port = port_of(server);
  const std::pair<std::string, std::string> cases[] = {
      {get("/metrics?q=a%20b+c"), "HTTP/1.1 200 OK"},
      {get("/Metrics"), "HTTP/1.1 404 Not Found"},
      {get("/metrics%00"), "HTTP/1.1 404 Not Found"},
      {get("/%6detrics"), "HTTP/1.1 404 Not Found"},
      {get("/metrics/../metrics"), "HTTP/1.1 404 Not Found"},
      {get("/metrics/"), "HTTP/1.1 404 Not Found"},
      {"DELETE /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"POST /api/v1/outputs HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
       "HTTP/1.1 200 OK"},
      {"POST /api/v1/outputs HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\nConnection: close\r\n\r\n"
       "12345678901234567",
       "HTTP/1.1 413"},
  };
  for (const auto& [request, status] : cases)
    EXPECT_EQ(round_trip(port, request).rfind(status, 0), 0u) << request << round_trip(port, request);
  EXPECT_NE(round_trip(port, get("/metrics?q=a%20b+c")).find("GET /metrics q=a b c user= body="), std::string::npos);
  EXPECT_NE(round_trip(port, "POST /api/v1/outputs HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "body=hello")
                .find("body=hello"),
            std::string::npos);
  const std::string head = round_trip(port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK", 0), 0u) << head;
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << head;
  EXPECT_NE(round_trip(port, "DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "\r\n\r\n").find("Allow: GET, HEAD"), std::string::npos);
  EXPECT_EQ(server.answer_counts().at(404), 5u);
}

TEST(HttpServer, asks_every_route_for_a_login_and_tells_no_reason) {
  WebConfig web;
  web.basic_auth = {{"prometheus", secret_hash}};
  HttpServer server({"127.0.0.1", 0}, web);
  server.route("GET", "/metrics", echo);
  server.start();
  const int port = port_of(server);
  const std::string good = "Authorization: Basic cHJvbWV0aGV1czpzZWNyZXQ=\r\n";      // prometheus:secret
  const std::string wrong_password = "Authorization: Basic cHJvbWV0aGV1czpzZWNyZXU=\r\n";  // prometheus:secreu
  const std::string wrong_user = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";         // alice:secret
  std::string refusals[3];
  const std::string* refused[] = {&wrong_password, &wrong_user, nullptr};
  for (int i = 0; i < 3; ++i) {
    std::string reply = round_trip(port, get("/metrics", refused[i] ? *refused[i] : ""));
    EXPECT_EQ(reply.rfind("HTTP/1.1 401 Unauthorized", 0), 0u) << reply;
    EXPECT_NE(reply.find("WWW-Authenticate: Basic realm=\"adc8log\""), std::string::npos) << reply;
    refusals[i] = reply.substr(reply.find("\r\n\r\n"));
  }
  EXPECT_EQ(refusals[0], refusals[1]);
  EXPECT_EQ(refusals[1], refusals[2]);
  for (int i = 0; i < 2; ++i) {  // checked once, then remembered
    std::string reply = round_trip(port, get("/metrics", good));
    EXPECT_NE(reply.find("user=prometheus"), std::string::npos) << reply;
  }
  EXPECT_EQ(round_trip(port, get("/nowhere", wrong_password)).rfind("HTTP/1.1 401", 0), 0u);
  const std::string post = "POST /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n";
  EXPECT_EQ(round_trip(port, post + wrong_user + "\r\nbody").rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_EQ(round_trip(port, post + good + "\r\nbody").rfind("HTTP/1.1 405", 0), 0u);
}

// A stream of numbered lines, each made available from another thread.
class TickStream : public HttpStream {
 public:
  void start(std::function<void()> wake) override {
    wake_ = std::move(wake);
    feeder_ = std::thread([this] {
      for (int i = 1; i <= 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        available_ = i;
        wake_();
      }
    });
  }
  Next next(std::string& out) override {
    if (sent_ == 3) return Next::end;
    if (sent_ == available_) return Next::wait;
    out += "data: " + std::to_string(++sent_) + "\n\n";
    return Next::data;
  }
  ~TickStream() override {
    if (feeder_.joinable()) feeder_.join();
  }

 private:
  std::function<void()> wake_;
  std::thread feeder_;
  std::atomic<int> available_{0};
  int sent_ = 0;
};

TEST(HttpServer, sends_a_stream_as_it_comes_while_answering_others) {
  HttpServer server({"127.0.0.1", 0}, {});
  server.route("GET", "/events", [](const HttpRequest&) {
    HttpResponse response;
    response.content_type = "text/event-stream";
    response.stream = std::make_shared<TickStream>();
    return response;
  });
  server.route("GET", "/metrics", echo);
  server.start();
  const int port = port_of(server);
  std::string streamed;
  std::thread reader([&] { streamed = round_trip(port, get("/events")); });
  EXPECT_EQ(round_trip(port, get("/metrics")).rfind("HTTP/1.1 200 OK", 0), 0u);
  reader.join();
  EXPECT_NE(streamed.find("text/event-stream"), std::string::npos) << streamed;
  const auto first = streamed.find("data: 1"), second = streamed.find("data: 2"), third = streamed.find("data: 3");
  EXPECT_TRUE(first != std::string::npos && first < second && second < third && third != std::string::npos)
      << streamed;
}

// A port free on both loopback addresses at the moment.
int free_port() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin6_port);
}

TEST(HttpServer, listens_at_every_address_of_a_name_or_of_the_machine) {
  const int port = free_port();
  const std::string p = std::to_string(port);
  HttpServer loopbacks({"localhost", port}, {});
  loopbacks.start();
  auto bound = loopbacks.bound_addresses();
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, (std::vector<std::string>{"127.0.0.1:" + p, "[::1]:" + p}));
  loopbacks.stop();
  HttpServer everywhere({"", port}, {});
  everywhere.start();
  EXPECT_EQ(everywhere.bound_addresses(), (std::vector<std::string>{"[::]:" + p}));
  EXPECT_EQ(round_trip(port, get("/")).rfind("HTTP/1.1 404", 0), 0u) << "IPv4 peers on the IPv6 socket";
}

// A stream that never has anything to send, and tells when it is closed.
class SilentStream : public HttpStream {
 public:
  explicit SilentStream(std::atomic<int>& closed) : closed_(closed) {}
  void start(std::function<void()> wake) override { wake_ = std::move(wake); }
  Next next(std::string&) override { return Next::wait; }
  void closed() override { ++closed_; }
  std::function<void()> wake_;

 private:
  std::atomic<int>& closed_;
};

TEST(HttpServer, stops_with_streams_asleep_and_their_wake_then_does_nothing) {
  std::atomic<int> closed{0};
  std::shared_ptr<SilentStream> stream;
  {
    HttpServer server({"127.0.0.1", 0}, {});
    server.route("GET", "/events", [&](const HttpRequest&) {
      HttpResponse response;
      stream = std::make_shared<SilentStream>(closed);
      response.stream = stream;
      return response;
    });
    server.start();
    std::thread reader([&] { round_trip(port_of(server), get("/events")); });
    for (int i = 0; i < 200 && !(stream && stream->wake_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(stream && stream->wake_);
    server.stop();
    reader.join();
  }
  EXPECT_EQ(closed, 1);
  stream->wake_();  // the server is gone: nothing happens
}

TEST(HttpServer, says_why_it_cannot_listen) {
  HttpServer first({"127.0.0.1", 0}, {});
  first.start();
  HttpServer second({"127.0.0.1", port_of(first)}, {});
  try {
    second.start();
    FAIL() << "a port in use was taken";
  } catch (const HttpServerError& error) {
    EXPECT_EQ(std::string(error.what()), "--listen 127.0.0.1:" + std::to_string(port_of(first)) + ": 127.0.0.1:" +
                                             std::to_string(port_of(first)) + ": Address already in use");
  }
  HttpServer nowhere({"no-such-host.invalid", 9100}, {});
  EXPECT_THROW(nowhere.start(), HttpServerError);
}

}  // namespace
}  // namespace adc8::recorder
