/*
 * Turns the recorder's arguments into an Options value or a one-line error. parse_options draws
 * items from a LongOptionScanner and hands each option that has a value to apply, which checks it
 * with the small parsers above it and stores it or returns the error text. Rules that involve
 * several options wait until the whole line is read, since a program name or a companion option
 * may come last. Defaults that depend on other options are filled in after those checks. The first
 * error ends the parse, and no later one is reported.
 */
#include "tools/adc8log/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "platform/command_line.h"
#include "platform/program_usage.h"
#include "tools/adc8log/file_output.h"
#include "tools/adc8log/mqtt_output.h"

namespace adc8::recorder {

namespace {

// Longer intervals and durations than this are surely a typing error, and
// keep every tick's time within the clock's range.
constexpr std::chrono::microseconds longest_duration = std::chrono::hours(24 * 366 * 10);

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The text with every byte that is no printable ASCII as \xNN, for a
// one-line message.
std::string printable(std::string_view text) {
  // A line feed, for example, comes out as the four characters \x0a, so the message stays on one
  // line. A backslash is printable and passes unchanged.
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and print as ffffffc3; as
    // unsigned char it gives two digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Backslash, x, two digits and the terminator take five bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    }
  }
  return shown;
}

// Digits only: none for an empty text, a sign, a value beyond 64 bits, or anything left after the
// number. For "12x" from_chars succeeds but stops at the x, so at != end refuses it.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // The empty test has to come first, as text[0] needs a character to read.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// "500ms", "1s", "2m", "1h", "1.5s"; a bare "0" is zero.
std::optional<std::chrono::microseconds> parse_duration(std::string_view text) {
  // Only the bare zero goes without a unit; any other text without one falls through the loop and
  // is refused. "0s" also gives zero, by way of the loop.
  if (text == "0") return std::chrono::microseconds(0);
  struct Unit {
    std::string_view suffix;
    std::uint64_t microseconds;
  };
  // "ms" has to stand before "s": "500ms" ends with both, and taken as seconds it would leave
  // "500m", which is no number.
  static constexpr Unit units[] = {{"ms", 1'000}, {"s", 1'000'000}, {"m", 60'000'000}, {"h", 3'600'000'000}};
  for (const Unit& unit : units) {
    // The size test skips a suffix with no number before it, so "h" alone matches nothing.
    if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) continue;
    std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    const std::size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    // Digits are needed on both sides of a point: ".5s" and "1.s" are refused.
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // Six digits are as fine as the millionths below can hold. A second point, as in "1.2.3s",
    // lands in the fraction and fails the digit test. After this check whole_number cannot fail on
    // a fraction that is not empty, which the dereference below relies on.
    if (fraction.size() > 6 || !std::all_of(fraction.begin(), fraction.end(), is_digit)) return std::nullopt;
    const std::optional<std::uint64_t> units_count = whole_number(whole);
    if (!units_count) return std::nullopt;
    std::uint64_t fraction_value = fraction.empty() ? 0 : *whole_number(fraction);
    // Scales the fraction to millionths of the unit: "5" becomes 500000 and "05" becomes 50000.
    for (std::size_t digits = fraction.size(); digits < 6; ++digits) fraction_value *= 10;
    const auto limit = static_cast<std::uint64_t>(longest_duration.count());
    // Dividing the limit instead of multiplying the count keeps the product below from
    // overflowing. The limit is 87840 hours, so "87841h" stops here, while "87840.5h" passes and
    // is caught by the second check.
    if (*units_count > limit / unit.microseconds) return std::nullopt;
    // "1.5s" gives 1 * 1000000 + 500000 * 1000000 / 1000000 = 1500000. The division drops parts of
    // a microsecond, so "0.0001ms" comes out as 0.
    const std::uint64_t us = *units_count * unit.microseconds + fraction_value * unit.microseconds / 1'000'000;
    if (us > limit) return std::nullopt;
    return std::chrono::microseconds(static_cast<std::int64_t>(us));
  }
  return std::nullopt;
}

}  // namespace

