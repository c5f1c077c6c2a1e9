// The hardware launcher's order of steps: ports, then no capability, then the
// program; and the one-line refusals that end the run before the terminal.
#include "launchers/hardware/run_on_card.h"

#include <gtest/gtest.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "mvmeter/mvmeter.h"
#include "platform/installed_files.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::launch {
namespace {

// A bus with nothing behind it: reads give all bits set and writes are dropped. It lets a test
// hand over non-null ports without asking the kernel for access.
struct NoCard final : PortBus {
  std::uint8_t inb(std::uint16_t) override { return 0xFF; }
  std::uint16_t inw(std::uint16_t) override { return 0xFFFF; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}
};

// Steps that log what is done, with the answers a test sets.
struct LoggedRun {
  // The steps append here as they run, so comparing the whole vector checks the order and also
  // that no later step followed a refusal.
  std::vector<std::string> log;
  bool ports_granted = true;
  bool capabilities_dropped = true;
  // Good only for a null check after the run: with_card owns the bus and destroys it before
  // run_on_card returns.
  PortBus* ports_run_on = nullptr;
  // This machine's lockdown does not count: no file unless a test writes one.
  std::string lockdown_file = "/nonexistent/lockdown";
  std::string refusal = "ioperm: Operation not permitted";

  // The lambdas capture this, so the LoggedRun must outlive the returned CardRun. lock_card keeps
  // its null default, which makes with_card skip the lock, so these tests never contend for a real
  // card.
  CardRun steps() {
    CardRun steps{
        [this](std::string& error) -> std::unique_ptr<PortBus> {
          log.push_back("take ports");
          if (ports_granted) return std::make_unique<NoCard>();
          error = refusal;
          return nullptr;
        },
        [this](std::string& error) {
          log.push_back("drop capabilities");
          if (!capabilities_dropped) error = "capset: Operation not permitted";
          return capabilities_dropped;
        },
        [this](PortBus& ports, const Program&) {
          log.push_back("run");
          ports_run_on = &ports;
          // Neither 0 nor the 1 of a refusal, so a test can tell that the program's own status is
          // passed through.
          return 255;
        },
    };
    // Copied at this call, whereas the flags and the refusal are read when a step runs: a test
    // must set the path before it calls steps().
    steps.lockdown_file = lockdown_file;
    return steps;
  }
};

// Only fills the parameter: every run step in these tests ignores the program it is given.
const Program program = [](Pc&) { return 0; };

TEST(RunOnCard, takes_the_ports_then_gives_up_its_capabilities_then_runs_the_program_on_those_ports) {
  LoggedRun card;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_on_card("rtdtemp", program, card.steps()), 255);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The order matters because ioperm itself needs a capability: dropping first would leave the
  // process unable to get the ports.
  EXPECT_EQ(card.log, (std::vector<std::string>{"take ports", "drop capabilities", "run"}));
  EXPECT_NE(card.ports_run_on, nullptr);
}

