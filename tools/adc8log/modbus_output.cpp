#include "tools/adc8log/modbus_output.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>

#include <modbus/modbus.h>

#include "platform/program_usage.h"

namespace adc8::recorder {

namespace {

constexpr std::size_t header_length = 7;  // transaction, protocol, length, unit
constexpr std::size_t max_frame = MODBUS_TCP_MAX_ADU_LENGTH;

constexpr std::uint8_t read_coils = 0x01;
constexpr std::uint8_t read_discrete_inputs = 0x02;
constexpr std::uint8_t read_input_registers = 0x04;
constexpr std::uint8_t write_single_coil = 0x05;
constexpr std::uint8_t write_multiple_coils = 0x0F;
constexpr std::uint8_t encapsulated_interface = 0x2B;
constexpr std::uint8_t read_device_identification = 0x0E;
// The answer of a gateway for a unit id it does not serve.
constexpr int gateway_target_failed = 0x0B;

std::uint16_t word_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }

// A single in two registers, the high word first, each word's value the
// number it holds (the library's own helpers order the bytes within a word
// for its memory, not for the register's value).
void set_single(float value, std::uint16_t* registers) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  registers[0] = static_cast<std::uint16_t>(bits >> 16);
  registers[1] = static_cast<std::uint16_t>(bits & 0xFFFF);
}

// The version in "adc8log (adc8) 1.0.0".
std::string version_number() {
  std::string text = adc8::version_text("adc8log");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.substr(text.rfind(' ') + 1);
}

// The length the PDU of a function the map answers must have; none for
// a function answered with exception 01 whatever its length.
std::optional<std::size_t> pdu_length(const std::uint8_t* pdu, std::size_t have) {
  switch (pdu[0]) {
    case read_coils:
    case read_discrete_inputs:
    case read_input_registers:
    case write_single_coil: return 5;
    case write_multiple_coils: return have >= 6 ? std::optional<std::size_t>(6 + pdu[5]) : std::optional<std::size_t>(6);
    case encapsulated_interface: return 4;
    default: return std::nullopt;
  }
}

}  // namespace

ModbusRequests::ModbusRequests(const ModbusSettings& settings, std::string product)
    : settings_(settings), product_(std::move(product)) {
  // The context is used for its protocol only: each answer goes to the socket
  // set just before it.
  context_ = modbus_new_tcp_pi(nullptr, "0");
  mapping_ = modbus_mapping_new_start_address(0, modbus_map::coils, 0, modbus_map::discrete_inputs, 0, 0, 0,
                                              modbus_map::input_registers);
  if (!context_ || !mapping_) throw ModbusOutputError(std::string("modbus: cannot set up: ") + std::strerror(errno));
}

ModbusRequests::~ModbusRequests() {
  modbus_mapping_free(mapping_);
  modbus_free(context_);
}

void ModbusRequests::store(const Sweep& sweep) {
  std::lock_guard lock(mutex_);
  latest_ = sweep;
  latest_at_ = std::chrono::steady_clock::now();
}

int ModbusRequests::frame_length(const std::uint8_t* bytes, std::size_t have) {
  if (have < header_length) return 0;
  const std::uint16_t protocol = word_at(bytes + 2);
  const std::uint16_t length = word_at(bytes + 4);  // the unit id and the PDU
  if (protocol != 0 || length < 2 || length > max_frame - 6) return -1;
  return 6 + length;
}

