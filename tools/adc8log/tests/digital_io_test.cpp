// The card's digital inputs and outputs in the recorder: the inputs taken
// from the status bytes the readings read, the output bits sent with every
// channel selection as rtdtemp and voltdio send them, the commands from the
// network and the refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "rtdtemp/rtdtemp.h"
#include "tests/harness/virtual_pc.h"
#include "tools/adc8log/digital_outputs.h"
#include "tools/adc8log/metrics_output.h"
#include "tools/adc8log/modbus_output.h"
#include "tools/adc8log/mqtt_output.h"
#include "tools/adc8log/recorder.h"
#include "voltdio/voltdio.h"

namespace adc8::recorder {
namespace {

// Reads the whole file from its start. The read runs up to the end of the file, after which C
// allows writing to the stream again, so a log can be looked at midway and written further.
std::string text_of(std::FILE* file) {
  std::rewind(file);
  std::ostringstream text;
  // c is an int so that a byte 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text << static_cast<char>(c);
  return text.str();
}

// A recording of rtdtemp or voltdio on a virtual PC, both calibrated.
struct DigitalRecording {
  testing::VirtualPc pc;
  // What the last run wrote to its error stream; each run replaces it.
  std::string errors;

  // Stores calibration files for both programs before a run needs them. The voltdio slope of
  // 0.0025 turns the 500 counts used below into 1.25 volts.
  DigitalRecording() {
    rtdtemp::Rtdtemp rtd(pc.pc);
    voltdio::Voltdio volt(pc.pc);
    for (int i = 0; i < 8; ++i) rtd.date.s[i] = 0.035f, rtd.date.n[i] = 60, volt.date.s[i] = 0.0025f;
    EXPECT_EQ(rtd.write_datefile(), 0);
    EXPECT_EQ(volt.write_datefile(), 0);
  }

