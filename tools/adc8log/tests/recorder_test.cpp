// The recorder on the simulated card and a virtual clock: the values of
// every program's calibration, the rows as a CSV reader and a JSON parser
// take them back, the ticks, the refusals, the end on a signal and a failed
// write.
#include "tools/adc8log/recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "console/number_text.h"
#include "mvmeter/mvmeter.h"
#include "platform/program_failure.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "tests/harness/virtual_pc.h"
#include "tools/adc8log/file_output.h"
#include "tools/adc8log/row_format.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::recorder {
namespace {

using std::chrono::system_clock;

// 2026-12-24 17:34:01 UTC, when the virtual clock stands at 0.
const system_clock::time_point wall_start = system_clock::from_time_t(1'798'133'641);

// The local time zone for a test: put back afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied into a string, because the pointer from getenv may no longer hold it
    // once setenv has changed the variable.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable; the destructor needs the same call after
    // putting the old value back.
    tzset();
  }
  ~TimeZone() {
    // A variable that was not set is removed again instead of being left empty, since an empty TZ
    // and a missing one do not mean the same to the C library.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A recording on a virtual PC: the data files and the output in its folder.
struct Recording {
  // Declared first, because the two pointers below are initialised from its members and members
  // are initialised in the order of declaration. A copy of a Recording would still point into the
  // PC of the first one.
  testing::VirtualPc pc;
  // A test that wants failing writes points this at its own calls before run(). Only the output
  // goes through it; the data files are read through pc.files.
  FileCalls* output_calls = &pc.file_calls;
  PortBus* ports = &pc.ports;
  std::function<bool()> stop = [] { return false; };
  std::string errors;
  // Holds for as long as the Recording lives, so the expected times can be written with a Z
  // whatever zone the machine is in.
  TimeZone zone{"UTC"};

  int run(std::vector<std::string> args) {
    const ParsedOptions parsed = parse_options(args);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // int does not allow.
    EXPECT_EQ(parsed.error, "");
    Options options = parsed.options;
    // A relative name is moved into the virtual PC's own folder, so that runs do not touch the
    // working directory and output() finds the file there.
    if (options.output) options.output = (pc.directory.path() / *options.output).string();
    std::FILE* err = std::tmpfile();
    // The wall time is derived from the virtual clock, so both advance together: 2 s of virtual
    // time after the start give 17:34:03. The stop is asked through a lambda that looks at the
    // member at each call, so a test may assign it any time before the run.
    Environment environment{
        .ports = *ports,
        .files = pc.files,
        .file_calls = *output_calls,
        .ticks = {pc.clock, [this] { return wall_start + std::chrono::microseconds(pc.clock.peek_us()); },
                  [this] { return stop(); }},
        .err = err,
    };
    const int status = record(options, environment);
    // The messages were written to this same stream, so it has to go back to its beginning before
    // it can be read.
    std::rewind(err);
    std::ostringstream text;
    for (int c; (c = std::fgetc(err)) != EOF;) text << static_cast<char>(c);
    std::fclose(err);
    errors = text.str();
    return status;
  }
  // Reads the file under its fixed name; a test that records to another name reads the directory
  // itself.
  std::string output() const { return pc.directory.read("rows.csv"); }
};

// A CSV reader: the lines, each split at its commas.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  // Quotes are not interpreted, so a comma inside a quoted field would split it. Times, numbers
  // and column names contain none.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    // An empty field is kept: "a,,b" gives "a", "" and "b". That matters because a missing reading
    // must not shift the columns after it.
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      fields.push_back(line.substr(from, comma - from));
    // What follows the last comma, or the whole line if it has none. A line ending in a comma
    // therefore gets an empty last field.
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  return rows;
}

// An empty field gives no value, which compares unequal to every number, so a missing reading
// cannot pass for a zero.
std::optional<float> single_of(const std::string& field) {
  if (field.empty()) return std::nullopt;
  float value = 0;
  // from_chars ignores the locale, and the end pointer must reach the end of the field: "21.5x"
  // would parse as 21.5 but fails the check.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
  return value;
}

// The inputs of the channels: a different count on each.
int count_of(int channel) { return 400 + 437 * channel; }
// Set on input 8, beyond the eight channels, where tcmeter's case reads its reference temperature.
// The test sets it for the other programs too, whose columns do not show it.
constexpr int junction_count = 580;  // 21.4 degrees

// One program's row in the table: calibrate and expected both run on the same virtual PC before
// the recorder does, so all three work from one stored file.
struct ProgramCase {
  const char* program;
  std::vector<std::string> options;
  std::vector<std::string> header;
  // Stores a calibration through the program's own save.
  std::function<void(Pc&)> calibrate;
  // The values the program itself gives at the count of every channel, from
  // a fresh program that loads the stored file; tcmeter's thermovoltages
  // after them.
  std::function<std::vector<float>(Pc&)> expected;
};

// The expected values are computed by the programs' own code from their own files, so the table
// holds no copied numbers to keep up to date. Where a program computes in double, the result is
// cast to float, the precision that a row carries.
std::vector<ProgramCase> program_cases() {
  return {
      {"rtdtemp", {"--channels", "0-7"},
       {"time", "ch0_celsius", "ch1_celsius", "ch2_celsius", "ch3_celsius", "ch4_celsius", "ch5_celsius",
        "ch6_celsius", "ch7_celsius"},
       [](Pc& pc) {
         rtdtemp::Rtdtemp program(pc);
         // Factor and offset differ on each channel (0.035 and 60 on channel 0, 0.0357 and 53 on
         // channel 7), so a mixed-up channel gives another temperature.
         for (int i = 0; i < 8; ++i) program.date.s[i] = 0.035f + 0.0001f * i, program.date.n[i] = 60.0f - i;
         // A failed assertion here leaves only this lambda, not the test; the run after it would
         // then fail for want of a usable file.
         ASSERT_EQ(program.write_datefile(), 0);
       },
       [](Pc& pc) {
         rtdtemp::Rtdtemp program(pc);
         EXPECT_EQ(program.read_datefile(), 0);
         std::vector<float> values;
         for (int i = 0; i < 8; ++i) values.push_back(static_cast<float>(program.temperature(i, count_of(i))));
         return values;
       }},
      {"voltdio", {"--channels", "7,2"}, {"time", "ch7_volts", "ch2_volts"},
       [](Pc& pc) {
         voltdio::Voltdio program(pc);
         for (int i = 0; i < 8; ++i) program.date.s[i] = 0.0025f * (i + 1), program.date.n[i] = -1.25f;
         ASSERT_EQ(program.write_datefile(), 0);
       },
       [](Pc& pc) {
         voltdio::Voltdio program(pc);
         EXPECT_EQ(program.read_datefile(), 0);
         // The values follow the order of the option, 7 before 2, as the header does; sorted
         // columns would fail both comparisons.
         return std::vector<float>{program.volts(7, count_of(7)), program.volts(2, count_of(2))};
       }},
      {"tcmeter", {"--channels", "1,4", "--thermovoltages"},
       {"time", "ch1_celsius", "ch4_celsius", "ch1_millivolts", "ch4_millivolts"},
       [](Pc& pc) {
         tcmeter::Tcmeter program(pc);
         for (std::size_t c = 0; c < 8; ++c) {
           // Each value is set as a number and as text, so that the two agree before the save. The
           // type codes run 1 to 6 and start again, which gives channels 1 and 4 the different
           // types 2 and 5.
           program.gain[c] = 0.0123f * static_cast<float>(c + 1);
           program.offset[c] = -0.5f;
           program.gain_text[c] = console::plain_decimal(program.gain[c]);
           program.offset_text[c] = console::plain_decimal(program.offset[c]);
           program.type_code[c] = std::to_string(c % 6 + 1);
         }
         program.save_calibration();
       },
       [](Pc& pc) {
         tcmeter::Tcmeter program(pc);
         program.init_coefficients();
         program.load_calibration();
         // The reference temperature has to be read before the loop, since the compensated
         // temperatures below depend on it.
         EXPECT_TRUE(program.read_ref_temp());
         std::vector<float> values, millivolts;
         for (int c : {1, 4}) {
           program.raw_count[c] = static_cast<float>(count_of(c));
           values.push_back(program.compensated_temperature(c));
           // Taken after the temperature of the same channel has been computed. The millivolts are
           // collected apart because the header lists both temperatures first: ch1, ch4, then ch1,
           // ch4 again.
           millivolts.push_back(program.thermo_mv[c]);
         }
         values.insert(values.end(), millivolts.begin(), millivolts.end());
         return values;
       }},
      {"voltmtr", {"--channels", "3"}, {"time", "ch3_volts"},
       [](Pc& pc) {
         voltmtr::Voltmtr program(pc);
         // The gain is the same everywhere, so the offset alone tells the channels apart: channel
         // 3 has -7.
         for (int k = 0; k < 8; ++k) program.gain[k] = 0.00488f, program.offset[k] = -10.0f + k;
         program.save_calibration();
       },
       [](Pc& pc) {
         voltmtr::Voltmtr program(pc);
         program.load_calibration();
         program.raw_count[3] = static_cast<float>(count_of(3));
         return std::vector<float>{program.volts(3)};
       }},
      {"mvmeter", {"--channels", "0,6"}, {"time", "ch0_millivolts", "ch6_millivolts"},
       [](Pc& pc) {
         mvmeter::Mvmeter program(pc);
         for (int k = 0; k < 8; ++k) program.gain[k] = 0.244 + 0.01 * k, program.offset[k] = -500;
         program.save_calibration();
       },
       [](Pc& pc) {
         mvmeter::Mvmeter program(pc);
         EXPECT_TRUE(program.load_calibration());
         std::vector<float> values;
         for (int k : {0, 6})
           values.push_back(static_cast<float>(
               mvmeter::millivolts(program.gain[k], program.offset[k], count_of(k))));
         return values;
       }},
  };
}

TEST(Recorder, every_program_records_the_values_of_its_own_calibration_that_a_csv_reader_takes_back) {
  for (const ProgramCase& c : program_cases()) {
    SCOPED_TRACE(c.program);
    Recording recording;
    // The counts run from 400 on channel 0 to 3459 on channel 7, no two alike, so a reading taken
    // from the wrong input cannot match.
    for (int i = 0; i < 8; ++i) recording.pc.signals.set(0, i, count_of(i));
    recording.pc.signals.set(0, 8, junction_count);
    c.calibrate(recording.pc.pc);
    // Must follow calibrate, because the fresh program loads the file that calibrate has stored.
    const std::vector<float> expected = c.expected(recording.pc.pc);

    std::vector<std::string> args = {c.program, "--count", "3", "--output", "rows.csv", "--interval", "2s"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The recorder reads the calibration again for itself. Its values can only agree with the
    // expected ones if it applies the same file in the same way as the program.
    ASSERT_EQ(recording.run(args), 0) << recording.errors;
    EXPECT_EQ(recording.errors, "");

    const auto rows = read_csv(recording.output());
    // The header and three rows. The loop below relies on the header being there, as it starts at
    // row 1.
    ASSERT_EQ(rows.size(), 4u) << recording.output();
    EXPECT_EQ(rows[0], c.header);
    for (std::size_t r = 1; r < rows.size(); ++r) {
      // Fatal, because the fields are indexed below and a short row would be read past its end.
      ASSERT_EQ(rows[r].size(), c.header.size());
      // The ticks are 2 s apart from the start.
      EXPECT_EQ(rows[r][0], "2026-12-24T17:34:0" + std::to_string(1 + 2 * (r - 1)) + ".000Z");
      // Column 0 is the time, so value v stands in column v + 1. The comparison is exact: the text
      // must read back as the identical single, not one close to it.
      for (std::size_t v = 0; v < expected.size(); ++v) EXPECT_EQ(single_of(rows[r][v + 1]), expected[v]) << v;
    }
  }
}

TEST(Recorder, json_lines_hold_the_csv_columns_in_order_each_number_the_same_single_and_null_for_no_reading) {
  Recording recording;
  recording.pc.signals.set(0, 0, 1385);
  rtdtemp::Rtdtemp program(recording.pc.pc);
  for (int i = 0; i < 8; ++i) program.date.s[i] = 0.035f, program.date.n[i] = 60;
  ASSERT_EQ(program.write_datefile(), 0);
  // The converter stops answering in the second sweep: from the third on,
  // no channel has a reading.
  recording.pc.signals.set_sequence(3, [&](int conversion) {
    // Channel 3 counts its conversions from 0 and is converted ten times a sweep, so number 10 is
    // the first of the second sweep and the first row is still complete.
    if (conversion >= 10) recording.pc.card.set_stuck(true);
    return 2000;
  });
  ASSERT_EQ(recording.run({"rtdtemp", "--channels", "0,3", "--count", "3", "--format", "jsonl", "--output",
                           "rows.csv"}),
            0)
      << recording.errors;
  std::istringstream lines(recording.output());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  // Read twice into the same string on purpose: the second row, during which the converter stops,
  // is passed over, and what stays is the third.
  std::getline(lines, second);
  // ordered_json keeps the keys in the order of the text; the plain json type would sort them and
  // hide a wrong order.
  const auto row = nlohmann::ordered_json::parse(first);
  std::vector<std::string> keys;
  for (const auto& item : row.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "ch0_celsius", "ch3_celsius"}));
  EXPECT_EQ(row["time"], "2026-12-24T17:34:01.000Z");
  // JSON numbers are parsed as double. Casting back to float gives the recorded single again, as
  // the text was made to identify it.
  EXPECT_EQ(static_cast<float>(row["ch0_celsius"].get<double>()), static_cast<float>(program.temperature(0, 1385)));
  EXPECT_EQ(static_cast<float>(row["ch3_celsius"].get<double>()), static_cast<float>(program.temperature(3, 2000)));
  const auto stuck = nlohmann::ordered_json::parse(second);
  EXPECT_TRUE(stuck["ch0_celsius"].is_null() && stuck["ch3_celsius"].is_null()) << second;
  // The time and two nulls: a channel without a reading keeps its key, so every line has the same
  // columns.
  EXPECT_EQ(nlohmann::json::parse(second).size(), 3u);
}