void ModbusRequests::fill_mapping() {
  std::uint16_t* registers = mapping_->tab_input_registers;
  std::uint8_t* discrete = mapping_->tab_input_bits;
  std::fill(registers, registers + modbus_map::input_registers, 0);
  std::fill(discrete, discrete + modbus_map::discrete_inputs, 0);
  for (int c = 0; c < modbus_map::channel_count; ++c) {
    set_single(std::numeric_limits<float>::quiet_NaN(), registers + modbus_map::value_registers + 2 * c);
    registers[modbus_map::count_registers + c] = 0xFFFF;
  }
  std::uint32_t age = 0xFFFFFFFF;
  std::uint32_t sweeps = 0;
  {
    std::lock_guard lock(mutex_);
    if (latest_) {
      for (const ChannelReading& reading : latest_->channels) {
        if (reading.channel < 0 || reading.channel >= modbus_map::channel_count) continue;
        if (reading.value)
          set_single(*reading.value, registers + modbus_map::value_registers + 2 * reading.channel);
        if (reading.counts)
          registers[modbus_map::count_registers + reading.channel] =
              static_cast<std::uint16_t>(std::lround(std::clamp(*reading.counts, 0.0f, 65534.0f)));
        discrete[modbus_map::valid_bits + reading.channel] = reading.value ? 1 : 0;
      }
      if (latest_->digital_inputs)
        for (int input = 0; input < 3; ++input)
          discrete[modbus_map::digital_input_bits + input] = (*latest_->digital_inputs >> input) & 1;
      sweeps = static_cast<std::uint32_t>(std::min<std::uint64_t>(latest_->sweeps_so_far, 0xFFFFFFFF));
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            latest_at_).count();
      age = static_cast<std::uint32_t>(std::clamp<long long>(ms, 0, 0xFFFFFFFE));
    }
  }
  registers[modbus_map::sweep_counter_register] = static_cast<std::uint16_t>(sweeps >> 16);
  registers[modbus_map::sweep_counter_register + 1] = static_cast<std::uint16_t>(sweeps & 0xFFFF);
  registers[modbus_map::sweep_age_register] = static_cast<std::uint16_t>(age >> 16);
  registers[modbus_map::sweep_age_register + 1] = static_cast<std::uint16_t>(age & 0xFFFF);
  for (int output = 1; output <= modbus_map::coils; ++output)
    mapping_->tab_bits[output - 1] = settings_.outputs && settings_.outputs->high(output) ? 1 : 0;
}

bool ModbusRequests::exception(const std::uint8_t* request, int code) {
  return modbus_reply_exception(context_, request, static_cast<unsigned>(code)) >= 0;
}

bool ModbusRequests::send_raw(int fd, const std::uint8_t* request, const std::vector<std::uint8_t>& pdu) {
  // The header of the request with the answer's length.
  std::vector<std::uint8_t> frame(request, request + header_length);
  const std::size_t length = pdu.size() + 1;
  frame[4] = static_cast<std::uint8_t>(length >> 8);
  frame[5] = static_cast<std::uint8_t>(length & 0xFF);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// Read Device Identification, the basic objects: the vendor, the product and
// its version, as a stream (codes 1 to 3) or one at a time (code 4).
bool ModbusRequests::device_identification(int fd, const std::uint8_t* request, std::size_t length) {
  const std::uint8_t* pdu = request + header_length;
  if (length != header_length + 4) return exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  if (pdu[1] != read_device_identification) return exception(request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  const std::uint8_t code = pdu[2];
  std::uint8_t object = pdu[3];
  const std::string objects[] = {"adc8", product_, version_number()};
  constexpr std::uint8_t object_count = 3;
  if (code < 1 || code > 4) return exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  if (code == 4 && object >= object_count) return exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
  // A stream from an object that is not there starts at the first.
  if (code != 4 && object >= object_count) object = 0;
  const std::uint8_t last = code == 4 ? object : object_count - 1;
  // Conformity 0x81: the basic objects, as a stream and one at a time.
  std::vector<std::uint8_t> answer = {encapsulated_interface, read_device_identification, code, 0x81, 0x00, 0x00,
                                      static_cast<std::uint8_t>(last - object + 1)};
  for (std::uint8_t id = object; id <= last; ++id) {
    const std::string& text = objects[id];
    answer.push_back(id);
    answer.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 64)));
    answer.insert(answer.end(), text.begin(), text.begin() + std::min<std::ptrdiff_t>(text.size(), 64));
  }
  return send_raw(fd, request, answer);
}