TEST(RunOnCard, a_refusal_is_one_line_on_stderr_and_status_1_before_the_program_starts) {
  struct Case {
    const char* name;
    bool ports_granted, capabilities_dropped;
    std::vector<std::string> steps_taken;
    std::string message;
  };
  // The second case gets its ports but fails the drop, and its expected log ends there: the
  // program must not start while privileges may still be held.
  const Case cases[] = {
      {"ports refused", false, true, {"take ports"},
       "voltdio: cannot reach the converter card: ioperm: Operation not permitted; without a card, "
       "'cardsim voltdio' runs it on a simulated one\n"},
      {"capabilities kept", true, false, {"take ports", "drop capabilities"},
       "voltdio: cannot give up its privileges after taking the card's ports: capset: Operation not permitted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedRun card;
    card.ports_granted = c.ports_granted;
    card.capabilities_dropped = c.capabilities_dropped;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_on_card("voltdio", program, card.steps()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(card.log, c.steps_taken);
  }
}

// On a locked kernel with_card cuts the refusal at its first "; " and appends the lockdown text.
// Here "ioperm: Operation not permitted; give it CAP_SYS_RAWIO" keeps its first 31 characters, so
// the advice about the capability disappears.
TEST(RunOnCard, a_refusal_on_a_locked_down_kernel_says_that_no_capability_helps) {
  const std::string file = ::testing::TempDir() + "lockdown";
  const std::string plain =
      "mvmeter: cannot reach the converter card: ioperm: Operation not permitted; give it CAP_SYS_RAWIO; "
      "without a card, 'cardsim mvmeter' runs it on a simulated one\n";
  const auto locked = [](const char* mode) {
    return std::string("mvmeter: cannot reach the converter card: ioperm: Operation not permitted; the kernel is "
                       "locked down (") + mode + ", as under Secure Boot) and refuses port access to every program, "
                       "root too; without a card, 'cardsim mvmeter' runs it on a simulated one\n";
  };
  // Only a bracketed integrity or confidentiality counts as locked. With "[none]" or no file,
  // lockdown_mode returns an empty string and the refusal is printed whole, advice included.
  const struct {
    const char* shown;  // the file's line; nullptr: no file
    std::string message;
  } cases[] = {
      {"none [integrity] confidentiality\n", locked("integrity")},
      {"none integrity [confidentiality]\n", locked("confidentiality")},
      {"[none] integrity confidentiality\n", plain},
      {nullptr, plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "no file");
    // Clears what the previous case wrote; otherwise the case without a file would still find one.
    std::remove(file.c_str());
    // The temporary stream closes at the end of this statement, so the line is on disk before
    // run_on_card reads it.
    if (c.shown) std::ofstream(file) << c.shown;
    LoggedRun card;
    card.ports_granted = false;
    card.lockdown_file = file;
    card.refusal = "ioperm: Operation not permitted; give it CAP_SYS_RAWIO";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_on_card("mvmeter", program, card.steps()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  std::remove(file.c_str());
}

TEST(RunOnCard, help_and_version_are_answered_before_the_ports_and_other_arguments_are_ignored) {
  const ProgramAbout about{"voltdio", "Shows voltages.\n"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> steps_taken;
    std::string output;
  };
  // An empty list of steps proves that the answer came before the ports were asked for. An unknown
  // "-x" neither stops the search for a known option nor keeps the program from running, as the
  // last case shows with status 255.
  const Case cases[] = {
      {{"--help"}, 0, {}, usage_text(about)},
      {{"-x", "--version", "--help"}, 0, {}, "voltdio (adc8) " + std::string(version) + "\n"},
      {{"-x", "file"}, 255, {"take ports", "drop capabilities", "run"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    LoggedRun card;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_on_card(about, c.args, program, card.steps()), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(card.log, c.steps_taken);
  }
}

TEST(RunOnCard, each_programs_usage_fits_80_columns_and_names_its_data_file_and_the_starter_files) {
  const std::pair<ProgramAbout, const char*> programs[] = {
      {rtdtemp::about, "PT100.DAT"}, {voltdio::about, "VOLTDIO.DAT"}, {tcmeter::about, "THERM1.DAT"},
      {voltmtr::about, "voltmtr.dat"}, {mvmeter::about, "MVMETER.DAT"},
  };
  for (const auto& [about, file] : programs) {
    SCOPED_TRACE(about.name);
    const std::string usage = usage_text(about);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(usage.rfind("Usage: " + std::string(about.name) + " [--help | --version]\n", 0), 0u) << usage;
    EXPECT_NE(usage.find(file), std::string::npos) << usage;
    // Run from the build, the folder named is the sources' examples/, where
    // the file is; built for a package, the installed folder alone.
    EXPECT_NE(usage.find(starter_files_folder()), std::string::npos) << usage;
    // The starter file is looked for on disk only when the folder is the one in the sources; for
    // an installed folder just the path is compared.
    if (starters_from_source) {
      EXPECT_EQ(starter_files_folder(), std::string(source_examples_folder));
      EXPECT_TRUE(std::filesystem::is_regular_file(starter_files_folder() + file)) << starter_files_folder() << file;
    } else {
      EXPECT_EQ(starter_files_folder(), std::string(installed_examples_folder));
    }
    std::istringstream lines(usage);
    // getline strips the newline, so a line of exactly 80 bytes still passes.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// The capability lines of /proc/self/status, as the kernel sees this process.
std::string capability_sets() {
  // The bounding set, CapBnd, is left out on purpose: capset does not change it, so it may stay
  // non-zero after a complete drop.
  std::ifstream status("/proc/self/status");
  std::string line, sets;
  while (std::getline(status, line))
    if (line.rfind("CapInh:", 0) == 0 || line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0 ||
        line.rfind("CapAmb:", 0) == 0)
      sets += line + "\n";
  return sets;
}

// Compared as exact text, so the order of the lines, the tab and the 16 digits must match what the
// kernel prints.
const std::string no_capability =
    "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\nCapAmb:\t0000000000000000\n";

// The kernel's own steps in a child process (the capabilities it gives up
// are gone for good): the ports through ioperm where this kernel grants them,
// else a bus without a card, and a program that reports what it holds.
TEST(RunOnCard, the_program_runs_holding_no_capability_and_cannot_take_ports_again) {
  // With nothing held at the start, the empty sets seen later would prove nothing about the drop.
  if (capability_sets() == no_capability) GTEST_SKIP() << "this test process holds no capability to give up";

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    // The drop and the lock stay the kernel's own: if the card's lock cannot be taken, the child
    // ends with status 1 and the check of its status fails.
    CardRun steps = kernel_card_run();
    // Copied before take_ports is replaced; calling steps.take_ports from inside the new lambda
    // would recurse without end.
    auto kernel_ports = steps.take_ports;
    bool real_ports = false;
    steps.take_ports = [&](std::string& error) -> std::unique_ptr<PortBus> {
      if (auto ports = kernel_ports(error)) {
        real_ports = true;
        return ports;
      }
      // A refusal passed on would end the run before the drop, the very step under test.
      return std::make_unique<NoCard>();
    };
    steps.run = [&](PortBus&, const Program&) {
      std::string seen = capability_sets();
      // Without CAP_SYS_RAWIO the kernel refuses further ports.
#if defined(__x86_64__) || defined(__i386__)
      if (real_ports) seen += ioperm(0x80, 1, 1) == -1 && errno == EPERM ? "ioperm refused\n" : "ioperm granted\n";
#endif
      (void)!write(report[1], seen.data(), seen.size());
      return 0;
    };
    // _exit leaves the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    _exit(run_on_card("rtdtemp", program, steps));
  }
  // While the parent holds a write end open, read never reports end of file and the loop below
  // would hang.
  close(report[1]);
  std::string seen;
  char buffer[512];
  // Drained before waitpid, so the child cannot block on a full pipe while the parent waits for
  // it.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  if (seen.find("ioperm") != std::string::npos) {
    EXPECT_EQ(seen, no_capability + "ioperm refused\n");
  } else {
    EXPECT_EQ(seen, no_capability);
  }
}

}  // namespace
}  // namespace adc8::launch