TEST(RowFormat, times_are_local_with_milliseconds_and_the_offset_and_numbers_the_shortest_that_read_back) {
  const auto time = wall_start + std::chrono::milliseconds(250);
  {
    // Each zone lives in its own block, so that its destructor has put the old one back before the
    // next is set.
    TimeZone zone("UTC");
    EXPECT_EQ(rfc3339_local(time), "2026-12-24T17:34:01.250Z");
  }
  {
    // Winter time, one hour ahead of UTC: 17:34 becomes 18:34.
    TimeZone zone("Europe/Berlin");
    EXPECT_EQ(rfc3339_local(time), "2026-12-24T18:34:01.250+01:00");
  }
  {
    // An offset that is not a whole number of hours: 17:34 less 3:30 is 14:04, and the sign has to
    // cover the minutes too.
    TimeZone zone("America/St_Johns");
    EXPECT_EQ(rfc3339_local(time), "2026-12-24T14:04:01.250-03:30");
  }
  EXPECT_EQ(shortest_text(21.5f), "21.5");
  EXPECT_EQ(shortest_text(0.1f), "0.1");
  // Every single reads back from its text, in CSV and in JSON alike.
  std::mt19937 random(19);
  // Only the unit is filled in; the two row functions are called directly, without a card or a
  // calibration.
  RecordedQuantity quantity;
  quantity.unit = "volts";
  // Random bit patterns reach the very small, the subnormal and the very large values, which
  // evenly spread numbers would hardly touch. The generator has a fixed seed, so a failure can be
  // repeated.
  for (int i = 0; i < 20000; ++i) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // Infinities and NaNs have no JSON number, and a NaN does not even equal itself. They are the
    // patterns with all exponent bits set, one in 256, or about 78 of the 20,000.
    if (!std::isfinite(value)) continue;
    Sweep sweep;
    sweep.time = time;
    sweep.channels.resize(1);
    sweep.channels[0].value = value;
    const std::string csv = csv_row(quantity, sweep);
    // Cuts out what stands between the comma and the final line end. In "t,0.1\n" the size is 6
    // and the comma is at 1, which leaves 3 characters.
    const std::string field = csv.substr(csv.find(',') + 1, csv.size() - csv.find(',') - 2);
    ASSERT_EQ(single_of(field), value) << csv;
    const auto json = nlohmann::json::parse(jsonl_row(quantity, {"time", "ch0_volts"}, sweep));
    ASSERT_EQ(static_cast<float>(json["ch0_volts"].get<double>()), value) << json.dump();
  }
}