bool ModbusRequests::answer(int fd, const std::uint8_t* frame, std::size_t length, bool may_write,
                            const std::string& peer) {
  if (length < header_length + 1 || length > max_frame) return false;
  modbus_set_socket(context_, fd);
  // A copy the library may read to its full length whatever the frame's.
  std::uint8_t request[max_frame] = {};
  std::memcpy(request, frame, length);
  const std::uint8_t unit = request[6];
  const std::uint8_t* pdu = request + header_length;
  const std::size_t pdu_have = length - header_length;

  // A function code with bit 7 set is an exception's, never a request's:
  // whoever sends it speaks no Modbus.
  if (pdu[0] & 0x80) return false;
  if (settings_.unit && unit != *settings_.unit) return exception(request, gateway_target_failed);
  const std::optional<std::size_t> expected = pdu_length(pdu, pdu_have);
  if (!expected) return exception(request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  // A frame whose length field does not fit the function's own fields.
  if (pdu_have != *expected) return exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  if (pdu[0] == encapsulated_interface) return device_identification(fd, request, length);

  // The quantities and values are checked here, not left to the library:
  // it answers a bad one only after waiting for its response timeout and
  // then throws away whatever else the client has sent, which would hold up
  // every client and lose requests sent in a row.
  const std::uint16_t quantity = word_at(pdu + 3);
  bool fits = true;
  switch (pdu[0]) {
    case read_coils:
    case read_discrete_inputs: fits = quantity >= 1 && quantity <= MODBUS_MAX_READ_BITS; break;
    case read_input_registers: fits = quantity >= 1 && quantity <= MODBUS_MAX_READ_REGISTERS; break;
    case write_single_coil: fits = quantity == 0xFF00 || quantity == 0x0000; break;
    case write_multiple_coils:
      // The byte count must carry the coils the quantity names, as the
      // library takes them from the frame.
      fits = quantity >= 1 && quantity <= MODBUS_MAX_WRITE_BITS && pdu[5] == (quantity + 7) / 8;
      break;
    default: break;
  }
  if (!fits) return exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  const bool writes = pdu[0] == write_single_coil || pdu[0] == write_multiple_coils;
  if (writes && (!may_write || !settings_.outputs || !settings_.outputs->control() || !settings_.outputs->driven()))
    return exception(request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  fill_mapping();
  const std::uint8_t before[modbus_map::coils] = {mapping_->tab_bits[0], mapping_->tab_bits[1]};
  if (modbus_reply(context_, request, static_cast<int>(length), mapping_) < 0) return false;
  if (writes)
    for (int output = 1; output <= modbus_map::coils; ++output)
      if (mapping_->tab_bits[output - 1] != before[output - 1])
        settings_.outputs->command(output, mapping_->tab_bits[output - 1] != 0, "modbus " + peer);
  return true;
}

struct ModbusOutput::Client {
  int fd = -1;
  std::string peer;
  bool may_write = false;
  std::uint8_t buffer[max_frame] = {};
  std::size_t have = 0;
  std::chrono::steady_clock::time_point last_heard;
};

std::vector<int> modbus_listeners(const NetworkAddress& address) {
  std::vector<int> fds;
  try {
    for (const ListeningSocket& socket : listen_everywhere(address, "--modbus")) fds.push_back(socket.fd);
  } catch (const ListenFailed& failure) {
    throw ModbusOutputError(failure.what());
  }
  return fds;
}

ModbusOutput::ModbusOutput(ModbusSettings settings, const RecordedQuantity& quantity)
    : settings_(std::move(settings)), requests_(settings_, "adc8log " + quantity.program) {
  listeners_ = !settings_.listeners.empty() ? settings_.listeners : modbus_listeners(settings_.listen);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    for (int listener : listeners_) close(listener);
    throw ModbusOutputError(std::string("modbus: cannot set up: ") + std::strerror(errno));
  }
  thread_ = std::thread([this] { serve(); });
}

ModbusOutput::~ModbusOutput() {
  const std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0) {
    // The loop also ends on its next turn.
  }
  if (thread_.joinable()) thread_.join();
  close(wake_);
  for (int listener : listeners_) close(listener);
}