// Cuts the text at its commas and keeps the order given: "5,0-2" yields 5, 0, 1, 2. A list that is
// returned has at least one channel, because an empty text is an empty item and is refused. The
// page's ?channels= argument is parsed here too, so a change of syntax reaches both.
std::optional<std::vector<int>> parse_channel_list(std::string_view text) {
  std::vector<int> channels;
  while (true) {
    const std::size_t comma = text.find(',');
    // With no comma left, substr gets npos as its length and takes the rest.
    std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const std::optional<std::uint64_t> first = whole_number(item.substr(0, dash));
    const std::optional<std::uint64_t> last =
        dash == std::string_view::npos ? first : whole_number(item.substr(dash + 1));
    // An open range such as "3-" or "-3" fails because one side is empty, and "5-3" because it
    // runs backwards. The bound of 7 is checked before the numbers are narrowed to int.
    if (!first || !last || *first > 7 || *last > 7 || *last < *first) return std::nullopt;
    for (auto c = static_cast<int>(*first); c <= static_cast<int>(*last); ++c) {
      // Finds repeats across items as well: "0-3,2" is refused at the 2.
      if (std::find(channels.begin(), channels.end(), c) != channels.end()) return std::nullopt;
      channels.push_back(c);
    }
    if (comma == std::string_view::npos) return channels;
    // After a trailing comma this leaves an empty text, which the next round refuses.
    text = text.substr(comma + 1);
  }
}