// Keeps every sweep it is given.
struct KeptSweeps final : SweepOutput {
  std::vector<Sweep> sweeps;
  bool finished = false;
  // The sweep is copied, so the tests can look at it after the loop has gone on or returned.
  void write(const Sweep& sweep) override { sweeps.push_back(sweep); }
  void finish() override { finished = true; }
};

// The sampling loop by itself, without files or row text: the sweeps are kept as they are, so
// times and skip counts can be compared exactly.
struct LoopRun {
  testing::VirtualPc pc;
  KeptSweeps kept;
  std::function<bool()> stop = [] { return false; };

  // The loop gets only a pointer to kept, which stays owned by this object and can be read once
  // run() has returned. A second call would add its sweeps to those of the first.
  LoopResult run(std::vector<std::string> args) {
    const Options options = parse_options(args).options;
    auto reading = make_program_reading(options, pc.ports, pc.clock, pc.files);
    StatusLine status(nullptr, 80);
    Ticks ticks{pc.clock, [this] { return wall_start + std::chrono::microseconds(pc.clock.peek_us()); },
                [this] { return stop(); }};
    return run_sampling_loop(options, *reading, ticks, {&kept}, status);
  }
  // The time of a sweep after the first one's.
  std::uint64_t since_start_us(const Sweep& sweep) const {
    // Measured on the wall time that the sweeps carry, not on the virtual clock. At least one
    // sweep must have been kept, as front() has no meaning on an empty vector.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(sweep.time - kept.sweeps.front().time).count());
  }
};

