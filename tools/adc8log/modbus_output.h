// adc8log: the card as a Modbus TCP server, the way a networked I/O module
// is polled by the plant's control systems: the calibrated values and counts
// in input registers, the digital inputs and the readings' validity as
// discrete inputs, the digital outputs as coils.
//
// Register map (addresses from 0; the channel numbers are the card's, so a
// channel keeps its registers whatever --channels records):
//
//   input registers (function 04)
//     0-15   channel c's value at 2c (high word) and 2c+1: an IEEE 754 single
//            in the program's unit; NaN for a failed or unrecorded reading
//     16-23  channel c's count at 16+c, rounded; 0xFFFF for none
//     24-25  the sweeps so far, 32 bits, high word first
//     26-27  the age of the latest sweep in milliseconds, 32 bits, high word
//            first; 0xFFFFFFFF before the first sweep
//   discrete inputs (function 02)
//     0-2    digital inputs 1-3 (1 = HIGH)
//     3-10   channel c's reading valid at 3+c
//   coils (functions 01, 05, 15)
//     0-1    digital outputs 1 and 2 (1 = HIGH); written only with --control
//            and from the addresses of --modbus-allow
//
// Function 43/14 gives the device identification (vendor, product,
// version). Any other function is answered with exception 01, an address
// beyond the map with exception 02.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/adc8log/address_ranges.h"
#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/network_address.h"
#include "tools/adc8log/sweep.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace adc8::recorder {

namespace modbus_map {
inline constexpr int channel_count = 8;
inline constexpr int value_registers = 0;
inline constexpr int count_registers = 16;
inline constexpr int sweep_counter_register = 24;
inline constexpr int sweep_age_register = 26;
inline constexpr int input_registers = 28;
inline constexpr int digital_input_bits = 0;
inline constexpr int valid_bits = 3;
inline constexpr int discrete_inputs = 11;
inline constexpr int coils = 2;
}  // namespace modbus_map

// A Modbus server that could not be opened; what() is one line.
class ModbusOutputError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ModbusSettings {
  NetworkAddress listen;
  std::vector<AddressRange> allow;  // who may write the coils
  std::optional<int> unit;          // the only unit id answered; none: any
  DigitalOutputs* outputs = nullptr;  // the coils; null: both read 0, none written
  std::chrono::milliseconds idle_timeout{60'000};  // a client silent this long is closed
  std::size_t max_clients = 128;    // beyond it the longest-silent client is closed
  // Sockets already listening at `listen` (from modbus_listeners()), which
  // the server takes over; none: it listens itself.
  std::vector<int> listeners;
};

// The sockets listening at every address `address` stands for, as --listen's
// are. Opened before the recorder gives up its capabilities with the card's
// ports, so that a service may bind port 502 with CAP_NET_BIND_SERVICE and
// keep no capability afterwards. Throws ModbusOutputError naming the address
// and the reason.
std::vector<int> modbus_listeners(const NetworkAddress& address);

// The answers to requests, without the sockets: the latest sweep kept and
// each whole request answered through the protocol library.
class ModbusRequests {
 public:
  ModbusRequests(const ModbusSettings& settings, std::string product);
  ~ModbusRequests();
  ModbusRequests(const ModbusRequests&) = delete;
  ModbusRequests& operator=(const ModbusRequests&) = delete;

  // The sweep the registers show from now on; any thread.
  void store(const Sweep& sweep);

  // The length of the frame that starts `bytes` (its header's length field
  // and the 6 bytes before it): 0 while fewer than 7 bytes are there, -1 when
  // the header is no Modbus TCP one (another protocol, a length no request
  // can have): the connection is closed then.
  static int frame_length(const std::uint8_t* bytes, std::size_t have);

  // Answers the whole frame `frame` on the socket `fd`; `may_write`: the
  // peer is in --modbus-allow; `peer` names it in the log. False when the
  // answer could not be sent (the connection is closed then).
  bool answer(int fd, const std::uint8_t* frame, std::size_t length, bool may_write, const std::string& peer);

 private:
  void fill_mapping();
  bool send_raw(int fd, const std::uint8_t* request, const std::vector<std::uint8_t>& pdu);
  bool device_identification(int fd, const std::uint8_t* request, std::size_t length);
  bool exception(const std::uint8_t* request, int code);

  ModbusSettings settings_;
  std::string product_;
  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::mutex mutex_;
  std::optional<Sweep> latest_;
  std::chrono::steady_clock::time_point latest_at_;
};

// Serves the map on its own thread, clients multiplexed with poll(): none can
// hold up another or the sampling; write() only stores the sweep.
class ModbusOutput : public SweepOutput {
 public:
  // Listens at once (or on settings.listeners); throws ModbusOutputError when
  // the address does not resolve or cannot be bound.
  ModbusOutput(ModbusSettings settings, const RecordedQuantity& quantity);
  ~ModbusOutput() override;

  void write(const Sweep& sweep) override;

 private:
  struct Client;
  void serve();

  ModbusSettings settings_;
  ModbusRequests requests_;
  std::vector<int> listeners_;
  int wake_ = -1;  // an eventfd that ends the server's loop
  std::thread thread_;
};

}  // namespace adc8::recorder