  // Parses the arguments as the command line would, records on the virtual PC and returns the exit
  // status, leaving the messages in `errors`.
  int run(const std::vector<std::string>& args) {
    ParsedOptions parsed = parse_options(args);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns an int.
    EXPECT_EQ(parsed.error, "");
    Options options = parsed.options;
    // A relative file name is placed in the virtual PC's own directory, where rows() looks for it.
    if (options.output) options.output = (pc.directory.path() / *options.output).string();
    std::FILE* err = std::tmpfile();
    // The wall clock stands at the epoch and the end is never asked for, so a test has to bound
    // its run with --count or --duration, or make it fail.
    Environment environment{
        .ports = pc.ports,
        .files = pc.files,
        .file_calls = pc.file_calls,
        .ticks = {pc.clock, [] { return std::chrono::system_clock::time_point(); }, [] { return false; }},
        .err = err,
    };
    const int status = record(options, environment);
    // Has to be read before fclose, which deletes a temporary file.
    errors = text_of(err);
    std::fclose(err);
    return status;
  }
  // Finds the rows only if the run was given "--output rows.txt".
  std::string rows() const { return pc.directory.read("rows.txt"); }
  // The control bytes written at base+0, in order.
  std::vector<int> control_bytes() const {
    // A word written to port 0x100 has its low byte there and its high byte at the next port, so
    // the low eight bits are the control byte for both kinds of write. Reads of the port are left
    // out.
    std::vector<int> bytes;
    for (const sim::PortAccess& a : pc.port_log)
      if (a.port == 0x100 && (a.kind == sim::PortAccess::Kind::outb || a.kind == sim::PortAccess::Kind::outw))
        bytes.push_back(a.value & 0xFF);
    return bytes;
  }
};

// getline drops the line ends, and a final "\n" adds no empty line: a header and two rows give
// three entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DigitalInputs, each_row_has_the_inputs_of_the_last_status_byte_of_its_sweep_without_a_port_access_more) {
  struct Case {
    const char* format;
    std::vector<std::string> expected;  // the lines without their time
  };
  const Case cases[] = {
      {"csv", {"time,ch0_volts,ch1_volts,din1,din2,din3", ",1.25,1.25,1,0,1", ",1.25,1.25,0,1,0"}},
      {"jsonl",
       {R"({"ch0_volts":1.25,"ch1_volts":1.25,"din1":1,"din2":0,"din3":1})",
        R"({"ch0_volts":1.25,"ch1_volts":1.25,"din1":0,"din2":1,"din3":0})"}},
  };
  for (const Case& c : cases) {
    // Names the format in a failure, as both cases run through the same checks.
    SCOPED_TRACE(c.format);
    DigitalRecording recording;
    // 500 counts times the slope of 0.0025 are the 1.25 volts expected in both channels.
    recording.pc.signals.set(0, 0, 500);
    recording.pc.signals.set(0, 1, 500);
    recording.pc.signals.set_digital(0, 5);  // inputs 1 and 3 HIGH
    // Input 2 alone HIGH from the middle of the second sweep (1 s ticks): the
    // row holds the state of its last status byte.
    recording.pc.signals.set_digital(1'000'000 + 1, 2);
    ASSERT_EQ(recording.run({"voltdio", "--channels", "0,1", "--count", "2", "--digital-inputs", "--format",
                             c.format, "--output", "rows.txt"}),
              0)
        << recording.errors;
    std::vector<std::string> lines = lines_of(recording.rows());
    for (std::string& line : lines) {
      // The time is cut out.
      if (line.starts_with("time")) continue;
      // Made a std::string so that the texts are compared and not two pointers.
      if (c.format == std::string("csv")) {
        // The cut keeps the comma after the time, which is why the expected rows begin with one.
        line = line.substr(line.find(','));
      } else {
        // ordered_json keeps the keys as they stand in the file. Plain json would sort them, here
        // into the very order expected, and so hide a wrong one.
        auto row = nlohmann::ordered_json::parse(line);
        row.erase("time");
        line = row.dump();
      }
    }
    EXPECT_EQ(lines, c.expected);

    // The same recording without the columns makes the same port accesses.
    DigitalRecording plain;
    plain.pc.signals.set(0, 0, 500);
    plain.pc.signals.set(0, 1, 500);
    ASSERT_EQ(plain.run({"voltdio", "--channels", "0,1", "--count", "2", "--output", "rows.txt"}), 0);
    // Only the number of accesses is compared. The plain run writes CSV in both cases, so the
    // format must not change the number either.
    EXPECT_EQ(plain.pc.port_lines().size(), recording.pc.port_lines().size());
  }
}

// Compares the complete list of control bytes, so a selection without the output bits, or one byte
// too many at the end, fails as well.
TEST(DigitalOutputs, the_bits_go_with_every_channel_selection_from_the_start_to_the_state_at_exit) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> expected;  // the control bytes of two sweeps over channels 2 and 5, then at the end
    std::string log;
  };
  // The low digit is the channel. In the high digit a set bit means LOW: 0x20 is output 1 and 0x10
  // output 2. Channel 2 with both LOW is 0x32, and with output 1 HIGH it is 0x12. Each reading
  // sends its byte twice, so two sweeps over two channels give eight. In the last case 0x25 is
  // channel 5 with output 1 set LOW and output 2 left HIGH.
  const Case cases[] = {
      // As the programs start: both LOW; nothing more at the end.
      {{"voltdio"}, {0x32, 0x32, 0x35, 0x35, 0x32, 0x32, 0x35, 0x35}, ""},
      {{"voltdio", "--outputs", "1=high"},
       {0x12, 0x12, 0x15, 0x15, 0x12, 0x12, 0x15, 0x15},
       "adc8log: digital output 1 HIGH (--outputs)\n"},
      // The safe state sent once more with the channel last selected.
      {{"voltdio", "--outputs", "2=high,1=high", "--outputs-at-exit", "1=low"},
       {0x02, 0x02, 0x05, 0x05, 0x02, 0x02, 0x05, 0x05, 0x25},
       "adc8log: digital output 1 HIGH (--outputs)\nadc8log: digital output 2 HIGH (--outputs)\n"
       "adc8log: digital output 1 LOW (--outputs-at-exit)\n"},
  };
  for (const Case& c : cases) {
    DigitalRecording recording;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--channels", "2,5", "--count", "2", "--output", "rows.txt"});
    ASSERT_EQ(recording.run(args), 0) << recording.errors;
    EXPECT_EQ(recording.control_bytes(), c.expected);
    EXPECT_EQ(recording.errors, c.log);
  }
  // A failed write ends the recording: the safe state still goes out.
  DigitalRecording failing;
  // Makes writing the file fail as on a full disk, so the run ends with status 1 instead of
  // reaching its count.
  failing.pc.file_calls.fail(testing::FileCall::write, ENOSPC, 1);
  EXPECT_EQ(failing.run({"voltdio", "--channels", "2", "--count", "5", "--outputs-at-exit", "2=high", "--output",
                         "rows.txt"}),
            1);
  // 0x22 is channel 2 with 0x20 still set for output 1, which stays LOW, and 0x10 cleared for
  // output 2, now HIGH.
  EXPECT_EQ(failing.control_bytes().back(), 0x22) << failing.errors;
  // rtdtemp: its byte, then ten words, each with the bits.
  DigitalRecording rtd;
  ASSERT_EQ(rtd.run({"rtdtemp", "--channels", "3", "--count", "1", "--outputs", "2=high", "--output", "rows.txt"}),
            0);
  // One byte and ten words make eleven entries, as control_bytes takes the low byte of each word.
  // 0x23 is channel 3 with output 2 HIGH and output 1 LOW.
  EXPECT_EQ(rtd.control_bytes(), std::vector<int>(11, 0x23));
}