void ModbusOutput::write(const Sweep& sweep) { requests_.store(sweep); }

void ModbusOutput::serve() {
  using Clock = std::chrono::steady_clock;
  std::list<Client> clients;
  std::vector<pollfd> polled;
  std::vector<Client*> polled_clients;
  const auto drop = [&](std::list<Client>::iterator client) {
    close(client->fd);
    return clients.erase(client);
  };
  bool running = true;
  while (running) {
    const Clock::time_point now = Clock::now();
    // The silent clients go; the wait lasts until the next one would.
    Clock::time_point next_timeout = now + settings_.idle_timeout;
    for (auto client = clients.begin(); client != clients.end();) {
      if (now - client->last_heard >= settings_.idle_timeout) {
        client = drop(client);
        continue;
      }
      next_timeout = std::min(next_timeout, client->last_heard + settings_.idle_timeout);
      ++client;
    }
    polled.assign({{wake_, POLLIN, 0}});
    for (int listener : listeners_) polled.push_back({listener, POLLIN, 0});
    polled_clients.clear();
    for (Client& client : clients) {
      polled.push_back({client.fd, POLLIN, 0});
      polled_clients.push_back(&client);
    }
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next_timeout - now).count();
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait_ms, 1, 60'000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (polled[0].revents) break;

    // Every waiting connection is taken. Beyond the limit the client silent
    // for longest makes room: a crowd of connections that send nothing takes
    // turns with itself, while the clients that poll stay.
    std::size_t open = clients.size();
    for (std::size_t l = 0; l < listeners_.size(); ++l) {
      if (!(polled[1 + l].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd =
            accept4(listeners_[l], reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (open >= settings_.max_clients) {
          auto quietest = clients.end();
          for (auto c = clients.begin(); c != clients.end(); ++c)
            if (c->fd >= 0 && (quietest == clients.end() || c->last_heard < quietest->last_heard)) quietest = c;
          // Closed now, taken off the list after this turn.
          close(quietest->fd);
          quietest->fd = -1;
          --open;
        }
        ++open;
        Client& client = clients.emplace_back();
        client.fd = fd;
        client.peer = peer_text(reinterpret_cast<sockaddr*>(&address));
        client.may_write = allowed_peer(settings_.allow, reinterpret_cast<sockaddr*>(&address));
        client.last_heard = Clock::now();
      }
    }

    const std::size_t first_client = 1 + listeners_.size();
    for (std::size_t i = first_client; i < polled.size(); ++i) {
      Client& client = *polled_clients[i - first_client];
      if (!polled[i].revents || client.fd < 0) continue;
      bool keep = true;
      const ssize_t got = recv(client.fd, client.buffer + client.have, sizeof client.buffer - client.have, 0);
      if (got <= 0) {
        keep = got < 0 && (errno == EAGAIN || errno == EINTR);
      } else {
        client.have += static_cast<std::size_t>(got);
        client.last_heard = Clock::now();
        // Every whole frame is answered; a part of one waits for the rest
        // without holding anyone up.
        while (keep) {
          const int length = ModbusRequests::frame_length(client.buffer, client.have);
          if (length < 0) keep = false;
          if (length <= 0 || static_cast<std::size_t>(length) > client.have) break;
          keep = requests_.answer(client.fd, client.buffer, static_cast<std::size_t>(length), client.may_write,
                                  client.peer);
          client.have -= static_cast<std::size_t>(length);
          std::memmove(client.buffer, client.buffer + length, client.have);
        }
      }
      if (!keep) {
        close(client.fd);
        client.fd = -1;
      }
    }
    clients.remove_if([](const Client& client) { return client.fd < 0; });
  }
  for (Client& client : clients) close(client.fd);
}

}  // namespace adc8::recorder
