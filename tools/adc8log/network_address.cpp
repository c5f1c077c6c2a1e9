/*
 * Splits HOST:PORT text into a host and a checked port, with the brackets taken off an IPv6
 * address, and joins them again with the brackets put back.
 */
#include "tools/adc8log/network_address.h"

#include <charconv>

namespace adc8::recorder {

namespace {

std::optional<int> parse_port(const std::string& text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The check of end refuses trailing text, as in 80x, where the number stops at the x. A number
  // too large for int comes back as an error, not wrapped.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

}  // namespace

std::optional<NetworkAddress> parse_network_address(const std::string& text,
                                                    const std::string& default_host,
                                                    int default_port) {
  std::string host;
  std::string rest;  // ":PORT" or empty
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // A closing bracket at 1 is the empty []:80, which does not fall back to default_host as :80
    // does.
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
    auto port = parse_port(rest.substr(1));
    if (!port) return std::nullopt;
    address.port = *port;
  }
  // Port 0 can only be default_port here, since parse_port() refuses a typed 0: a port was
  // required and none was given.
  if (address.port == 0 || address.host.empty()) return std::nullopt;
  return address;
}

std::string to_string(const NetworkAddress& address) {
  bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace adc8::recorder
