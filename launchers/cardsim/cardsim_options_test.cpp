/*
 * Tests the command line at two levels: parse_command_line alone, by the options or the error it
 * returns, and run_cardsim as a whole, with a small runner in place of the terminal. RunTest gives
 * the second group a scratch directory, a virtual clock and captured output. Its programs use the
 * card through the ports and move the clock by known amounts, so the times expected in the trace
 * and stats files are exact. The tests then compare those files, the exit status and the error
 * text.
 */
#include "launchers/cardsim/cardsim_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "launchers/cardsim/cardsim.h"
#include "platform/data_files.h"
#include "platform/text_screen.h"

namespace adc8::sim {
namespace {

// The order matters: the error texts expected below list the known programs as "rtdtemp, voltdio".
const std::vector<std::string> programs = {"rtdtemp", "voltdio"};

CardsimOptions options_for(std::string program) {
  CardsimOptions o;
  o.program = std::move(program);
  return o;
}

TEST(CommandLineTest, GoodLines) {
  struct Case {
    std::vector<std::string> args;
    CardsimOptions expected;
  };
  std::vector<Case> cases;
  cases.push_back({{"rtdtemp"}, options_for("rtdtemp")});
  {
    CardsimOptions o = options_for("voltdio");
    o.inputs.counts[0] = 100;
    o.inputs.counts[8] = 4095;
    o.inputs.digital_inputs = 5;
    o.conversion_us = 0;
    o.stuck = true;
    o.trace_file = "t.log";
    o.stats_file = "s.txt";
    o.inputs_file = "in.txt";
    o.seed = 42;
    // Mixes both ways of giving a value. In "--input=8=4095" the first '=' ends the option's name
    // and the second parts input 8 from its count, both at the top of their range.
    cases.push_back({{"--input", "0=100", "--input=8=4095", "--digital-inputs=5", "--conversion-us", "0", "--stuck",
                      "--trace=t.log", "--stats", "s.txt", "--inputs", "in.txt", "--seed=42", "voltdio"},
                     o});
  }
  {
    // Options after the program too; a later --input for the same input wins.
    CardsimOptions o = options_for("rtdtemp");
    o.inputs.counts[3] = 2;
    o.conversion_us = 99'999;  // the longest the programs can wait for
    cases.push_back({{"rtdtemp", "--input", "3=1", "--input=3=2", "--conversion-us=99999"}, o});
  }
  {
    CardsimOptions o = options_for("rtdtemp");
    // A named 0 is not the same as no value: the optional holds 0, and the inputs then count as
    // set.
    o.inputs.digital_inputs = 0;
    cases.push_back({{"--digital-inputs", "0", "--", "rtdtemp"}, o});
  }
  // The options are compared as a whole, so an option that sets a field it should not also fails
  // the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line = parse_command_line(c.args, programs);
    EXPECT_EQ(line.error, "");
    EXPECT_FALSE(line.help);
    EXPECT_TRUE(line.options == c.expected);
  }
  // What counts is whether an input was named, not its value: "--input=8=0" ends the lively
  // default although unnamed inputs read 0 too. --stuck and --seed name no input and leave it on.
  EXPECT_TRUE(parse_command_line({"rtdtemp"}, programs).options.lively());
  EXPECT_FALSE(parse_command_line({"--digital-inputs=0", "rtdtemp"}, programs).options.lively());
  EXPECT_FALSE(parse_command_line({"--inputs=f", "rtdtemp"}, programs).options.lively());
  EXPECT_FALSE(parse_command_line({"--input=8=0", "rtdtemp"}, programs).options.lively());
  EXPECT_TRUE(parse_command_line({"--stuck", "--seed=3", "rtdtemp"}, programs).options.lively());
  EXPECT_TRUE(parse_command_line({"--help"}, programs).help);
  EXPECT_TRUE(parse_command_line({"rtdtemp", "--help"}, programs).help);
  EXPECT_TRUE(parse_command_line({"-h"}, programs).help);
  EXPECT_TRUE(parse_command_line({"--version"}, programs).version);
  // The unknown program goes unnoticed because --version ends the reading before it.
  EXPECT_TRUE(parse_command_line({"--input=0=1", "--version", "nosuch"}, programs).version);
}

TEST(CommandLineTest, BadLinesGiveOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Several cases sit one step past a limit: input 9, count 4096, digital inputs 8 and 100000 us.
  // Others check that signs and an empty number are refused, and that names are matched with their
  // case.
  for (const Case& c : std::vector<Case>{
           {{}, "no program given (known: rtdtemp, voltdio)"},
           {{"--stuck"}, "no program"},
           {{"nosuch"}, "unknown program 'nosuch' (known: rtdtemp, voltdio)"},
           {{"RTDTEMP"}, "unknown program"},
           {{"rtdtemp", "voltdio"}, "one program only"},
           {{"--frobnicate", "rtdtemp"}, "unknown option '--frobnicate'"},
           {{"-s", "rtdtemp"}, "unknown option '-s'"},
           {{"--input"}, "--input needs a value"},
           {{"--input=9=100", "rtdtemp"}, "--input wants N=COUNT"},
           {{"--input", "0=4096", "rtdtemp"}, "'0=4096'"},
           {{"--input", "0", "rtdtemp"}, "--input wants"},
           {{"--input", "=5", "rtdtemp"}, "--input wants"},
           {{"--input", "-1=5", "rtdtemp"}, "--input wants"},
           {{"--input", "1=+5", "rtdtemp"}, "--input wants"},
           {{"--digital-inputs=8", "rtdtemp"}, "--digital-inputs wants a number 0-7, not '8'"},
           {{"--digital-inputs=", "rtdtemp"}, "--digital-inputs wants"},
           {{"--conversion-us", "100000", "rtdtemp"}, "--conversion-us wants microseconds 0-99999, not '100000'"},
           {{"--conversion-us", "fast", "rtdtemp"}, "--conversion-us wants"},
           {{"--stuck=yes", "rtdtemp"}, "--stuck takes no value"},
           {{"--help=me"}, "--help takes no value"},
           {{"--version=2"}, "--version takes no value"},
           {{"-H", "rtdtemp"}, "unknown option '-H'"},
           {{"--trace=", "rtdtemp"}, "--trace wants a file name"},
           {{"--stats=", "rtdtemp"}, "--stats wants a file name"},
           {{"--inputs", "", "rtdtemp"}, "--inputs wants a file name"},
           {{"--seed", "x", "rtdtemp"}, "--seed wants"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line = parse_command_line(c.args, programs);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(line.error.rfind("cardsim: ", 0), 0u) << line.error;
    EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
    // run_cardsim adds the line end itself when it prints the error.
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

// run_cardsim with a runner in place of the terminal.
struct RunTest : ::testing::Test {
  RunTest() {
    // The test's name is part of the path, so tests of one run do not share files; the destructor
    // removes the directory with all that is in it.
    dir = std::filesystem::temp_directory_path() /
          ("cardsim_run_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~RunTest() override { std::filesystem::remove_all(dir); }

  // Runs cardsim; the program reads input 3 and the digital inputs through
  // the ports and ends with exit status 7.
  int run(std::vector<std::string> args) {
    Runner runner = [this](PortBus& ports, Clock& c, const Program& program) {
      // Nothing sets this back to false, so a test that runs cardsim several times must do so
      // before it relies on it.
      ran = true;
      ports.outw(0x100, 0x0033);
      c.sleep_us(1000);
      // The lower four bits at 0x101 are the top of the 12-bit count and 0x100 holds the rest:
      // 0x0A and 0xBC give 0xABC = 2748. Bit 4 at 0x101 is the ready bit and the three above it
      // are the digital inputs.
      int count = ((ports.inb(0x101) & 0x0F) << 8) | ports.inb(0x100);
      seen_count = count;
      seen_ready = ports.inb(0x101) & 0x10;
      seen_digital = ports.inb(0x101) >> 5;
      // The program is only checked for being there, not run. The 7 differs from the 0, 1 and 2
      // that run_cardsim gives on its own, so it shows that the runner's status came through.
      return program ? 7 : -1;
    };
    return run_with(args, runner, [](Pc&) { return 0; });
  }
  // Runs cardsim with `runner` and `program` as its one program, "rtdtemp".
  int run_with(const std::vector<std::string>& args, const Runner& runner, const Program& program) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<ProgramEntry> table = {{"rtdtemp", program}};
    int status = run_cardsim(args, table, clock, runner, out, err);
    // contents also closes the file, so it can be called only once for each.
    stdout_text = contents(out);
    stderr_text = contents(err);
    return status;
  }
  static std::string contents(std::FILE* f) {
    // Writing left the position at the end; without going back to the start nothing would be read.
    std::rewind(f);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir;
  // Shared by all runs in one test and not reset between them.
  VirtualClock clock{0};
  bool ran = false;
  int seen_count = -1;
  bool seen_ready = false;
  int seen_digital = -1;
  std::string stdout_text, stderr_text;
};

TEST_F(RunTest, CardFollowsTheOptions) {
  EXPECT_EQ(run({"--input=3=2748", "--digital-inputs=6", "rtdtemp"}), 7);
  EXPECT_EQ(seen_count, 2748);
  EXPECT_TRUE(seen_ready);
  EXPECT_EQ(seen_digital, 6);

  // Each run builds its own card and inputs, so the count for input 3 from the run before is gone.
  EXPECT_EQ(run({"--input=4=2748", "rtdtemp"}), 7);
  EXPECT_EQ(seen_count, 0);  // not named: 0
  EXPECT_EQ(seen_digital, 0);

  EXPECT_EQ(run({"--stuck", "--input=3=5", "rtdtemp"}), 7);
  EXPECT_FALSE(seen_ready);
  EXPECT_EQ(run({"--conversion-us=2000", "--input=3=5", "rtdtemp"}), 7);
  EXPECT_FALSE(seen_ready);  // 1 ms after the write: still converting

  std::ofstream(dir / "in.txt") << "3 1000\ndin 1\n";
  // Input 3 is named in the file and on the command line; the file wins, giving 1000 and not 5.
  EXPECT_EQ(run({"--inputs", (dir / "in.txt").string(), "--input=3=5", "rtdtemp"}), 7);
  EXPECT_EQ(seen_count, 1000);
  EXPECT_EQ(seen_digital, 1);

  EXPECT_EQ(run({"rtdtemp"}), 7);  // lively: somewhere mid-range
  EXPECT_GT(seen_count, 100);
  EXPECT_LT(seen_count, 4000);
}

TEST_F(RunTest, TraceIsCompleteWhenTheProgramHasEnded) {
  std::filesystem::path trace = dir / "trace.log";
  // The clock is moved on before the run to show that trace times count from the start of the
  // trace: the first line below says 0, not 123456.
  clock.advance_us(123456);
  EXPECT_EQ(run({"--trace", trace.string(), "--input=3=2748", "--digital-inputs=7", "rtdtemp"}), 7);
  // 0xfa is made of digital inputs 7 in the top three bits (0xe0), the ready bit (0x10) and the
  // high four bits of 2748 = 0xabc (0x0a). The status is read three times, for the count, the
  // ready bit and the digital inputs.
  EXPECT_EQ(read(trace),
            "0 outw 0x100 0x0033\n"
            "1000 inb 0x101 0xfa\n"
            "1000 inb 0x100 0xbc\n"
            "1000 inb 0x101 0xfa\n"
            "1000 inb 0x101 0xfa\n");
  EXPECT_EQ(stderr_text, "");
}

// A keyboard whose every wait for a key calls `on_wait`.
struct WatchingKeyboard final : Keyboard {
  // Must be set before a program waits for a key, since calling an empty std::function throws.
  std::function<void()> on_wait;
  // A mere look does not call on_wait, which lets the tests tell it apart from a wait.
  bool key_waiting() override { return false; }
  bool key_waiting_idle(int) override {
    on_wait();
    return false;
  }
  int read_key() override {
    // cardsim wraps this keyboard in its own, which writes its files before it passes the wait on,
    // so on_wait sees them as they stand during the wait.
    on_wait();
    return 0;
  }
  bool closing() const override { return false; }
  void set_text_entry(bool) override {}
};

// Runs the program on the ports and clock given, on a plain screen and
// `keyboard`, with its files in `dir`.
Runner runner_with(Keyboard& keyboard, const std::filesystem::path& dir) {
  // The keyboard is held by reference and must outlive the runner, while the directory is copied.
  // Screen and files are made anew for each run.
  return [&keyboard, dir](PortBus& ports, Clock& clock, const Program& program) {
    TextScreen screen;
    DirectoryFiles files(dir);
    Pc pc{screen, keyboard, clock, ports, files};
    return program(pc);
  };
}

// Counts line ends, so a last line that is only partly written does not count.
std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(RunTest, TraceCanBeWatchedWhileTheProgramRuns) {
  const std::filesystem::path trace = dir / "trace.log";
  WatchingKeyboard keyboard;
  std::vector<std::size_t> seen_at_key_waits;
  keyboard.on_wait = [&] { seen_at_key_waits.push_back(line_count(read(trace))); };
  std::size_t after_sleep = 0, after_busy_stretch = 0;
  const int status = run_with({"--trace", trace.string(), "--input=0=5", "rtdtemp"}, runner_with(keyboard, dir),
                              [&](Pc& pc) {
                                pc.ports.outb(0x100, 0x30);
                                pc.clock.sleep_ms(100);  // a long wait: nothing is held back over it
                                after_sleep = line_count(read(trace));
                                // 300 ms of port accesses without a wait: held back 50 ms at most.
                                for (int i = 0; i < 300; ++i) {
                                  pc.ports.inb(0x101);
                                  // Moves the test's own clock and not pc.clock. The program's
                                  // clock writes the trace out on its waits, so going through it
                                  // would hide whether port accesses alone get the trace written.
                                  clock.advance_us(1000);
                                }
                                after_busy_stretch = line_count(read(trace));
                                pc.ports.outb(0x100, 0x31);
                                pc.keyboard.read_key();  // waiting for a key: the trace is complete
                                pc.ports.outb(0x100, 0x32);
                                pc.keyboard.key_waiting_idle(5);  // a short wait for a key: the same
                                return 0;
                              });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after_sleep, 1u);
  // One access each millisecond means that 50 ms can hold back about 51 lines, so of the 301
  // written at least 250 must be in the file.
  EXPECT_GE(after_busy_stretch, 1u + 300 - 51);
  // The first wait comes after 1 + 300 + 1 accesses and the second after one more.
  EXPECT_EQ(seen_at_key_waits, (std::vector<std::size_t>{302, 303}));
  EXPECT_EQ(line_count(read(trace)), 303u);
  EXPECT_EQ(stderr_text, "");
}

TEST_F(RunTest, ATraceThatCannotBeWrittenFailsTheRun) {
  WatchingKeyboard keyboard;
  // The program below waits for a key, so even a test that records nothing needs a function here.
  keyboard.on_wait = [] {};
  auto program = [](Pc& pc) {
    pc.ports.outb(0x100, 0x30);
    pc.keyboard.read_key();
    return 0;
  };
  // /dev/full can be opened but fails every write for want of space. So the trace is created, the
  // program runs to its end with 0, and the failure found when the trace is finished turns that
  // into 1.
  EXPECT_EQ(run_with({"--trace", "/dev/full", "rtdtemp"}, runner_with(keyboard, dir), program), 1);
  EXPECT_EQ(stderr_text, "cardsim: writing trace file '/dev/full' failed: No space left on device\n");
  // The program's own failure stays its exit status.
  auto failing = [](Pc& pc) {
    pc.ports.outb(0x100, 0x30);
    return 255;
  };
  // The status is replaced only when it is 0, so 255 stays although the trace failed as well.
  EXPECT_EQ(run_with({"--trace", "/dev/full", "rtdtemp"}, runner_with(keyboard, dir), failing), 255);
}

// The stats file counts the conversions whose ready bit the program saw, one
// line for each stretch between two waits for a key, with a trace or without.
TEST_F(RunTest, StatsCountTheConversionsReadBetweenWaitsForAKey) {
  const std::filesystem::path stats = dir / "stats.txt";
  WatchingKeyboard keyboard;
  std::vector<std::string> seen_at_key_waits;
  keyboard.on_wait = [&] { seen_at_key_waits.push_back(read(stats)); };
  auto program = [&](Pc& pc) {
    clock.advance_us(1000);
    pc.keyboard.read_key();  // no conversion yet: no line
    // A reading as tcmeter takes it: the channel byte twice, polled until ready.
    pc.ports.outb(0x100, 0x02);
    clock.advance_us(10);
    pc.ports.outb(0x100, 0x02);
    // The polls fall at 1010, 1020, 1030 and 1040 us. By the last one the 25 us conversion time
    // has passed, counted from either write, so the program has seen ready once when the loop ends
    // at 1050.
    for (int poll = 0; poll < 4; ++poll) {
      pc.ports.inb(0x101);
      clock.advance_us(10);
    }
    pc.ports.inb(0x101);  // ready was seen already: no second count
    pc.ports.outw(0x100, 0x0003);
    clock.advance_us(30);
    // Port 0x101 is the upper half of this word, so the read at 1080 must count as seeing the
    // ready bit.
    pc.ports.inw(0x100);  // the status as the high byte of a word
    pc.keyboard.key_waiting();  // a look at the keyboard ends no stretch
    clock.advance_us(500);
    pc.keyboard.key_waiting_idle(5);
    pc.ports.outb(0x100, 0x01);
    clock.advance_us(40);
    pc.ports.inb(0x101);
    // This conversion must not appear in the last line, which counts only those seen ready.
    pc.ports.outb(0x100, 0x01);  // started, never seen ready
    return 0;
  };
  for (bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "with a trace" : "without a trace");
    seen_at_key_waits.clear();
    std::vector<std::string> args = {"--stats", stats.string(), "--input=1=5", "rtdtemp"};
    if (traced) args.insert(args.begin(), {"--trace", (dir / "trace.log").string()});
    // Both passes start at time 0 and so expect the same figures. Assigning keeps the same clock
    // object, which the program refers to.
    clock = VirtualClock{0};
    EXPECT_EQ(run_with(args, runner_with(keyboard, dir), program), 0);
    // The first start is the earlier of the two writes, at 1000. The last ready time is when the
    // program saw it, 1050 + 30 = 1080, and not the 1075 at which the conversion was over.
    const std::string first = "conversions 2 first-start-us 1000 last-ready-us 1080 conversion-us 25\n";
    // Two entries for three keyboard calls, as key_waiting is only a look. The first is empty
    // because no conversion had been read by then.
    EXPECT_EQ(seen_at_key_waits, (std::vector<std::string>{"", first}));
    // No wait follows the third conversion, so its line is written when the run ends. It starts at
    // 1080 + 500 = 1580 and is seen ready 40 us later.
    EXPECT_EQ(read(stats), first + "conversions 1 first-start-us 1580 last-ready-us 1620 conversion-us 25\n");
    EXPECT_EQ(stderr_text, "");
  }
  EXPECT_EQ(run_with({"--stats", "/dev/full", "rtdtemp"}, runner_with(keyboard, dir), program), 1);
  EXPECT_EQ(stderr_text, "cardsim: writing stats file '/dev/full' failed: No space left on device\n");
}

// A program that takes arguments (the recorder) gets everything after its
// name, runs without the terminal's runner, and is counted and traced as a
// whole run.
TEST_F(RunTest, AProgramWithArgumentsTakesTheRestOfTheLineAndNeedsNoTerminal) {
  std::vector<std::string> given;
  std::vector<ProgramEntry> table = {
      {"rtdtemp", [](Pc&) { return 0; }},
      {"adc8log", nullptr, [&](PortBus& ports, Clock& c, const std::vector<std::string>& arguments) {
         given = arguments;
         ports.outb(0x100, 0x03);
         // Writing the channel twice is still one conversion in the stats line below.
         ports.outb(0x100, 0x03);
         c.sleep_us(100);
         ports.inb(0x101);
         return 5;
       }}};
  // Sets ran and returns -1, so a call by mistake shows both in the flag and in the status.
  const Runner no_terminal = [&](PortBus&, Clock&, const Program&) { return ran = true, -1; };
  const std::filesystem::path stats = dir / "stats.txt", trace = dir / "trace.txt";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // The options after adc8log repeat names that cardsim has too. If cardsim took --stuck for
  // itself, the ready bit would never come and the stats would count no conversion.
  EXPECT_EQ(run_cardsim({"--stats", stats.string(), "--trace", trace.string(), "--input=3=7", "adc8log", "rtdtemp",
                         "--count", "3", "--stuck", "--trace", "x"},
                        table, clock, no_terminal, out, err),
            5);
  EXPECT_EQ(contents(err), "");
  std::fclose(out);
  EXPECT_FALSE(ran);
  EXPECT_EQ(given, (std::vector<std::string>{"rtdtemp", "--count", "3", "--stuck", "--trace", "x"}));
  // This program has no keyboard, so the whole run is one stretch, from the first write at 0 to
  // the read at 100.
  EXPECT_EQ(read(stats), "conversions 1 first-start-us 0 last-ready-us 100 conversion-us 25\n");
  EXPECT_NE(read(trace).find(" inb 0x101 0x"), std::string::npos) << read(trace);
  // The programs of the terminal still take options after their name.
  EXPECT_EQ(parse_command_line({"rtdtemp", "--stuck"}, {"rtdtemp", "adc8log"}, {"adc8log"}).options.stuck, true);
  // rtdtemp takes no arguments of its own, so the second name is an error, even though adc8log
  // would take the rest of the line if it came first.
  EXPECT_EQ(parse_command_line({"rtdtemp", "adc8log"}, {"rtdtemp", "adc8log"}, {"adc8log"}).error,
            "cardsim: one program only, not also 'adc8log'");
}

TEST_F(RunTest, ErrorsExitWithStatus2BeforeTheProgramRuns) {
  // The first two cases fail while the line is read, the others when a file is opened. Both happen
  // before the card is used, so a wrong path is reported without a run being lost.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"nosuch"},
           {"--input=3", "rtdtemp"},
           {"--inputs", (dir / "missing.txt").string(), "rtdtemp"},
           {"--inputs", dir.string(), "rtdtemp"},
           {"--trace", (dir / "no" / "such" / "dir.log").string(), "rtdtemp"},
           {"--stats", (dir / "no" / "such" / "dir.txt").string(), "rtdtemp"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    ran = false;
    EXPECT_EQ(run(args), 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(stderr_text.rfind("cardsim: ", 0), 0u);
    EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
  }
  std::ofstream(dir / "bad.txt") << "0 1\nden 3\n";
  EXPECT_EQ(run({"--inputs", (dir / "bad.txt").string(), "rtdtemp"}), 2);
  EXPECT_NE(stderr_text.find("bad.txt: line 2: "), std::string::npos) << stderr_text;

  EXPECT_EQ(run({"--help"}), 0);
  // ran is still false from the loop above, and the runner would have set it.
  EXPECT_FALSE(ran);
  EXPECT_NE(stdout_text.find("Usage: cardsim [OPTIONS] PROGRAM"), std::string::npos);
  EXPECT_NE(stdout_text.find("rtdtemp"), std::string::npos);

  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(stdout_text, "cardsim (adc8) " ADC8_VERSION "\n");
}

}  // namespace
}  // namespace adc8::sim
