// adc8log: ranges of peer addresses, as in --modbus-allow 192.168.10.0/24,::1.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adc8::recorder {

struct AddressRange {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4: the first four
  int prefix_bits = 0;
  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// "ADDRESS/BITS" or a single address, IPv4 or IPv6, comma-separated; empty
// when any item is none such.
std::optional<std::vector<AddressRange>> parse_address_ranges(std::string_view text);

// 127.0.0.0/8 and ::1.
std::vector<AddressRange> loopback_ranges();

// Whether the peer is in one of the ranges; an IPv4 peer seen on an IPv6
// socket (::ffff:a.b.c.d) counts as its IPv4 address.
bool allowed_peer(const std::vector<AddressRange>& ranges, const sockaddr* peer);

// The peer's numeric address, without its port ("192.0.2.7", "::1").
std::string peer_text(const sockaddr* peer);

}  // namespace adc8::recorder