namespace {

// A name added to with_value needs a branch in apply, and a new flag needs a line in
// parse_options. Neither place reports a name it does not handle, so the option would be accepted
// without effect.
const LongOptions long_options = {
    .flags = {"help", "version", "quiet", "thermovoltages", "digital-inputs", "control"},
    .with_value = {"channels", "interval", "count", "duration", "output", "format", "compensation", "listen", "mqtt",
                   "topic", "mqtt-user", "mqtt-password-file", "mqtt-cafile", "web-config", "history", "outputs",
                   "outputs-at-exit", "modbus", "modbus-allow", "modbus-unit"},
    .refused = {{"mqtt-password",
                 "the broker's password is read from --mqtt-password-file, never given on the command line"}},
};

// Applies `--name value`; the error without "adc8log: ", or "".
std::string apply(std::string_view name, const std::string& value, Options& options) {
  // Each branch assigns its field, so a second call with the same name replaces the first value.
  // After an error the Options may be partly changed: listen, mqtt and modbus are overwritten
  // before their result is checked.
  const std::string option = "--" + std::string(name);
  if (name == "channels") {
    std::optional<std::vector<int>> channels = parse_channel_list(value);
    if (!channels) return option + " takes channels 0-7 each once, as in 0,3-5, not " + quoted(value);
    options.channels = std::move(*channels);
  } else if (name == "interval") {
    std::optional<std::chrono::microseconds> interval = parse_duration(value);
    if (!interval) return option + " takes a duration such as 500ms, 1s or 2m, or 0, not " + quoted(value);
    options.interval = *interval;
  } else if (name == "duration") {
    std::optional<std::chrono::microseconds> duration = parse_duration(value);
    // The zero test also catches values that parse_duration rounds down to nothing, such as
    // "0.0001ms".
    if (!duration || duration->count() == 0)
      return option + " takes a duration above 0 such as 90s, 10m or 8h, not " + quoted(value);
    options.duration = *duration;
  } else if (name == "history") {
    std::optional<std::chrono::microseconds> history = parse_duration(value);
    // The count is in microseconds, so 1000 is the 1ms of the message; "0.5ms" gives 500 and is
    // refused.
    if (!history || history->count() < 1000)
      return option + " takes a duration of 1ms or more such as 10m, 1h or 24h, not " + quoted(value);
    options.history = *history;
  } else if (name == "count") {
    std::optional<std::uint64_t> count = whole_number(value);
    if (!count || *count == 0) return option + " takes a number of rows, 1 or more, not " + quoted(value);
    options.count = *count;
  } else if (name == "output") {
    if (value.empty()) return option + " takes a file name, or - for standard output";
    // Tries the pattern on a fixed time, the clock's epoch, so that one which yields no name ends
    // the parse instead of showing up during the recording.
    if (is_name_pattern(value) && name_at(value, std::chrono::system_clock::time_point()).empty())
      return option + " takes a pattern that makes a file name, as in rows-%Y-%m-%d.csv, not " + quoted(value);
    options.output = value;
  } else if (name == "format") {
    if (value == "csv") options.format = Format::csv;
    else if (value == "jsonl") options.format = Format::jsonl;
    else return option + " takes csv or jsonl, not " + quoted(value);
  } else if (name == "compensation") {
    if (value == "on") options.compensation = true;
    else if (value == "off") options.compensation = false;
    else return option + " takes on or off, not " + quoted(value);
  } else if (name == "listen") {
    // ":PORT": every address of the machine, IPv4 and IPv6 alike.
    options.listen = parse_network_address(value, "*");
    if (!options.listen)
      return option + " takes ADDRESS:PORT, as in :9100, 127.0.0.1:9100 or [::1]:9100, not " + quoted(value);
    // The "*" passed above as the default host becomes the empty host, which is how Options writes
    // "every address".
    if (options.listen->host == "*") options.listen->host.clear();
  } else if (name == "web-config") {
    if (value.empty()) return option + " takes a file name";
    try {
      // The file is read here, during the parse, so an error in it is reported like a wrong
      // option. The file name is stored only after a successful load.
      options.web_config = load_web_config(value);
    } catch (const WebConfigError& failure) {
      return option + " " + value + ": " + failure.what();
    }
    options.web_config_file = value;
  } else if (name == "mqtt") {
    // Port 0 until the end of the line tells whether TLS makes it 8883.
    options.mqtt = parse_network_address(value, "", 0);
    // If the parse with port 0 gives nothing, a second one with a usable default port decides
    // whether the value is good. Its port goes back to 0, so that parse_options still makes the
    // choice between 1883 and 8883.
    if (!options.mqtt && (options.mqtt = parse_network_address(value, "", 1883))) options.mqtt->port = 0;
    if (!options.mqtt) return option + " takes HOST or HOST:PORT, not " + quoted(value);
  } else if (name == "topic") {
    // The value goes through printable before it is quoted, since a refused topic may hold control
    // characters or broken UTF-8 that would spoil a one-line message.
    if (std::string problem = topic_prefix_problem(value); !problem.empty())
      return option + " takes a topic in UTF-8 without + or #, $ at its start or / at its end, not " +
             quoted(printable(value)) + ", which " + problem;
    options.topic = value;
  } else if (name == "mqtt-user") {
    if (value.empty()) return option + " takes a user name";
    options.mqtt_user = value;
  } else if (name == "mqtt-password-file") {
    if (value.empty()) return option + " takes a file name";
    options.mqtt_password_file = value;
  } else if (name == "mqtt-cafile") {
    if (value.empty()) return option + " takes a file name";
    options.mqtt_cafile = value;
  } else if (name == "outputs" || name == "outputs-at-exit") {
    // Both options share one syntax and differ only in the field that the conditional below
    // selects.
    std::optional<OutputStates> states = parse_output_states(value);
    if (!states) return option + " takes outputs 1 and 2 each once as high or low, as in 1=high,2=low, not " + quoted(value);
    (name == "outputs" ? options.outputs : options.outputs_at_exit) = *states;
  } else if (name == "modbus") {
    options.modbus = parse_network_address(value, "127.0.0.1", default_modbus_port);
    if (!options.modbus)
      return option + " takes ADDRESS[:PORT], as in :1502, 0.0.0.0:502 or [::1]:1502, not " + quoted(value);
  } else if (name == "modbus-allow") {
    std::optional<std::vector<AddressRange>> ranges = parse_address_ranges(value);
    if (!ranges) return option + " takes addresses or CIDR ranges, as in 192.168.10.0/24,::1, not " + quoted(value);
    options.modbus_allow = std::move(*ranges);
  } else if (name == "modbus-unit") {
    std::optional<std::uint64_t> unit = whole_number(value);
    // Unit 0 is a valid value. It stays distinct from "any unit" because the field is an optional
    // and not a number with a special value.
    if (!unit || *unit > 255) return option + " takes a unit id 0-255, not " + quoted(value);
    options.modbus_unit = static_cast<int>(*unit);
  }
  // The empty text means success to parse_options.
  return "";
}

}  // namespace

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. Its order is the order in the error messages.
const std::vector<std::string>& program_names() {
  static const std::vector<std::string> names = {"rtdtemp", "voltdio", "tcmeter", "voltmtr", "mvmeter"};
  return names;
}