TEST(SamplingLoop, ticks_stand_at_absolute_deadlines_and_a_sweep_that_overruns_skips_the_ticks_it_missed) {
  // voltmtr's sweep is 8 conversions: far within 1 s, so 3,600 rows of a
  // 1 s run start at start + k s, none late.
  LoopRun steady;
  const LoopResult hour = steady.run({"voltmtr", "--count", "3600"});
  EXPECT_EQ(hour.sweeps, 3600u);
  EXPECT_EQ(hour.skipped_ticks, 0u);
  // 3600 rows span 3599 intervals. If each wait were counted from the end of the last sweep, the
  // time of every sweep would add up over the hour; 1 ms a row would already make 3.6 s.
  EXPECT_EQ(steady.since_start_us(steady.kept.sweeps.back()), 3599'000'000u);

  // rtdtemp's sweep takes about 250 ms (20 ms and ten 1 ms pauses per
  // channel): at 100 ms each sweep misses two ticks.
  LoopRun overrun;
  const LoopResult result = overrun.run({"rtdtemp", "--interval", "100ms", "--count", "4"});
  // Fatal, because the loop below indexes four sweeps.
  ASSERT_EQ(result.sweeps, 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    // A sweep begun at 0 ends near 250 ms. The ticks at 100 and 200 ms have passed by then and are
    // dropped, not made up for, so the next sweep starts at 300 ms.
    EXPECT_EQ(overrun.since_start_us(overrun.kept.sweeps[k]), 300'000u * k);
    // A row already counts the ticks that its own sweep has run over: the first one says 2, the
    // fourth 8.
    EXPECT_EQ(overrun.kept.sweeps[k].skipped_ticks_so_far, 2 * (k + 1));
  }

  // --duration ends before the first tick at or past it; at --interval 0
  // the sweeps follow each other as fast as the card converts.
  LoopRun timed;
  // Ticks at 0, 250, 500 and 750 ms; the one at 1000 ms lies on the end and is no longer taken.
  EXPECT_EQ(timed.run({"voltmtr", "--interval", "250ms", "--duration", "1s"}).sweeps, 4u);
  LoopRun fast;
  const LoopResult flat_out = fast.run({"voltmtr", "--interval", "0", "--duration", "1s"});
  EXPECT_GT(flat_out.sweeps, 1000u);
  // The duration is checked between sweeps, so the last one may run past the second, but by no
  // more than a short sweep.
  EXPECT_LT(fast.pc.clock.peek_us(), 1'010'000u);
}

TEST(SamplingLoop, each_row_carries_the_wall_time_its_sweep_was_read_and_a_clock_step_is_said_once) {
  // The wall clock is set an hour forward before the fourth sweep; the
  // process is held 5 s in the wait before the sixth (a stop).
  LoopRun run;
  // Added to the wall time only. The virtual clock, which the ticks follow, does not see the step,
  // so the spacing of the rows must not change.
  std::int64_t step_us = 0;
  int looks = 0;
  bool held = false;
  std::vector<std::string> said;
  // The loop is set up here and not through LoopRun::run, because the test needs its own wall
  // clock, its own stop function and a stream for the messages.
  const Options options = parse_options({"voltmtr", "--channels", "0", "--count", "7"}).options;
  auto reading = make_program_reading(options, run.pc.ports, run.pc.clock, run.pc.files);
  std::FILE* messages = std::tmpfile();
  // There is no terminal to draw a status line on, but messages still go to the third argument.
  StatusLine status(nullptr, 80, messages);
  Ticks ticks{run.pc.clock,
              [&] {
                // The fourth look at the wall clock belongs to the fourth sweep, which holds as
                // long as the loop looks once for each sweep. A further look per sweep would move
                // the step to an earlier row.
                if (++looks == 4) step_us = 3'600'000'000;
                return wall_start + std::chrono::microseconds(run.pc.clock.peek_us() + step_us);
              },
              [&] {
                // The loop asks this while it waits, so it is a handy place to let 5 s go by. The
                // flag limits that to once, since the question may come again while there are
                // still five sweeps. It never asks for the end.
                if (run.kept.sweeps.size() == 5 && !held) held = true, run.pc.clock.advance_us(5'000'000);
                return false;
              }};
  const LoopResult result = run_sampling_loop(options, *reading, ticks, {&run.kept}, status);
  std::vector<std::string> times;
  for (const Sweep& sweep : run.kept.sweeps) times.push_back(rfc3339_local(sweep.time, sweep.fraction_digits));
  EXPECT_EQ(times, (std::vector<std::string>{"2026-12-24T17:34:01.000Z", "2026-12-24T17:34:02.000Z",
                                             "2026-12-24T17:34:03.000Z", "2026-12-24T18:34:04.000Z",
                                             "2026-12-24T18:34:05.000Z", "2026-12-24T18:34:10.000Z",
                                             "2026-12-24T18:34:11.000Z"}));
  // The fifth sweep starts 4 s after the first, and the hold carries the clock to 9 s. The ticks
  // at 5, 6, 7 and 8 s are lost, and the sixth sweep takes the one at 9 s.
  EXPECT_EQ(result.skipped_ticks, 4u);
  std::rewind(messages);
  std::string text;
  for (int c; (c = std::fgetc(messages)) != EOF;) text += static_cast<char>(c);
  std::fclose(messages);
  // Only the step is reported. During the hold both clocks moved by the same 5 s, so it does not
  // count as a change of the system clock.
  EXPECT_EQ(text,
            "adc8log: the system clock moved 3600.000 s forward (set, or a suspend); the rows carry its new time\n");
}

TEST(SamplingLoop, no_two_rows_share_a_time_at_any_interval) {
  struct Case {
    const char* interval;
    std::size_t digits;  // of the second's fraction
  };
  // Below some interval three digits cannot tell two rows apart, so the fraction grows to
  // microseconds: 0 and 1 ms need six digits, 10 ms and 1 s keep three.
  for (const Case c : {Case{"0", 6}, Case{"1ms", 6}, Case{"10ms", 3}, Case{"1s", 3}}) {
    SCOPED_TRACE(c.interval);
    LoopRun run;
    run.run({"voltmtr", "--interval", c.interval, "--count", "2000"});
    std::set<std::string> times;
    // A set takes equal texts only once, so 2000 entries mean 2000 different times as they would
    // be printed.
    for (const Sweep& sweep : run.kept.sweeps) times.insert(rfc3339_local(sweep.time, sweep.fraction_digits));
    EXPECT_EQ(times.size(), 2000u);
    const std::string& first = *times.begin();
    // Counts the characters between the point and the Z: in "01.000Z" they are 4 apart, which
    // makes 3 digits.
    EXPECT_EQ(first.find('Z') - first.find('.') - 1, c.digits) << first;
  }
}

TEST(SamplingLoop, the_end_asked_for_by_a_signal_finishes_the_sweep_under_way_and_ends_cleanly) {
  Recording recording;
  rtdtemp::Rtdtemp program(recording.pc.pc);
  // Stores the program's default calibration, because the recorder refuses to start without the
  // data file.
  ASSERT_EQ(program.write_datefile(), 0);
  // Must exist before the signal is raised: without a handler, SIGTERM would end the test process
  // itself.
  StopSignals signals;
  recording.stop = StopSignals::requested;
  // SIGTERM in the middle of the third sweep: channel 3's 25th conversion.
  recording.pc.signals.set_sequence(3, [](int conversion) {
    // raise() returns after the handler has run in this thread, so the request is known while the
    // sweep still has most of its channels to read.
    if (conversion == 25) std::raise(SIGTERM);
    return 1000;
  });
  // Neither a count nor a duration is given; the signal is the only thing that ends this run.
  EXPECT_EQ(recording.run({"rtdtemp", "--interval", "0", "--output", "rows.csv"}), 0) << recording.errors;
  const auto rows = read_csv(recording.output());
  // The header and three rows, so the sweep that was interrupted is written too. Nine fields in
  // each line, the time and eight channels, show that it was not cut short.
  ASSERT_EQ(rows.size(), 4u) << recording.output();
  for (const auto& row : rows) EXPECT_EQ(row.size(), 9u);
  EXPECT_EQ(recording.errors, "");
}

TEST(Recorder, a_data_file_that_cannot_be_used_is_one_line_and_status_1_with_no_output_file) {
  struct Case {
    const char* program;
    const char* file;  // nullptr: none
    std::string bytes;
    std::string message;
  };
  // The files are stored under names in either case, such as pt100.dat, while the message names
  // the file as the program does. The sizes in the messages are those of a whole calibration, for
  // example 16 values for rtdtemp's eight channels of two.
  const Case cases[] = {
      {"rtdtemp", nullptr, "", "adc8log: PT100.DAT: " + missing_file_advice("PT100.DAT") + "\n"},
      {"rtdtemp", "pt100.dat", " 1.0 \r\n 2.0 \r\n 3.0 \r\n",
       "adc8log: PT100.DAT: holds 3 values, fewer than the 16 of a calibration\n"},
      {"voltdio", nullptr, "", "adc8log: VOLTDIO.DAT: " + missing_file_advice("VOLTDIO.DAT") + "\n"},
      {"voltdio", "VOLTDIO.DAT", std::string(100, '\0'),
       "adc8log: VOLTDIO.DAT: holds 100 bytes, fewer than the 192 of a calibration\n"},
      {"mvmeter", nullptr, "", "adc8log: MVMETER.DAT: " + missing_file_advice("MVMETER.DAT") + "\n"},
      {"mvmeter", "MVMETER.DAT", std::string(300, '\0'),
       "adc8log: MVMETER.DAT: I/O error reading: it holds 300 bytes, fewer than the 336 of a calibration (read "
       "past the end)\n"},
      {"voltmtr", "voltmtr.dat", "1\r\n2\r\n", "adc8log: voltmtr.dat: ends after 2 lines; it needs 56\n"},
      {"tcmeter", "THERM1.DAT", "1\r\n", "adc8log: THERM1.DAT: ends after 1 lines; it needs 56\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.file ? c.file : "none"));
    Recording recording;
    if (c.file) recording.pc.directory.write(c.file, c.bytes);
    // The default of all channels applies, and the status is 1 and not the 2 of a bad command
    // line: the options are right, the data is not.
    EXPECT_EQ(recording.run({c.program, "--output", "rows.csv"}), 1);
    EXPECT_EQ(recording.errors, c.message);
    // The calibration is checked before the output is created, so a refused run leaves no empty
    // file for the next one to append to.
    EXPECT_FALSE(recording.pc.directory.exists("rows.csv"));
  }
  // A type code tcmeter does not know, on a recorded channel.
  Recording unknown_type;
  std::string therm1;
  for (int line = 0; line < 56; ++line) therm1 += line % 7 == 6 ? (line == 20 ? "9\r\n" : "1\r\n") : " 0\r\n";
  unknown_type.pc.directory.write("THERM1.DAT", therm1);
  EXPECT_EQ(unknown_type.run({"tcmeter", "--channels", "2", "--output", "rows.csv"}), 1);
  EXPECT_EQ(unknown_type.errors,
            "adc8log: THERM1.DAT: line 21: channel 2 has the thermocouple type code \"9\"; the types are 1 to 6\n");
  EXPECT_FALSE(unknown_type.pc.directory.exists("rows.csv"));
  // The same file serves once channel 2 is left out: a type code matters only on a channel that is
  // recorded.
  EXPECT_EQ(unknown_type.run({"tcmeter", "--channels", "0-1,3-7", "--count", "1", "--output", "rows.csv"}), 0);
}

TEST(Recorder, an_existing_file_is_appended_to_and_keeps_its_one_header) {
  Recording recording;
  rtdtemp::Rtdtemp program(recording.pc.pc);
  ASSERT_EQ(program.write_datefile(), 0);
  ASSERT_EQ(recording.run({"rtdtemp", "--channels", "5", "--count", "2", "--output", "rows.csv"}), 0);
  ASSERT_EQ(recording.run({"rtdtemp", "--channels", "5", "--count", "1", "--output", "rows.csv"}), 0);
  const auto rows = read_csv(recording.output());
  // One header, two rows of the first run and one of the second. The last line must begin with the
  // year, so that a repeated header in its place would show.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "ch5_celsius"}));
  EXPECT_EQ(rows[3][0].substr(0, 4), "2026");
}

TEST(Recorder, the_beginning_of_a_row_left_by_a_killed_recorder_goes_but_a_line_of_the_user_stays_ended) {
  const std::string header = "time,ch5_celsius\n", row = "2026-12-24T17:34:01.000Z,20.5\n";
  struct Case {
    std::string before, kept;  // the file before the run, and what of it the run keeps
  };
  // An unfinished last line goes only if it could be the start of the header or of a row of this
  // file: "20" could begin a year, "12" could not. Anything else may be the user's, so it is kept
  // and given the line end it lacks. When the header itself was cut, the file starts again from
  // nothing.
  const Case cases[] = {
      {header + row + "2026-12-24T17:3", header + row},
      {header + row + "20", header + row},
      {"time,ch5", ""},
      {header + row + "my note", header + row + "my note\n"},
      // Two digits that no row of this file begins with.
      {header + row + "12", header + row + "12\n"},
  };
  for (const auto& [before, kept] : cases) {
    SCOPED_TRACE(before);
    Recording recording;
    // A program object made for this one call; only the file it stores is needed.
    rtdtemp::Rtdtemp(recording.pc.pc).write_datefile();
    recording.pc.directory.write("rows.csv", before);
    ASSERT_EQ(recording.run({"rtdtemp", "--channels", "5", "--count", "1", "--output", "rows.csv"}), 0)
        << recording.errors;
    const std::string after = recording.output();
    // Comparing from the first byte shows that the kept part was neither changed nor moved.
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    const auto rows = read_csv(after.substr(kept.size()));
    // With everything dropped, the run writes a header and its row; otherwise the header is in the
    // kept part and only the row is new.
    ASSERT_EQ(rows.size(), kept.empty() ? 2u : 1u) << after;
    EXPECT_EQ(rows.back()[0], "2026-12-24T17:34:01.000Z");
  }
}

TEST(Recorder, a_run_whose_columns_or_format_differ_from_the_file_refuses_before_its_first_row) {
  struct Case {
    std::vector<std::string> first, second;  // the options after the program and --count 1
    std::string refusal;                    // after "cannot append to FILE: "; "" when the second run appends
  };
  // JSON Lines has no header line, so the columns compared there are the keys of the rows already
  // in the file. The format is compared as well: the same columns in the other format are refused.
  const Case cases[] = {
      {{"--channels", "5"}, {"--channels", "5,6"},
       R"(its header is "time,ch5_celsius" (CSV), this run's "time,ch5_celsius,ch6_celsius" (CSV))"},
      {{"--channels", "5"}, {"--channels", "5", "--format", "jsonl"},
       R"(its header is "time,ch5_celsius" (CSV), this run's "time,ch5_celsius" (JSON Lines))"},
      {{"--format", "jsonl", "--channels", "1"}, {"--channels", "1"},
       R"(its header is "time,ch1_celsius" (JSON Lines), this run's "time,ch1_celsius" (CSV))"},
      {{"--format", "jsonl", "--channels", "1"}, {"--format", "jsonl", "--channels", "2"},
       R"(its header is "time,ch1_celsius" (JSON Lines), this run's "time,ch2_celsius" (JSON Lines))"},
      {{"--format", "jsonl", "--channels", "1"}, {"--format", "jsonl", "--channels", "1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    Recording recording;
    rtdtemp::Rtdtemp(recording.pc.pc).write_datefile();
    std::vector<std::string> first = {"rtdtemp", "--count", "1", "--output", "rows.csv"};
    first.insert(first.end(), c.first.begin(), c.first.end());
    ASSERT_EQ(recording.run(first), 0) << recording.errors;
    // Kept to show below that a refused run leaves the file as it was, byte for byte.
    const std::string before = recording.output();
    std::vector<std::string> second = {"rtdtemp", "--count", "1", "--output", "rows.csv"};
    second.insert(second.end(), c.second.begin(), c.second.end());
    if (c.refusal.empty()) {
      EXPECT_EQ(recording.run(second), 0);
      const std::string after = recording.output();
      // Two runs of one row each make two lines, since JSON Lines gets no header.
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2);
      continue;
    }
    EXPECT_EQ(recording.run(second), 1);
    EXPECT_EQ(recording.errors, "adc8log: cannot append to " + (recording.pc.directory.path() / "rows.csv").string() +
                                    ": " + c.refusal + "\n");
    EXPECT_EQ(recording.output(), before);
  }
  // Another program's file, and a file of the user's own.
  Recording other;
  rtdtemp::Rtdtemp(other.pc.pc).write_datefile();
  // Both data files lie in the same folder, so each program gets past its calibration and the
  // second run fails on the columns alone.
  voltmtr::Voltmtr(other.pc.pc).save_calibration();
  ASSERT_EQ(other.run({"voltmtr", "--count", "1", "--channels", "0", "--output", "rows.csv"}), 0);
  EXPECT_EQ(other.run({"rtdtemp", "--count", "1", "--channels", "0", "--output", "rows.csv"}), 1);
  // The channel is the same in both runs; it is the unit in the column name that tells the
  // programs apart.
  EXPECT_NE(other.errors.find(R"(its header is "time,ch0_volts" (CSV), this run's "time,ch0_celsius" (CSV))"),
            std::string::npos) << other.errors;
  other.pc.directory.write("rows.csv", "notes of mine");
  EXPECT_EQ(other.run({"rtdtemp", "--count", "1", "--output", "rows.csv"}), 1);
  // Text that is neither a header nor a JSON row is quoted without a format in brackets.
  EXPECT_NE(other.errors.find(R"(its header is "notes of mine", this run's)"), std::string::npos) << other.errors;
  // Not even a line end is added: the refusal comes before any repair of an unfinished last line.
  EXPECT_EQ(other.output(), "notes of mine");
}

TEST(Recorder, a_pattern_of_the_rows_local_time_starts_a_new_file_with_its_header_when_the_name_changes) {
  Recording recording;
  rtdtemp::Rtdtemp(recording.pc.pc).write_datefile();
  // Rows at 17:34:01, :21, :41 and 17:35:01.
  ASSERT_EQ(recording.run({"rtdtemp", "--channels", "0", "--count", "4", "--interval", "20s", "--output",
                           "rows-%H%M.csv"}),
            0)
      << recording.errors;
  const auto first = read_csv(recording.pc.directory.read("rows-1734.csv"));
  const auto second = read_csv(recording.pc.directory.read("rows-1735.csv"));
  // A header and three rows in the first file, a header and one row in the second. The names
  // follow the rows' local time, which is UTC here.
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0], (std::vector<std::string>{"time", "ch0_celsius"}));
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1][0], "2026-12-24T17:35:01.000Z");
}

