// adc8log's command line: `adc8log PROGRAM [OPTIONS]`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adc8log/address_ranges.h"
#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/network_address.h"
#include "tools/adc8log/web_config.h"

namespace adc8::recorder {

enum class Format { csv, jsonl };

struct Options {
  std::string program;                     // one of program_names()
  std::vector<int> channels;               // in the order given; default 0 to 7
  std::chrono::microseconds interval{std::chrono::seconds(1)};  // 0: as fast as the card converts
  std::optional<std::uint64_t> count;      // rows to record; none: until stopped
  std::optional<std::chrono::microseconds> duration;  // how long to record; none: until stopped
  std::optional<std::string> output;       // the file appended to; none or "-": standard output
  Format format = Format::csv;
  bool compensation = true;                // tcmeter: the reference junction added
  bool thermovoltages = false;             // tcmeter: the thermovoltages as further columns
  bool quiet = false;                      // no status line on a terminal
  std::optional<NetworkAddress> listen;    // the HTTP server; an empty host: every address
  std::string web_config_file;             // --web-config; empty: plain HTTP, no login
  WebConfig web_config;                    // read from it while the line is parsed
  std::optional<NetworkAddress> mqtt;      // the broker
  std::string topic;                       // the topics' prefix; empty: default_topic_prefix()
  std::string mqtt_user;                   // empty: none
  std::string mqtt_password_file;          // the password's file; empty: none
  std::string mqtt_cafile;                 // TLS with these CA certificates; empty: plain TCP
  std::chrono::microseconds history{std::chrono::hours(1)};  // the sweeps the page charts
  bool digital_inputs = false;             // the inputs as columns din1..din3
  OutputStates outputs;                    // rtdtemp, voltdio: the outputs at the start
  OutputStates outputs_at_exit;            // and at the end; none: left as they are
  bool control = false;                    // the outputs may be switched over the network
  std::optional<NetworkAddress> modbus;    // the Modbus TCP server
  std::vector<AddressRange> modbus_allow;  // who may write the coils; empty: the loopback
  std::optional<int> modbus_unit;          // the only unit id answered; none: any
  friend bool operator==(const Options&, const Options&) = default;
};

// The Modbus server's port where --modbus names none.
inline constexpr int default_modbus_port = 1502;

struct ParsedOptions {
  Options options;
  bool help = false;
  bool version = false;
  std::string error;  // one line starting "adc8log: "; "" when the line is good
};

// What adc8log does, as cardsim's table of programs says it.
inline constexpr std::string_view purpose =
    "Records the card's calibrated readings as a measuring program reads them.\n";

// The programs whose data file and conversion the recorder uses.
const std::vector<std::string>& program_names();

// `args` without the recorder's own name.
ParsedOptions parse_options(const std::vector<std::string>& args);

// "0,3-5": channels and ranges of channels, 0 to 7, each once.
std::optional<std::vector<int>> parse_channel_list(std::string_view text);

std::string help_text();
// "adc8log (adc8) 1.0.0" and a line end.
std::string version_text();

// Whether any output that sends the sweeps over a network is asked for.
bool records_to_network(const Options& options);
// Whether the rows go to the file of --output or to standard output: when
// --output names a file or "-", or when no network output records them.
bool wants_file_output(const Options& options);

}  // namespace adc8::recorder