// Works in three steps: read every item, check the options against each other, then fill in what
// was left open. A caller looks at error, help and version before using the options, as each of
// these can end the parse before the later steps have run.
ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options& options = result.options;
  // Returns the result with whatever options were read so far; a non-empty error marks them as
  // incomplete.
  auto fail = [&](const std::string& what) {
    result.error = "adc8log: " + what;
    return result;
  };
  // Remembers that an option was given, which its value cannot show: "--compensation on" equals
  // the default, yet it is refused for a program other than tcmeter.
  bool tcmeter_option = false;
  LongOptionScanner scanner(args, long_options);
  while (const std::optional<CommandLineItem> item = scanner.next()) {
    switch (item->kind) {
      case CommandLineItem::Kind::error: return fail(item->value);
      case CommandLineItem::Kind::flag:
        // Ends the parse at once, so "adc8log --help" needs no program and nothing after it is
        // read. An error earlier on the line has already been returned by then.
        if (item->name == "help" || item->name == "version") {
          result.help = item->name == "help";
          result.version = item->name == "version";
          return result;
        }
        if (item->name == "quiet") options.quiet = true;
        if (item->name == "thermovoltages") options.thermovoltages = tcmeter_option = true;
        if (item->name == "digital-inputs") options.digital_inputs = true;
        if (item->name == "control") options.control = true;
        break;
      case CommandLineItem::Kind::option:
        if (std::string error = apply(item->name, item->value, options); !error.empty()) return fail(error);
        tcmeter_option = tcmeter_option || item->name == "compensation";
        break;
      case CommandLineItem::Kind::argument:
        // An empty program means that none was seen yet; the second plain argument ends up here.
        if (!options.program.empty()) return fail("one program only, not also " + quoted(args[item->index]));
        options.program = args[item->index];
        break;
    }
  }
  std::string known;
  for (const std::string& p : program_names()) known += (known.empty() ? "" : ", ") + p;
  if (options.program.empty()) return fail("no program given (one of " + known + ")");
  const auto& names = program_names();
  if (std::find(names.begin(), names.end(), options.program) == names.end())
    return fail("unknown program " + quoted(options.program) + " (one of " + known + ")");
  // This can only be checked after the loop, because the program may follow its options:
  // "--thermovoltages tcmeter" is as good as the other order.
  if (tcmeter_option && options.program != "tcmeter")
    return fail("--compensation and --thermovoltages are tcmeter's, not " + options.program + "'s");
  // Empty means that --channels was not given, since parse_channel_list never returns an empty
  // list.
  if (options.channels.empty())
    for (int c = 0; c < 8; ++c) options.channels.push_back(c);
  // An empty text stands for "not given". For the user name and the two files that is exact,
  // because apply refuses an empty value for them.
  if (!options.mqtt && !(options.topic.empty() && options.mqtt_user.empty() && options.mqtt_password_file.empty() &&
                         options.mqtt_cafile.empty()))
    return fail("--topic, --mqtt-user, --mqtt-password-file and --mqtt-cafile go with --mqtt");
  if (!options.web_config_file.empty() && !options.listen) return fail("--web-config goes with --listen");
  if (!options.mqtt_password_file.empty() && options.mqtt_user.empty())
    return fail("--mqtt-password-file needs --mqtt-user");
  // Only outputs given a state count as asked for, so the default OutputStates pass with every
  // program.
  if ((has_state(options.outputs) || has_state(options.outputs_at_exit) || options.control) &&
      options.program != "rtdtemp" && options.program != "voltdio")
    return fail("--outputs, --outputs-at-exit and --control are for rtdtemp and voltdio: " + options.program +
                " sends the output bits as 0 with every reading, so its outputs cannot be set");
  // modbus_unit is tested for presence and not for its number, so "--modbus-unit 0" without
  // --modbus is refused too.
  if (!options.modbus && (!options.modbus_allow.empty() || options.modbus_unit))
    return fail("--modbus-allow and --modbus-unit go with --modbus");
  if (options.modbus && options.modbus_allow.empty()) options.modbus_allow = loopback_ranges();
  // Port 0 still stands for "none given". "--mqtt broker" ends at 1883, and with --mqtt-cafile
  // anywhere on the line at 8883.
  if (options.mqtt && options.mqtt->port == 0) options.mqtt->port = options.mqtt_cafile.empty() ? 1883 : 8883;
  return result;
}

// The addresses count by their presence alone; an empty host, as ":9100" leaves it, is still an
// output.
bool records_to_network(const Options& options) { return options.listen || options.mqtt || options.modbus; }