TEST(Recorder, a_network_output_that_cannot_start_leaves_no_file) {
  Recording recording;
  rtdtemp::Rtdtemp(recording.pc.pc).write_datefile();
  // A file that exists and can be read but holds no certificate, so the refusal is about its
  // content.
  recording.pc.directory.write("ca.pem", "not a certificate\n");
  const std::string ca = (recording.pc.directory.path() / "ca.pem").string();
  // Nothing has to listen at the other end, as the certificate file is refused before a connection
  // matters.
  EXPECT_EQ(recording.run({"rtdtemp", "--count", "1", "--output", "rows.csv", "--mqtt", "127.0.0.1:1", "--mqtt-cafile",
                           ca}),
            1);
  EXPECT_EQ(recording.errors, "adc8log: " + ca + ": holds no PEM certificate (-----BEGIN CERTIFICATE-----)\n");
  EXPECT_FALSE(recording.pc.directory.exists("rows.csv"));
}

// The system's calls, but the n-th write takes only half of its bytes and
// every write after it fails as on a full disk.
struct HalfWrite final : FileCalls {
  FileCalls& system = system_file_calls();
  int writes_left;
  explicit HalfWrite(int whole_writes) : writes_left(whole_writes) {}
  int open(const char* p, int f, mode_t m) override { return system.open(p, f, m); }
  ssize_t read(int fd, void* b, std::size_t s) override { return system.read(fd, b, s); }
  ssize_t write(int fd, const void* b, std::size_t s) override {
    // The count goes down at every call. Starting from 3, the first three calls find 3, 2 and 1
    // and write everything; the fourth finds 0 and leaves -1 for the next line; later ones go
    // below that and fail.
    if (writes_left-- > 0) return system.write(fd, b, s);
    // A short count is an ordinary result of write(), not an error. The caller learns that the
    // disk is full only when it tries to write the rest.
    if (writes_left == -1) return system.write(fd, b, s / 2);
    errno = ENOSPC;
    return -1;
  }
  int fsync(int fd) override { return system.fsync(fd); }
  // Still works after the writes have begun to fail, as on a real full disk, where a file can be
  // made shorter. The recorder needs this to take away half a row.
  int ftruncate(int fd, off_t l) override { return system.ftruncate(fd, l); }
  int close(int fd) override { return system.close(fd); }
  int rename(const char* a, const char* b) override { return system.rename(a, b); }
  int unlink(const char* p) override { return system.unlink(p); }
  int link(const char* a, const char* b) override { return system.link(a, b); }
  int fstat(int fd, struct stat* s) override { return system.fstat(fd, s); }
  int lstat(const char* p, struct stat* s) override { return system.lstat(p, s); }
  ssize_t readlink(const char* p, char* b, std::size_t s) override { return system.readlink(p, b, s); }
  int access_for_writing(const char* p) override { return system.access_for_writing(p); }
  int fchmod(int fd, mode_t m) override { return system.fchmod(fd, m); }
  int fchown(int fd, uid_t o, gid_t g) override { return system.fchown(fd, o, g); }
  int list(const char* d, std::vector<std::string>& n) override { return system.list(d, n); }
  int lock_directory(const char* d) override { return system.lock_directory(d); }
  int lock_range(int fd, int c, struct flock* r) override { return system.lock_range(fd, c, r); }
  int touch(int fd) override { return system.touch(fd); }
};

