/*
 * Reads a comma-separated list of address ranges into prefixes and tests a socket peer against
 * them, byte by byte under a mask. Parsing is all or nothing: one bad item empties the whole
 * result. Ranges and peers both hold their bytes in network order, so they compare without
 * conversion.
 */
#include "tools/adc8log/address_ranges.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace adc8::recorder {

namespace {

std::optional<AddressRange> parse_range(std::string_view text) {
  const std::size_t slash = text.find('/');
  // inet_pton needs a terminated string, hence the copy; without a slash it takes the whole item.
  const std::string address(text.substr(0, slash));
  AddressRange range;
  if (inet_pton(AF_INET, address.c_str(), range.bytes.data()) == 1) {
    range.prefix_bits = 32;
  } else if (inet_pton(AF_INET6, address.c_str(), range.bytes.data()) == 1) {
    range.ipv6 = true;
    range.prefix_bits = 128;
  } else {
    return std::nullopt;
  }
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    int prefix = -1;
    auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    // from_chars stops at the first character that is no digit, so the end check refuses "24x".
    // The upper limit is still the family's full length here.
    if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || prefix < 0 ||
        prefix > range.prefix_bits)
      return std::nullopt;
    range.prefix_bits = prefix;
  }
  return range;
}

bool in_range(const AddressRange& range, bool ipv6, const std::uint8_t* bytes) {
  if (range.ipv6 != ipv6) return false;
  int bits = range.prefix_bits;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    // A /20 takes the masks FF, FF, F0 in turn. With /0 the loop never runs and every address of
    // the family matches.
    const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
    if ((range.bytes[i] & mask) != (bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<AddressRange>> parse_address_ranges(std::string_view text) {
  std::vector<AddressRange> ranges;
  while (true) {
    const std::size_t comma = text.find(',');
    // An empty text or a trailing comma gives an empty item, which fails the whole list.
    std::optional<AddressRange> range = parse_range(text.substr(0, comma));
    if (!range) return std::nullopt;
    ranges.push_back(*range);
    if (comma == std::string_view::npos) return ranges;
    text = text.substr(comma + 1);
  }
}

std::vector<AddressRange> loopback_ranges() { return *parse_address_ranges("127.0.0.0/8,::1"); }

bool allowed_peer(const std::vector<AddressRange>& ranges, const sockaddr* peer) {
  bool ipv6 = false;
  const std::uint8_t* bytes = nullptr;
  if (peer->sa_family == AF_INET) {
    bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
  } else if (peer->sa_family == AF_INET6) {
    const auto* address = &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr;
    bytes = reinterpret_cast<const std::uint8_t*>(address);
    ipv6 = !IN6_IS_ADDR_V4MAPPED(address);
    // The IPv4 address is the last four of the sixteen mapped bytes.
    if (!ipv6) bytes += 12;
  } else {
    return false;
  }
  for (const AddressRange& range : ranges)
    if (in_range(range, ipv6, bytes)) return true;
  return false;
}

std::string peer_text(const sockaddr* peer) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (peer->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text, sizeof text);
  else if (peer->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text, sizeof text);
  return text;
}

}  // namespace adc8::recorder