// "--listen :9100" alone gives false, and with "--output -" added it gives true, since "-" is a
// value like any file name.
bool wants_file_output(const Options& options) {
  return options.output.has_value() || !records_to_network(options);
}

// The defaults here are plain text, not taken from the code. A change to the initial values in
// Options, to default_modbus_port, to the broker ports or to program_names has to be repeated in
// this text.
std::string help_text() {
  return "Usage: adc8log PROGRAM [OPTIONS]\n"
         "Records the converter card's readings as PROGRAM (rtdtemp, voltdio, tcmeter,\n"
         "voltmtr, mvmeter) reads them, through PROGRAM's data file in the current\n"
         "directory, one row per sweep over the channels, until stopped.\n"
         "\n"
         "  --channels LIST        the channels, as in 0,3-5 (default all eight, 0-7)\n"
         "  --interval DURATION    time between sweeps: 500ms, 1s, 2m; 0 = as fast as the\n"
         "                         card converts (default 1s)\n"
         "  --count N              stop after N rows\n"
         "  --duration DURATION    stop after this long (90s, 10m, 8h)\n"
         "  --output FILE          append the rows to FILE (default, or -: standard\n"
         "                         output); a new or empty file gets the header first,\n"
         "                         one of other columns or format is refused; %Y, %m,\n"
         "                         %d, %H... in FILE start a file by the rows' local time\n"
         "  --format csv|jsonl     CSV with a header line (default), or JSON Lines\n"
         "  --compensation on|off  tcmeter: add the reference junction's temperature\n"
         "                         from input 8 (default on)\n"
         "  --thermovoltages       tcmeter: the thermovoltages in mV as further columns\n"
         "  --listen ADDRESS:PORT  serve /metrics for Prometheus there: 127.0.0.1:9100,\n"
         "                         [::1]:9100, a host name (all its addresses), or :9100\n"
         "                         for every address of the machine, IPv4 and IPv6\n"
         "  --web-config FILE      TLS and basic-auth logins for --listen, in the\n"
         "                         exporters' web-config YAML\n"
         "  --history DURATION     how far back the page's charts and /api/v1/history go\n"
         "                         (default 1h; thinned to at most 4000 points)\n"
         "  --mqtt HOST[:PORT]     publish every sweep to this MQTT broker (port 1883,\n"
         "                         8883 with --mqtt-cafile)\n"
         "  --topic PREFIX         the topics' prefix (default adc8/HOSTNAME)\n"
         "  --mqtt-user NAME       log in to the broker as NAME\n"
         "  --mqtt-password-file FILE\n"
         "                         the password, the first line of FILE\n"
         "  --mqtt-cafile FILE     TLS, the broker checked against these CA certificates\n"
         "  --digital-inputs       the three digital inputs as columns din1,din2,din3\n"
         "                         (1 = HIGH)\n"
         "  --outputs LIST         rtdtemp, voltdio: the outputs at the start, as in\n"
         "                         1=high,2=low (default both low, as the programs start)\n"
         "  --outputs-at-exit LIST the outputs' safe state at every end (default: left as\n"
         "                         they are)\n"
         "  --control              let MQTT, Modbus and the page switch the outputs\n"
         "  --modbus ADDRESS[:PORT]  serve Modbus TCP there (port 1502; address default\n"
         "                         127.0.0.1; [::] or 0.0.0.0 for every interface)\n"
         "  --modbus-allow LIST    who may write the coils, as in 192.168.10.0/24,::1\n"
         "                         (default the loopback only)\n"
         "  --modbus-unit N        answer unit id N only (default any)\n"
         "  --quiet                no status line on the terminal\n"
         "  -h, --help             this text\n"
         "  --version              the version of adc8log\n"
         "\n"
         "With --listen, --mqtt or --modbus and without --output, no rows are written\n"
         "(--output - writes them to standard output as well).\n"
         "SIGTERM, SIGINT (Ctrl-C) and SIGHUP end the recording after the current row.\n"
         "Options take their value as '--opt VALUE' or '--opt=VALUE'.\n";
}

// The namespace has to be spelled out: inside adc8::recorder the bare name finds this function,
// which takes no argument, and hides the outer one.
std::string version_text() { return adc8::version_text("adc8log"); }

}  // namespace adc8::recorder