// All three objects share one log, so the single line found at the end also shows that the refused
// and unchanged commands left nothing in it.
TEST(DigitalOutputs, a_network_command_needs_control_and_a_program_that_drives_them_and_is_logged_when_sent) {
  std::FILE* log = std::tmpfile();
  // The first flag says that the program drives the outputs, the second that network commands are
  // allowed. Here only the second is missing, and in `fixed` only the first.
  DigitalOutputs refusing(true, false, log);
  EXPECT_EQ(refusing.command(1, true, "mqtt"), OutputCommand::not_allowed);
  DigitalOutputs fixed(false, true, log);
  EXPECT_EQ(fixed.command(1, false, "mqtt"), OutputCommand::not_driven);
  EXPECT_EQ(fixed.bits(), 0);  // both HIGH, as tcmeter, voltmtr and mvmeter send them
  DigitalOutputs outputs(true, true, log);
  EXPECT_EQ(outputs.bits(), 0x30);
  EXPECT_EQ(outputs.command(3, true, "mqtt"), OutputCommand::no_such_output);
  // Output 2 is LOW from the start, so asking for LOW changes nothing.
  EXPECT_EQ(outputs.command(2, false, "mqtt"), OutputCommand::unchanged);
  // The command changes the state at once, but the log line waits until bits_for_card hands the
  // bits out. The text given as source ends up in the brackets of that line.
  EXPECT_EQ(outputs.command(2, true, "modbus 192.0.2.7"), OutputCommand::switched);
  EXPECT_TRUE(outputs.high(2));
  EXPECT_EQ(text_of(log), "");  // told when it goes to the card
  EXPECT_EQ(outputs.bits_for_card(), 0x20);
  // The second call returns the same bits and must not log the change again; the exact comparison
  // below would show a second line.
  EXPECT_EQ(outputs.bits_for_card(), 0x20);
  EXPECT_EQ(text_of(log), "adc8log: digital output 2 HIGH (modbus 192.0.2.7)\n");
  std::fclose(log);
}

TEST(DigitalOutputs, only_rtdtemp_and_voltdio_take_output_options) {
  // Each of the three programs is tried with each of the three options. The option values are
  // valid in themselves, so the error must come from the choice of program.
  for (const char* program : {"tcmeter", "voltmtr", "mvmeter"})
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--outputs", "1=high"}, {"--outputs-at-exit=2=low"}, {"--control"}}) {
      std::vector<std::string> args = {program};
      args.insert(args.end(), option.begin(), option.end());
      EXPECT_EQ(parse_options(args).error,
                std::string("adc8log: --outputs, --outputs-at-exit and --control are for rtdtemp and voltdio: ") +
                    program + " sends the output bits as 0 with every reading, so its outputs cannot be set");
    }
  // In order: an unknown state, an output that does not exist, an output named twice, a missing
  // state, an empty list and a trailing comma.
  for (const char* bad : {"1=on", "3=high", "1=high,1=low", "1=", "", "1=high,"})
    EXPECT_NE(parse_options({"voltdio", "--outputs", bad}).error, "") << bad;
  const ParsedOptions good = parse_options({"voltdio", "--outputs", "2=0,1=high", "--control"});
  ASSERT_EQ(good.error, "");
  // Index 0 is output 1, whatever the order on the command line: "2=0,1=high" gives HIGH for
  // output 1 and LOW for output 2, with 0 accepted for low.
  EXPECT_EQ(good.options.outputs, (OutputStates{true, false}));
  EXPECT_TRUE(good.options.control);
}