TEST(Recorder, a_failed_write_is_one_line_and_status_1_and_leaves_only_whole_rows) {
  Recording recording;
  voltmtr::Voltmtr program(recording.pc.pc);
  program.save_calibration();
  HalfWrite disk(3);  // the header and two rows
  recording.output_calls = &disk;
  // Without a count or a duration, only the failed write can end the run.
  EXPECT_EQ(recording.run({"voltmtr", "--interval", "0", "--output", "rows.csv"}), 1);
  EXPECT_EQ(recording.errors, "adc8log: cannot write " + (recording.pc.directory.path() / "rows.csv").string() +
                                  ": No space left on device\n");
  const std::string rows = recording.output();
  // Half of the third row did reach the file. Three line ends, the last of them at the very end,
  // show that it was removed again.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
  EXPECT_EQ(rows.back(), '\n');

  // A device that takes nothing.
  Recording full;
  voltmtr::Voltmtr(full.pc.pc).save_calibration();
  const ParsedOptions parsed = parse_options({"voltmtr", "--output", "/dev/full"});
  std::FILE* err = std::tmpfile();
  // The system's own file calls, as the point is a real device: /dev/full can be opened, but every
  // write to it fails with ENOSPC.
  Environment environment{.ports = full.pc.ports, .files = full.pc.files, .file_calls = system_file_calls(),
                          .ticks = {full.pc.clock, system_clock::now, [] { return false; }}, .err = err};
  EXPECT_EQ(record(parsed.options, environment), 1);
  std::rewind(err);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  EXPECT_STREQ(line, "adc8log: cannot write /dev/full: No space left on device\n");
  std::fclose(err);
}

