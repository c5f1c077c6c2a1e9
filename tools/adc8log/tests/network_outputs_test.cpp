// The network outputs' texts: the exposition a scrape gets, the readings
// message, the address forms, the password file and the options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/adc8log/metrics_output.h"
#include "tools/adc8log/mqtt_output.h"
#include "tools/adc8log/network_address.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/recorder.h"

namespace adc8::recorder {
namespace {

using std::chrono::system_clock;

// The wall time is 1,766,000,000.250 s after the epoch and the skipped ticks are 2, so the texts
// built from them can be compared word for word: 1766000000.25 in the metrics,
// 2025-12-17T19:33:20.250Z in the message. A test that passes several sweeps numbers them itself,
// as a run would.
Sweep sweep_of(std::vector<ChannelReading> channels, std::uint64_t number = 1) {
  Sweep sweep;
  sweep.time = system_clock::time_point(std::chrono::milliseconds(1'766'000'000'250));
  sweep.channels = std::move(channels);
  sweep.sweeps_so_far = number;
  sweep.skipped_ticks_so_far = 2;
  return sweep;
}

// Matches a whole line only: "... 1" must not be found inside "... 1234". The rfind from position
// 0 tests the very start of the text, where no newline comes before the line. A last line without
// its newline does not count.
bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST(MetricsText, gives_values_in_base_units_with_program_and_channel) {
  struct Case {
    RecordedQuantity quantity;
    float value;
    std::string line;
  };
  // 250 millivolts must come out as 0.25 volts, under the same metric name as voltmtr's. The 0.1f
  // case fails if the single is widened before it is printed, since that gives 0.10000000149...
  const Case cases[] = {
      {{"rtdtemp", "celsius"}, 21.5f, R"(adc8_temperature_celsius{channel="3",program="rtdtemp"} 21.5)"},
      {{"voltmtr", "volts"}, 0.1f, R"(adc8_voltage_volts{channel="3",program="voltmtr"} 0.1)"},
      {{"mvmeter", "millivolts"}, 250.0f, R"(adc8_voltage_volts{channel="3",program="mvmeter"} 0.25)"},
  };
  for (const auto& c : cases) {
    auto text = metrics_text(c.quantity, {sweep_of({{3, c.value, 1234.0f, {}}})});
    EXPECT_TRUE(has_line(text, c.line)) << text;
    EXPECT_TRUE(has_line(text, R"(adc8_reading_counts{channel="3",program=")" + c.quantity.program + R"("} 1234)"))
        << text;
    // The quantity's thermovoltages flag is false here, so the word may not occur at all, not even
    // in a HELP or TYPE line.
    EXPECT_EQ(text.find("thermovoltage"), std::string::npos) << text;
  }
}

// Channel 0 reads 20 degrees in the first sweep and fails in the second. Its old value must vanish
// from the text rather than stand there as if it were current.
TEST(MetricsText, leaves_a_failed_reading_out_and_counts_it) {
  RecordedQuantity quantity{"tcmeter", "celsius", true};
  auto good = sweep_of({{0, 20.0f, 100.0f, 1.5f}, {1, 30.0f, 200.0f, 2.0f}}, 1);
  auto failed = sweep_of({{0, {}, {}, {}}, {1, 31.0f, 201.0f, 2.5f}}, 2);
  auto text = metrics_text(quantity, {good, failed});
  // The searched text stops before the program label, so a line for channel 0 is found whatever
  // value it carries.
  EXPECT_EQ(text.find(R"(adc8_temperature_celsius{channel="0")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"(adc8_reading_counts{channel="0")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"(adc8_thermovoltage_volts{channel="0")"), std::string::npos) << text;
  EXPECT_TRUE(has_line(text, R"(adc8_temperature_celsius{channel="1",program="tcmeter"} 31)")) << text;
  EXPECT_TRUE(has_line(text, R"(adc8_thermovoltage_volts{channel="1",program="tcmeter"} 0.0025)")) << text;
  // Failures add up over the sweeps: channel 0 failed in one of two. Channel 1 never failed and is
  // still listed, with 0.
  EXPECT_TRUE(has_line(text, R"(adc8_reading_failures_total{channel="0",program="tcmeter"} 1)")) << text;
  EXPECT_TRUE(has_line(text, R"(adc8_reading_failures_total{channel="1",program="tcmeter"} 0)")) << text;
  EXPECT_TRUE(has_line(text, "adc8log_sweeps_total 2")) << text;
  // Both sweeps carry 2 skipped ticks. The total is 2 and not 4, because the field is already a
  // running total and must not be summed.
  EXPECT_TRUE(has_line(text, "adc8log_skipped_ticks_total 2")) << text;
  EXPECT_TRUE(has_line(text, "adc8log_last_sweep_timestamp_seconds 1766000000.25")) << text;
  EXPECT_TRUE(has_line(text, "# TYPE adc8_reading_failures_total counter")) << text;
  EXPECT_TRUE(has_line(text, "# TYPE adc8_temperature_celsius gauge")) << text;
}

TEST(MetricsText, before_the_first_sweep_shows_only_the_recorder_counters) {
  auto text = metrics_text({"voltdio", "volts"}, {});
  // The underscore matters: the recorder's own counters begin with "adc8log_", which this search
  // does not hit.
  EXPECT_EQ(text.find("adc8_"), std::string::npos) << text;
  EXPECT_EQ(text.find("adc8log_last_sweep_timestamp_seconds"), std::string::npos) << text;
  EXPECT_TRUE(has_line(text, "adc8log_sweeps_total 0")) << text;
}

TEST(ReadingsMessage, holds_time_program_unit_and_channels_with_null_for_failures) {
  // Both sides are parsed before they are compared, so the order of keys and the spacing of the
  // message are free.
  auto message = nlohmann::json::parse(
      readings_message({"mvmeter", "millivolts"}, sweep_of({{0, 12.5f, 3000.0f, {}}, {5, {}, {}, {}}})));
  EXPECT_EQ(message, nlohmann::json::parse(R"({"time": "2025-12-17T19:33:20.250Z", "program": "mvmeter",
      "unit": "millivolts", "channels": {"0": 12.5, "5": null}})"));
  auto with_thermovoltages = nlohmann::json::parse(
      readings_message({"tcmeter", "celsius", true}, sweep_of({{2, 100.0f, 2000.0f, 4.1f}})));
  // 4.1 is compared as a double, so the message has to carry the short text of the single; 4.1f
  // widened to double is a different number. A missing key would show up as null here and fail the
  // comparison.
  EXPECT_EQ(with_thermovoltages["thermovoltages_millivolts"], nlohmann::json::parse(R"({"2": 4.1})"));
}

TEST(NetworkAddress, takes_names_ipv4_bracketed_ipv6_and_defaults) {
  struct Case {
    std::string text;
    int default_port;
    std::optional<std::string> parsed;  // as to_string gives it; none: refused
  };
  // Ports 0 and 65536 lie just outside the range 1 to 65535. An IPv6 address needs its brackets,
  // since in "::1:9100" nothing tells the port from the address. "[::1]" without a port takes the
  // default of its case.
  const Case cases[] = {
      {":9100", 0, "127.0.0.1:9100"},
      {"9100", 0, std::nullopt},
      {"0.0.0.0:9100", 0, "0.0.0.0:9100"},
      {"[::1]:9100", 0, "[::1]:9100"},
      {"::1:9100", 0, std::nullopt},
      {"[::1]", 1883, "[::1]:1883"},
      {"broker.plant", 1883, "broker.plant:1883"},
      {"broker.plant:8883", 1883, "broker.plant:8883"},
      {"localhost:0", 0, std::nullopt},
      {"localhost:65536", 0, std::nullopt},
      {"localhost:12x", 0, std::nullopt},
      {"[::1", 0, std::nullopt},
      {"[]:80", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto address = parse_network_address(c.text, "127.0.0.1", c.default_port);
    EXPECT_EQ(address ? std::optional(to_string(*address)) : std::nullopt, c.parsed) << c.text;
  }
}

TEST(PasswordFile, gives_the_first_line_without_its_newline_and_names_the_file_on_errors) {
  // The process number in the name keeps test runs side by side from sharing the file.
  std::string path = testing::TempDir() + "adc8log_password_" + std::to_string(getpid());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read.
  std::ofstream(path) << "s3cret pass\nsecond line\n";
  EXPECT_EQ(read_password_file(path), "s3cret pass");
  std::ofstream(path) << "\n";
  EXPECT_THROW(read_password_file(path), MqttOutputError);
  std::remove(path.c_str());
  // Caught by hand because the text of the error is checked too, which EXPECT_THROW cannot do.
  try {
    read_password_file(path);
    FAIL() << "no error for a missing file";
  } catch (const MqttOutputError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": cannot read the password: No such file or directory");
  }
}

TEST(MqttQueue, keeps_the_newest_sweeps_while_the_broker_is_away_and_counts_the_dropped) {
  // A loopback port nobody listens on: every attempt is refused at once.
  int port;
  {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    close(probe);
  }
  std::mutex said_mutex;
  std::vector<std::string> said;
  MqttSettings settings{{"127.0.0.1", port}, "test", "", "", "", 5};
  MqttOutput output(settings, {"voltmtr", "volts"}, [&](const std::string& line) {
    std::lock_guard lock(said_mutex);
    said.push_back(line);
  });
  for (std::uint64_t n = 1; n <= 8; ++n) output.write(sweep_of({{0, 1.0f, 100.0f, {}}}, n));
  EXPECT_EQ(output.dropped_sweeps(), 3u);
  EXPECT_THAT(output.status(), testing::MatchesRegex("mqtt: (retry in [0-9]+ s|connecting), 5 queued, 3 dropped"));
  // The refusal is said from the network thread: wait for it (a loaded
  // machine may not have tried yet), at most a few seconds.
  for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
    {
      std::lock_guard lock(said_mutex);
      if (!said.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  output.finish();
  std::lock_guard lock(said_mutex);
  EXPECT_EQ(said, std::vector<std::string>{"adc8log: mqtt: cannot reach 127.0.0.1:" + std::to_string(port) +
                                           ": Connection refused; trying again"});
}

TEST(NetworkOptions, give_the_broker_its_port_and_the_file_only_when_asked) {
  const ParsedOptions parsed = parse_options({"rtdtemp", "--listen", ":9100", "--mqtt=broker.plant", "--topic",
                                              "plant/line1", "--mqtt-user", "line1", "--mqtt-password-file",
                                              "/etc/adc8log/pw", "--mqtt-cafile", "ca.pem"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.listen, (NetworkAddress{"", 9100}));  // every address
  EXPECT_EQ(o.mqtt, (NetworkAddress{"broker.plant", 8883}));  // TLS
  EXPECT_EQ(o.topic, "plant/line1");
  EXPECT_EQ(o.mqtt_user, "line1");
  EXPECT_EQ(o.mqtt_password_file, "/etc/adc8log/pw");
  EXPECT_EQ(o.mqtt_cafile, "ca.pem");
  EXPECT_FALSE(wants_file_output(o));
  EXPECT_EQ(parse_options({"rtdtemp", "--mqtt", "broker.plant"}).options.mqtt, (NetworkAddress{"broker.plant", 1883}));
  EXPECT_EQ(parse_options({"rtdtemp", "--mqtt", "[::1]:1884", "--mqtt-cafile", "ca.pem"}).options.mqtt,
            (NetworkAddress{"::1", 1884}));
  EXPECT_TRUE(wants_file_output(parse_options({"rtdtemp", "--listen", ":9100", "--output", "-"}).options));
  EXPECT_TRUE(wants_file_output(parse_options({"rtdtemp"}).options));
}

TEST(NetworkOptions, refuse_in_one_line_what_cannot_work) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"rtdtemp", "--listen", "9100"},
       R"(adc8log: --listen takes ADDRESS:PORT, as in :9100, 127.0.0.1:9100 or [::1]:9100, not '9100')"},
      {{"rtdtemp", "--mqtt", "broker:x"}, R"(adc8log: --mqtt takes HOST or HOST:PORT, not 'broker:x')"},
      {{"rtdtemp", "--mqtt", "b", "--topic", "adc8/#"},
       R"(adc8log: --topic takes a topic in UTF-8 without + or #, $ at its start or / at its end, not 'adc8/#', which holds a wildcard, + or #)"},
      {{"rtdtemp", "--mqtt", "b", "--topic", "bad\xff"},
       R"(adc8log: --topic takes a topic in UTF-8 without + or #, $ at its start or / at its end, not 'bad\xff', which is not valid UTF-8 (or holds a control character))"},
      {{"rtdtemp", "--mqtt", "b", "--topic", "$SYS/x"},
       R"(adc8log: --topic takes a topic in UTF-8 without + or #, $ at its start or / at its end, not '$SYS/x', which begins with $, which the broker keeps for itself)"},
      {{"rtdtemp", "--mqtt", "b", "--topic", "plant/"},
       R"(adc8log: --topic takes a topic in UTF-8 without + or #, $ at its start or / at its end, not 'plant/', which ends in /)"},
      {{"rtdtemp", "--topic", "plant"},
       "adc8log: --topic, --mqtt-user, --mqtt-password-file and --mqtt-cafile go with --mqtt"},
      {{"rtdtemp", "--mqtt", "b", "--mqtt-password-file", "pw"}, "adc8log: --mqtt-password-file needs --mqtt-user"},
      {{"rtdtemp", "--mqtt", "b", "--mqtt-user", "u", "--mqtt-password", "secret"},
       "adc8log: the broker's password is read from --mqtt-password-file, never given on the command line"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_options(c.args).error, c.error) << c.args.back();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_adc8log(c.args, [](const RecordOnCard&) { return 0; }, stdout, err), 2);
    std::fclose(err);
  }
}

TEST(MetricsText, shows_a_bus_without_the_card_in_a_gauge_of_its_own) {
  Sweep absent = sweep_of({{0, 275.65f, 4095.0f, {}}});
  absent.card_absent = true;
  EXPECT_TRUE(has_line(metrics_text({"rtdtemp", "celsius"}, {absent}), "adc8log_card_absent 1"));
  EXPECT_TRUE(has_line(metrics_text({"rtdtemp", "celsius"}, {sweep_of({{0, 20.0f, 1000.0f, {}}})}),
                       "adc8log_card_absent 0"));
}

TEST(NetworkOptions, read_the_web_configuration_and_refuse_a_broken_one_naming_the_key) {
  const std::string folder = testing::TempDir() + "adc8log_web_" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
  std::ofstream(folder + "/server.crt") << "certificate";
  std::ofstream(folder + "/server.key") << "key";
  std::ofstream(folder + "/good.yml") << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  std::ofstream(folder + "/broken.yml") << "tls_server_config:\n  cert_file: server.crt\n  keyfile: server.key\n";
  const ParsedOptions parsed = parse_options({"rtdtemp", "--listen", "[::1]:9100", "--web-config", folder + "/good.yml"});
  ASSERT_EQ(parsed.error, "");
  ASSERT_TRUE(parsed.options.web_config.tls);
  EXPECT_EQ(parsed.options.web_config.tls->certificate_pem, "certificate");
  EXPECT_EQ(parsed.options.web_config.tls->key_pem, "key");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"rtdtemp", "--listen", ":9100", "--web-config", folder + "/broken.yml"},
       "adc8log: --web-config " + folder + "/broken.yml: tls_server_config.keyfile: unknown key"},
      {{"rtdtemp", "--listen", ":9100", "--web-config", folder + "/none.yml"},
       "adc8log: --web-config " + folder + "/none.yml: No such file or directory"},
      {{"rtdtemp", "--web-config", folder + "/good.yml"}, "adc8log: --web-config goes with --listen"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(parse_options(args).error, error);
  ASSERT_EQ(system(("rm -r " + folder).c_str()), 0);
}

}  // namespace
}  // namespace adc8::recorder
