/*
 * Turns address text into a host and port, and a host and port into open listening sockets.
 * Parsing only splits and checks the text, so a name is looked up when the sockets are opened.
 * Opening picks the socket addresses for the host and hands each to one helper that creates, binds
 * and listens. A failure there travels up as an exception, and the sockets opened so far are
 * closed on the way. The text form of an address serves for messages and also for spotting
 * duplicates.
 */
#include "tools/adc8log/network_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace adc8::recorder {

namespace {

std::optional<int> parse_port(const std::string& text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "80x". A number too big for int, such as "99999999999", comes back as an error, and "-1"
  // parses but fails the range test.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

int port_of(const sockaddr* address) {
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

// The IPv6 address of every interface, which takes IPv4 peers as well.
bool wildcard(const sockaddr* address) {
  return address->sa_family == AF_INET6 &&
         IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

// Asks for numeric forms, so no name lookup happens here, and goes through to_string so that IPv6
// addresses get their brackets.
std::string numeric(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return to_string(NetworkAddress{host, std::atoi(port)});
}

// Binds one address; throws ListenFailed with the reason. `dual_stack`: an
// IPv6 socket that takes IPv4 peers as well.
ListeningSocket listen_at(const sockaddr* address, socklen_t length, bool dual_stack, const std::string& listen_text) {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ListenFailed(listen_text + ": " + std::strerror(errno));
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address->sa_family == AF_INET6) {
    // Set explicitly both ways, because the system-wide default can be configured. With 1, an IPv6
    // socket leaves the IPv4 side of its port free for a separate socket.
    const int only = dual_stack ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (bind(fd, address, length) != 0 || listen(fd, SOMAXCONN) != 0) {
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    close(fd);
    std::string reason = std::strerror(error);
    if (error == EACCES && port_of(address) < 1024)
      reason += " (a port below 1024 needs the capability CAP_NET_BIND_SERVICE)";
    throw ListenFailed(listen_text + ": " + numeric(address, length) + ": " + reason);
  }
  // Read back from the socket rather than copied from the request: for port 0 the kernel chooses
  // the port, and this reports the one chosen.
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  return {fd, numeric(reinterpret_cast<sockaddr*>(&bound), bound_length)};
}

}  // namespace

// The caller owns the returned descriptors and must close them, as ListeningSocket has no
// destructor.
std::vector<ListeningSocket> listen_everywhere(const NetworkAddress& listen, const std::string& option) {
  const std::string text = option + " " + to_string(listen);
  std::vector<ListeningSocket> listeners;
  try {
    if (listen.host.empty()) {
      sockaddr_in6 any6{};
      any6.sin6_family = AF_INET6;
      any6.sin6_addr = in6addr_any;
      any6.sin6_port = htons(static_cast<std::uint16_t>(listen.port));
      // Opened only to learn whether the kernel offers IPv6, and closed again at once.
      const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (probe >= 0) {
        close(probe);
        listeners.push_back(listen_at(reinterpret_cast<sockaddr*>(&any6), sizeof any6, true, text));
      } else {
        sockaddr_in any4{};
        any4.sin_family = AF_INET;
        any4.sin_addr.s_addr = htonl(INADDR_ANY);
        any4.sin_port = htons(static_cast<std::uint16_t>(listen.port));
        listeners.push_back(listen_at(reinterpret_cast<sockaddr*>(&any4), sizeof any4, false, text));
      }
      return listeners;
    }
    // "localhost" is both loopback addresses, whatever the hosts file
    // says of it (many give it 127.0.0.1 alone); IPv6's where the kernel has it.
    if (strcasecmp(listen.host.c_str(), "localhost") == 0) {
      const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (probe >= 0) close(probe);
      // The numeric hosts take the getaddrinfo path below, so the recursion ends after one level.
      std::vector<ListeningSocket> loopbacks = listen_everywhere({"127.0.0.1", listen.port}, option);
      if (probe >= 0) {
        try {
          std::vector<ListeningSocket> more = listen_everywhere({"::1", listen.port}, option);
          loopbacks.insert(loopbacks.end(), more.begin(), more.end());
        } catch (...) {
          // The outer handler closes only what is in `listeners`, so the IPv4 loopback has to be
          // closed here when the IPv6 one fails.
          for (const ListeningSocket& listener : loopbacks) close(listener.fd);
          throw;
        }
      }
      return loopbacks;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(listen.port);
    if (int error = getaddrinfo(listen.host.c_str(), port.c_str(), &hints, &found); error != 0)
      throw ListenFailed(text + ": " + gai_strerror(error));
    // Frees the list on the throwing path too, when listen_at fails partway through.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    std::vector<std::string> seen;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
      const std::string address = numeric(entry->ai_addr, entry->ai_addrlen);
      // A name can resolve to the same address twice, and binding it again would fail with
      // "address in use" against our own socket.
      if (std::find(seen.begin(), seen.end(), address) != seen.end()) continue;
      seen.push_back(address);
      listeners.push_back(listen_at(entry->ai_addr, entry->ai_addrlen, wildcard(entry->ai_addr), text));
    }
  } catch (...) {
    for (const ListeningSocket& listener : listeners) close(listener.fd);
    throw;
  }
  return listeners;
}

std::optional<NetworkAddress> parse_network_address(const std::string& text,
                                                    const std::string& default_host,
                                                    int default_port) {
  std::string host;
  std::string rest;  // ":PORT" or empty
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // Position 1 means "[]", an empty host in brackets. For "[::1]:8080" the bracket is at 4,
    // which gives host "::1" and rest ":8080".
    if (close == std::string::npos || close == 1) return std::nullopt;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    auto colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') != colon) return std::nullopt;  // bare IPv6: brackets needed
    host = colon == std::string::npos ? text : text.substr(0, colon);
    rest = colon == std::string::npos ? std::string{} : text.substr(colon);
  }
  if (host.find_first_of(" \t\n/") != std::string::npos) return std::nullopt;
  NetworkAddress address{host.empty() ? default_host : host, default_port};
  if (!rest.empty()) {
    // Drops the colon. "host:" leaves an empty port text, which is refused instead of falling back
    // to default_port.
    auto port = parse_port(rest.substr(1));
    if (!port) return std::nullopt;
    address.port = *port;
  }
  // A default_port of 0 survives to here when the text has no port, which is how a required port
  // is enforced.
  if (address.port == 0 || address.host.empty()) return std::nullopt;
  return address;
}

std::string to_string(const NetworkAddress& address) {
  // Only an IPv6 host contains a colon, so "::1" with port 80 becomes "[::1]:80", which
  // parse_network_address reads back.
  bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace adc8::recorder
