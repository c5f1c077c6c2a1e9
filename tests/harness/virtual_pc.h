// The in-process test bench: a program on a virtual PC with a cell screen,
// scripted keys, a virtual clock, the simulated card with a log of every port
// access, and its data files in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/pc.h"
#include "platform/testing/faulty_file_calls.h"
#include "platform/testing/scripted_keyboard.h"
#include "platform/text_screen.h"
#include "sim/simulated_card.h"

namespace adc8::testing {

// A directory that lives as long as the test.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

  std::string read(const std::string& name) const;
  void write(const std::string& name, std::string_view bytes) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Waits until the system's coarse clock, by which files get their times, is
// past the change time of `path`: a write from now on is later.
void wait_past_change_of(const std::filesystem::path& path);

// Inputs that follow a time line: each input keeps the count last set for a
// time at or before now.
class ScheduledSignals final : public sim::InputSignals {
 public:
  void set(std::uint64_t from_us, int input, int count);
  void set_digital(std::uint64_t from_us, int bits);
  // A count produced by a function of the number of conversions so far.
  void set_sequence(int input, std::function<int(int conversion)> sequence);
  // Inputs for which nothing is set (the digital inputs included) read
  // `underneath`, cardsim's lively default for one, instead of 0.
  void set_underneath(std::unique_ptr<sim::InputSignals> underneath) { underneath_ = std::move(underneath); }
  int count(int input, std::uint64_t now_us) override;
  int digital_inputs(std::uint64_t now_us) override;

 private:
  struct Change {
    std::uint64_t from_us;
    int input;  // 0-8, or -1 for the digital inputs
    int value;
  };
  int latest(int input, std::uint64_t now_us);
  std::vector<Change> changes_;
  std::unique_ptr<sim::InputSignals> underneath_;
  std::function<int(int)> sequences_[9];
  int conversions_[9] = {};
};

struct VirtualPc {
  VirtualPc();

  VirtualClock clock;
  TextScreen screen;
  ScriptedKeyboard keys{clock};
  ScheduledSignals signals;
  sim::SimulatedCard card{clock, signals};
  std::vector<sim::PortAccess> port_log;
  sim::TracedPortBus ports{card, clock, [this](const sim::PortAccess& a) { port_log.push_back(a); }};
  TemporaryDirectory directory;
  // The disk under the files: a test makes its calls fail (a full disk).
  FaultyFileCalls file_calls;
  DirectoryFiles files{directory.path(), file_calls};
  Pc pc{screen, keys, clock, ports, files};

  // Runs `program` until it ends (its exit status) or the key script is used
  // up while it still runs (nothing).
  std::optional<int> run(const std::function<int()>& program);

  // Every port access as its trace line without the time, e.g. "outw 0x100 0x0037".
  std::vector<std::string> port_lines(std::size_t from = 0) const;
};

// Compares a run of cells with a UTF-8 text and, if given, one attribute for
// all of them; a failure shows the whole screen.
::testing::AssertionResult screen_shows(const TextScreen& screen, int column, int row, std::string_view text,
                                        std::optional<std::uint8_t> attribute = std::nullopt);

}  // namespace adc8::testing

#define EXPECT_SCREEN(screen, column, row, ...) \
  EXPECT_TRUE(::adc8::testing::screen_shows(screen, column, row, __VA_ARGS__))