TEST(Recorder, a_file_cut_short_under_the_recorder_goes_on_after_a_new_header_and_is_never_padded) {
  Recording recording;
  voltmtr::Voltmtr(recording.pc.pc).save_calibration();
  const std::filesystem::path path = recording.pc.directory.path() / "rows.csv";
  // The file is emptied (copytruncate) while the third sweep is read; five
  // writes go whole (a header, two rows, the new header, the third row),
  // then the disk takes half a row and nothing more.
  HalfWrite disk(5);
  recording.output_calls = &disk;
  // voltmtr converts a channel once a sweep and only channel 0 is recorded, so conversion 2,
  // counted from 0, is the third sweep.
  recording.pc.signals.set_sequence(0, [&](int conversion) {
    if (conversion == 2) std::filesystem::resize_file(path, 0);
    return 1000;
  });
  EXPECT_EQ(recording.run({"voltmtr", "--channels", "0", "--interval", "0", "--output", "rows.csv"}), 1);
  const std::string rows = recording.output();
  // Writing on at the old position after the file was emptied would leave a gap, which reads back
  // as zero bytes.
  EXPECT_EQ(rows.find('\0'), std::string::npos);
  const auto lines = read_csv(rows);
  ASSERT_EQ(lines.size(), 2u) << rows;  // a new header and the third row
  EXPECT_EQ(lines[0], (std::vector<std::string>{"time", "ch0_volts"}));
  // The half row written before the disk filled up is gone here too, though the file was emptied
  // earlier in the run.
  EXPECT_EQ(rows.back(), '\n');
}

TEST(Recorder, a_fifo_is_never_its_own_reader_and_one_that_nobody_reads_is_refused) {
  Recording recording;
  voltmtr::Voltmtr(recording.pc.pc).save_calibration();
  const std::string fifo = (recording.pc.directory.path() / "rows.csv").string();
  // The fifo takes the place of the output file. Opening it only for writing would wait for a
  // reader and hang the test; opening it for reading as well would succeed with nobody there and
  // the rows would go nowhere. The recorder has to do neither.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(recording.run({"voltmtr", "--count", "1", "--output", "rows.csv"}), 1);
  EXPECT_EQ(recording.errors, "adc8log: cannot open " + fifo + ": no process reads it\n");
}

TEST(StatusLine, is_redrawn_at_most_four_times_a_second_and_cleared_at_the_end) {
  Recording recording;
  voltmtr::Voltmtr(recording.pc.pc).save_calibration();
  std::FILE* terminal = std::tmpfile();
  // Ten virtual seconds at full speed, so there are far more sweeps than the line may be redrawn.
  const Options options = parse_options({"voltmtr", "--interval", "0", "--duration", "10s"}).options;
  auto reading = make_program_reading(options, recording.pc.ports, recording.pc.clock, recording.pc.files);
  KeptSweeps kept;
  StatusLine status(terminal, 60);
  Ticks ticks{recording.pc.clock, system_clock::now, [] { return false; }};
  run_sampling_loop(options, *reading, ticks, {&kept}, status);
  // Takes the last status line away, which is why the text must end with a clearing and nothing
  // after it.
  status.clear();
  std::rewind(terminal);
  std::string text;
  for (int c; (c = std::fgetc(terminal)) != EOF;) text += static_cast<char>(c);
  std::fclose(terminal);
  std::size_t draws = 0;
  // Each drawing starts with a carriage return and the sequence that clears to the end of the
  // line, 4 bytes together, so counting these counts the drawings.
  for (std::size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos; at += 4) ++draws;
  EXPECT_GT(kept.sweeps.size(), 10000u);
  EXPECT_GE(draws, 40u);
  EXPECT_LE(draws, 42u);  // 4 a second over 10 s, and the clearing
  EXPECT_TRUE(text.ends_with("\r\033[K"));
  EXPECT_NE(text.find(" rows, "), std::string::npos);
  // From one clearing to the next: the 4 bytes of the sequence, then at most 57 characters, 3
  // fewer than the 60 columns given to the status line.
  for (std::size_t at = 0, end; (end = text.find("\r\033[K", at + 1)) != std::string::npos; at = end)
    EXPECT_LE(end - at, 4u + 57u);  // within the terminal's width, room left for "^C"
}

}  // namespace
}  // namespace adc8::recorder

