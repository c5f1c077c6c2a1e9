// adc8log: the HOST:PORT forms of --listen and --mqtt.
#pragma once

#include <optional>
#include <string>

namespace adc8::recorder {

struct NetworkAddress {
  std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
  int port = 0;
  friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

// "HOST:PORT", "[IPV6]:PORT", ":PORT", or without the port when a default is
// given (0: the port is required). An empty host is default_host. Empty when
// the text is no such address or the port is not 1..65535.
std::optional<NetworkAddress> parse_network_address(const std::string& text,
                                                    const std::string& default_host,
                                                    int default_port = 0);

// "host:port", with brackets around an IPv6 address.
std::string to_string(const NetworkAddress& address);

}  // namespace adc8::recorder
