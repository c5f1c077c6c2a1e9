// adc8log's command line: what each option takes, and the one-line refusals
// with status 2.
#include "tools/adc8log/options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/adc8log/recorder.h"

namespace adc8::recorder {
namespace {

using std::chrono::microseconds;

TEST(Options, take_their_values_in_either_form_and_keep_the_channels_in_the_order_given) {
  // The options stand on both sides of the program name, and values come joined by = as well as in
  // the next argument. A range is opened in place and nothing is sorted: 5,0-2 becomes 5, 0, 1, 2.
  const ParsedOptions parsed =
      parse_options({"--channels=5,0-2", "tcmeter", "--interval", "1.5s", "--count", "10", "--duration=2m",
                     "--output", "run.csv", "--format=jsonl", "--compensation", "off", "--thermovoltages", "--quiet"});
  // An assertion that ends the test, since the options of a refused line say nothing worth
  // comparing.
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.program, "tcmeter");
  EXPECT_EQ(o.channels, (std::vector<int>{5, 0, 1, 2}));
  EXPECT_EQ(o.interval, microseconds(1'500'000));
  EXPECT_EQ(o.count, 10u);
  EXPECT_EQ(o.duration, microseconds(120'000'000));
  EXPECT_EQ(o.output, "run.csv");
  EXPECT_EQ(o.format, Format::jsonl);
  EXPECT_FALSE(o.compensation);
  EXPECT_TRUE(o.thermovoltages && o.quiet);

  // Only the program is named, so every other field shows its default: all eight channels, one row
  // a second, CSV, and no end by count or duration.
  const Options defaults = parse_options({"rtdtemp"}).options;
  EXPECT_EQ(defaults.channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(defaults.interval, microseconds(1'000'000));
  EXPECT_FALSE(defaults.count || defaults.duration || defaults.output);
  EXPECT_EQ(defaults.format, Format::csv);
  EXPECT_TRUE(defaults.compensation);
  EXPECT_EQ(defaults.history, std::chrono::hours(1));
  EXPECT_EQ(parse_options({"voltmtr", "--history", "24h"}).options.history, std::chrono::hours(24));
  // A bare 0 is the one interval without a unit; a bare 1 is refused in the cases of the next
  // test.
  EXPECT_EQ(parse_options({"voltmtr", "--interval", "0"}).options.interval, microseconds(0));
  EXPECT_EQ(parse_options({"voltmtr", "--interval", "500ms"}).options.interval, microseconds(500'000));
  EXPECT_TRUE(parse_options({"voltmtr", "-h"}).help);
  // --version goes without a program name, which is otherwise an error.
  EXPECT_TRUE(parse_options({"--version"}).version);
}

TEST(Options, a_bad_line_is_one_line_naming_the_option_and_what_it_takes_with_status_2) {
  // Each case pairs the arguments with the whole message, without its line end. Values that share
  // a message are bad in different ways: channel 8 is out of range, 1,1 repeats a channel, 5-3
  // runs backwards and "1," ends in an empty item.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "adc8log: no program given (one of rtdtemp, voltdio, tcmeter, voltmtr, mvmeter)"},
      {{"ohmmeter"}, "adc8log: unknown program 'ohmmeter' (one of rtdtemp, voltdio, tcmeter, voltmtr, mvmeter)"},
      {{"rtdtemp", "voltdio"}, "adc8log: one program only, not also 'voltdio'"},
      {{"rtdtemp", "--colour"}, "adc8log: unknown option '--colour' (see --help)"},
      {{"rtdtemp", "-c"}, "adc8log: unknown option '-c' (see --help)"},
      {{"rtdtemp", "--count"}, "adc8log: --count needs a value"},
      {{"rtdtemp", "--quiet=yes"}, "adc8log: --quiet takes no value"},
      {{"rtdtemp", "--channels", "8"}, "adc8log: --channels takes channels 0-7 each once, as in 0,3-5, not '8'"},
      {{"rtdtemp", "--channels", "1,1"}, "adc8log: --channels takes channels 0-7 each once, as in 0,3-5, not '1,1'"},
      {{"rtdtemp", "--channels", "5-3"}, "adc8log: --channels takes channels 0-7 each once, as in 0,3-5, not '5-3'"},
      {{"rtdtemp", "--channels", "1,"}, "adc8log: --channels takes channels 0-7 each once, as in 0,3-5, not '1,'"},
      {{"rtdtemp", "--interval", "1"},
       "adc8log: --interval takes a duration such as 500ms, 1s or 2m, or 0, not '1'"},
      {{"rtdtemp", "--interval", "-1s"},
       "adc8log: --interval takes a duration such as 500ms, 1s or 2m, or 0, not '-1s'"},
      {{"rtdtemp", "--interval", "99999999999h"},
       "adc8log: --interval takes a duration such as 500ms, 1s or 2m, or 0, not '99999999999h'"},
      {{"rtdtemp", "--duration", "0"}, "adc8log: --duration takes a duration above 0 such as 90s, 10m or 8h, not '0'"},
      {{"rtdtemp", "--history", "0"},
       "adc8log: --history takes a duration of 1ms or more such as 10m, 1h or 24h, not '0'"},
      {{"rtdtemp", "--count", "0"}, "adc8log: --count takes a number of rows, 1 or more, not '0'"},
      {{"rtdtemp", "--count", "1e3"}, "adc8log: --count takes a number of rows, 1 or more, not '1e3'"},
      {{"rtdtemp", "--output="}, "adc8log: --output takes a file name, or - for standard output"},
      {{"rtdtemp", "--format", "xml"}, "adc8log: --format takes csv or jsonl, not 'xml'"},
      {{"tcmeter", "--compensation", "yes"}, "adc8log: --compensation takes on or off, not 'yes'"},
      {{"voltmtr", "--thermovoltages"}, "adc8log: --compensation and --thermovoltages are tcmeter's, not voltmtr's"},
  };
  for (const auto& [args, message] : cases) {
    // The same arguments are tried twice: here for the text the parser returns, then through the
    // whole command line for what reaches the error stream and for the status.
    EXPECT_EQ(parse_options(args).error, message);
    std::FILE* err = std::tmpfile();
    bool card_asked = false;
    // The callback stands in for the recording on the card. It returns 0, so a status of 2 can
    // only come from the refusal, and the flag shows whether a bad line got as far as the card.
    EXPECT_EQ(run_adc8log(args, [&](const RecordOnCard&) { return card_asked = true, 0; }, stdout, err), 2);
    EXPECT_FALSE(card_asked);
    std::rewind(err);
    // The buffer must hold the longest message with its line end. A longer one would be cut by
    // fgets at 299 characters, and the comparison below would fail.
    char line[300] = {};
    EXPECT_NE(std::fgets(line, sizeof line, err), nullptr);
    EXPECT_EQ(line, message + "\n");
    // The end of the stream right after the first line proves that neither usage text nor a second
    // message follows.
    EXPECT_EQ(std::fgetc(err), EOF);
    std::fclose(err);
  }
}

TEST(Options, the_help_fits_80_columns) {
  std::istringstream lines(help_text());
  // getline drops the line end, so the limit counts only what is printed. The size is in bytes,
  // which equals columns as long as the help is plain ASCII.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace adc8::recorder