namespace adc8::recorder {
namespace {

// The bus with no card on it: every read gives all ones.
struct EmptyBus final : PortBus {
  // Nothing drives the data lines, and writes have no effect, so nothing the recorder does to the
  // ports can change what it reads.
  std::uint8_t inb(std::uint16_t) override { return 0xFF; }
  std::uint16_t inw(std::uint16_t) override { return 0xFFFF; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}
};

TEST(Recorder, a_bus_with_no_card_is_said_once_and_the_values_are_still_recorded_as_read) {
  Recording recording;
  rtdtemp::Rtdtemp program(recording.pc.pc);
  ASSERT_EQ(program.write_datefile(), 0);
  EmptyBus bus;
  recording.ports = &bus;
  ASSERT_EQ(recording.run({"rtdtemp", "--channels", "0,7", "--count", "3", "--output", "rows.csv"}), 0);
  // Three sweeps over two channels, but one message. It is a warning and not a refusal: the run
  // still ends with status 0.
  EXPECT_EQ(recording.errors,
            "adc8log: every port of the card at 0x100 reads 0xff, as a bus with no card on it does; the values are "
            "recorded as read\n");
  const auto rows = read_csv(recording.output());
  ASSERT_EQ(rows.size(), 4u);
  // All ones in a 12-bit count is 4095. The last row is looked at, so the values go on being
  // recorded after the message.
  EXPECT_EQ(single_of(rows[3][1]), static_cast<float>(program.temperature(0, 4095)));
}

// A pseudo-terminal whose other end the test reads.
struct PseudoTerminal {
  int master = -1, slave = -1;
  std::FILE* terminal = nullptr;
  explicit PseudoTerminal(unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 25;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // Without this, read_all would wait for more output after the last byte; now the read fails
    // and its loop ends.
    fcntl(master, F_SETFL, O_NONBLOCK);
    // The stream takes over the slave descriptor, so fclose closes it and the destructor closes
    // only the master by itself.
    terminal = fdopen(slave, "w");
  }
  ~PseudoTerminal() {
    std::fclose(terminal);
    close(master);
  }
  // Changes the size that the terminal reports when it is asked, as dragging a window would.
  void resize(unsigned short columns) const {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &size);
  }
  std::string read_all() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
};

// Rows on the status line's terminal, and a message in the middle.
struct RowsOnTerminal final : SweepOutput {
  PseudoTerminal& pty;
  // Set after construction, because the status line is built on the same terminal, and needed
  // before the tenth sweep, where it is used.
  StatusLine* status = nullptr;
  explicit RowsOnTerminal(PseudoTerminal& terminal) : pty(terminal) {}
  void write(const Sweep& sweep) override {
    // The message comes while a row is about to be written, the moment when the two and the status
    // line could run into each other.
    if (sweep.sweeps_so_far == 10) status->say("adc8log: a message");
    if (sweep.sweeps_so_far == 20) pty.resize(30);
    std::fputs("ROW\n", pty.terminal);
    std::fflush(pty.terminal);
  }
  // Tells the loop that the rows share the screen with the status line, so it has to be cleared
  // before each of them.
  bool writes_to_terminal() const override { return true; }
};

TEST(StatusLine, never_runs_into_a_row_or_a_message_shows_true_rates_and_fits_the_terminal_as_it_is_now) {
  testing::VirtualPc pc;
  voltmtr::Voltmtr(pc.pc).save_calibration();
  PseudoTerminal pty(50);
  const Options options = parse_options({"voltmtr", "--interval", "100ms", "--count", "30"}).options;
  auto reading = make_program_reading(options, pc.ports, pc.clock, pc.files);
  // Given 80 columns although the terminal has 50: the lines must follow what the terminal
  // reports, not this number.
  StatusLine status(pty.terminal, 80);
  RowsOnTerminal rows(pty);
  rows.status = &status;
  Ticks ticks{pc.clock, system_clock::now, [] { return false; }};
  run_sampling_loop(options, *reading, ticks, {&rows}, status);
  status.clear();
  const std::string text = pty.read_all();
  const std::string clear = "\r\033[K";
  std::vector<std::string> lines;  // what stands between two clearings
  for (std::size_t at = 0, next; at < text.size(); at = next + clear.size()) {
    // The last piece has no clearing after it and reaches to the end of the text.
    next = text.find(clear, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
  }
  std::size_t rows_seen = 0, messages = 0, drawn = 0, narrow = 0;
  for (const std::string& line : lines) {
    // Two clearings in a row have nothing between them; that is neither a row nor a drawing.
    if (line.empty()) continue;
    // A row or a message comes alone after the line was taken away; a
    // status line is never followed by anything but its clearing.
    if (line.find("ROW") != std::string::npos || line.find("message") != std::string::npos) {
      EXPECT_TRUE(line.ends_with("\r\n")) << line;
      std::istringstream pieces(line);
      // getline removes the newline but leaves the carriage return that the terminal puts before
      // it, hence the \r in the expected pieces.
      for (std::string piece; std::getline(pieces, piece);)
        EXPECT_TRUE(piece == "ROW\r" || piece == "adc8log: a message\r") << line;
      // Each row has exactly one capital W and the message has none, so this counts rows even
      // where several stand in one piece.
      rows_seen += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'W'));
      messages += line.find("message") != std::string::npos;
      continue;
    }
    if (drawn == 0) {
      // After a single row there is no interval to measure yet, so no rate is shown.
      EXPECT_TRUE(line.starts_with("1 row, 0 skipped |")) << line;
    } else if (drawn == 1) {
      // At four drawings a second the next one is due after 250 ms and falls on the row at 300 ms,
      // the fourth. The rate counts the intervals, 3 in 0.3 s; counting the 4 rows would give
      // 13.3.
      EXPECT_TRUE(line.starts_with("4 rows, 10.0/s, 0 skipped |")) << line;
    }
    ++drawn;
    // 47 columns, then 27 once the terminal is 30 wide.
    EXPECT_LE(line.size(), rows_seen >= 20 ? 27u : 47u) << line;
    // Counts the lines that fit the narrowed terminal, so that the limit of 27 is known to have
    // been met by at least one drawn line.
    narrow += line.size() <= 27;
  }
  EXPECT_EQ(rows_seen, 30u);
  EXPECT_EQ(messages, 1u);
  // 30 rows take 2.9 s, and a drawing on every third row makes about ten.
  EXPECT_GE(drawn, 8u);
  EXPECT_GE(narrow, 1u);
}

}  // namespace
}  // namespace adc8::recorder
