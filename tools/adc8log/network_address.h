// adc8log: the HOST:PORT forms of --listen and --mqtt.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// A socket listening at one address (non-blocking), and that address.
struct ListeningSocket {
  int fd = -1;
  std::string address;
};

// An address that cannot be listened at; what() is one line.
class ListenFailed : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every address `listen` stands for, each bound and listening: an empty host
// is every address of the machine, IPv4 and IPv6 on one socket (IPv4 alone
// where the kernel has no IPv6), as is "::"; "localhost" is both loopbacks;
// a name is every address it resolves to. `option` ("--listen") starts the
// messages. Throws ListenFailed, leaving nothing open.
std::vector<ListeningSocket> listen_everywhere(const NetworkAddress& listen, const std::string& option);

}  // namespace adc8::recorder