TEST(ModbusOptions, take_an_address_with_the_default_port_and_ranges_of_peers_defaulting_to_the_loopback) {
  const Options plain = parse_options({"voltmtr", "--modbus", ":1502"}).options;
  EXPECT_EQ(plain.modbus, (NetworkAddress{"127.0.0.1", 1502}));
  EXPECT_EQ(plain.modbus_allow, loopback_ranges());
  // Covers the other halves of the defaults: an address without a port gets 1502, and the brackets
  // around an IPv6 address are not part of it.
  const ParsedOptions six = parse_options({"voltmtr", "--modbus=[::]", "--modbus-allow", "10.1.0.0/16,fd00::/8",
                                           "--modbus-unit", "7"});
  ASSERT_EQ(six.error, "");
  EXPECT_EQ(six.options.modbus, (NetworkAddress{"::", 1502}));
  EXPECT_EQ(six.options.modbus_unit, 7);
  // Refused are port 0, an IPv4 prefix longer than 32 bits, a trailing comma, a unit above 255,
  // and the allow and unit options without --modbus. Each list needs at least two entries, since
  // the failure message prints bad[1].
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--modbus", "1.2.3.4:0"}, {"--modbus", ":1502", "--modbus-allow", "10.0.0.0/33"},
        {"--modbus", ":1502", "--modbus-allow", "10.0.0.1,"}, {"--modbus", ":1502", "--modbus-unit", "256"},
        {"--modbus-allow", "::1"}, {"--modbus-unit", "1"}}) {
    std::vector<std::string> args = {"voltmtr"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_NE(parse_options(args).error, "") << bad[0] << " " << bad[1];
  }

  // Who may write: an IPv4 peer on an IPv6 socket counts as its IPv4 address.
  const auto ranges = *parse_address_ranges("192.168.10.0/23,::1");
  // Builds the address as an IPv6 socket would report it; IPv4 peers are given in their mapped
  // "::ffff:" form.
  auto peer = [](const char* text) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text, &address.sin6_addr), 1) << text;
    return address;
  };
  // A 23-bit prefix leaves the lowest bit of the third byte free, so 10 and 11 match there and 12
  // does not. The IPv4 loopback is refused because "::1" in the list does not stand for it.
  const std::pair<const char*, bool> peers[] = {{"::ffff:192.168.11.200", true}, {"::ffff:192.168.12.1", false},
                                                {"::1", true}, {"::2", false}, {"::ffff:127.0.0.1", false}};
  for (const auto& [text, allowed] : peers) {
    const sockaddr_in6 address = peer(text);
    EXPECT_EQ(allowed_peer(ranges, reinterpret_cast<const sockaddr*>(&address)), allowed) << text;
  }
}

TEST(ModbusOutput, closes_a_client_silent_for_the_idle_time_and_serves_the_others_meanwhile) {
  ModbusSettings settings;
  settings.listen = {"127.0.0.1", 0};
  // Port 0 is no --modbus value; here the kernel picks a free one.
  settings.idle_timeout = std::chrono::milliseconds(200);
  // This socket only finds a free port: it is bound to port 0, asked for the number it got, and
  // closed before the server listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Writes the chosen port back into `address`, which the clients below use to connect.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  // The socket address holds the port in network byte order, the settings in the host's.
  settings.listen.port = ntohs(address.sin_port);
  ModbusOutput server(settings, RecordedQuantity{"voltmtr", "volts"});
  auto connected = [&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Bounds each recv to two seconds, so a server that never answers or closes fails the test
    // instead of hanging it.
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  };
  const int silent = connected();
  const int talking = connected();
  const auto started = std::chrono::steady_clock::now();
  const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, 24, 0, 2};
  // Three rounds with pauses of 100 ms take at least 300 ms, longer than the idle time of 200 ms,
  // while the talking client is never silent that long between two requests.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(send(talking, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
    std::uint8_t answer[64];
    EXPECT_EQ(recv(talking, answer, sizeof answer, 0), 13);
    usleep(100'000);
  }
  std::uint8_t byte;
  // recv returns 0 when the other side has closed the connection; running into the two seconds
  // would give -1.
  EXPECT_EQ(recv(silent, &byte, 1, 0), 0);  // closed, not timed out
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // The one that kept talking is still served.
  ASSERT_EQ(send(talking, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
  std::uint8_t answer[64];
  EXPECT_EQ(recv(talking, answer, sizeof answer, 0), 13);
  close(silent);
  close(talking);
}

// The sweep is filled in by hand, so only the two texts are tested and neither a card nor a
// network is needed.
TEST(DigitalStates, the_metrics_and_the_readings_message_carry_them) {
  Sweep sweep;
  sweep.channels = {ChannelReading{0, 1.5f, 600.0f, {}}};
  // Bit 0 is input 1, so 0b110 means input 1 LOW and inputs 2 and 3 HIGH.
  sweep.digital_inputs = 0b110;
  sweep.digital_outputs = {true, false};
  const RecordedQuantity quantity{"voltdio", "volts"};
  const std::string metrics = metrics_text(quantity, {sweep});
  for (const char* line : {"adc8_digital_input{input=\"1\",program=\"voltdio\"} 0",
                           "adc8_digital_input{input=\"3\",program=\"voltdio\"} 1",
                           "adc8_digital_output{output=\"1\",program=\"voltdio\"} 1",
                           "adc8_digital_output{output=\"2\",program=\"voltdio\"} 0"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "\n" << metrics;
  // The message is searched for all three inputs as one piece, so their order and the lack of
  // spaces count too.
  EXPECT_NE(readings_message(quantity, sweep).find(R"("digital_inputs":{"1":0,"2":1,"3":1})"), std::string::npos)
      << readings_message(quantity, sweep);
}

}  // namespace
}  // namespace adc8::recorder
