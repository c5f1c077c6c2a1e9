/*
 * Gives tests a simulated machine to run programs on: scratch folders for data files, input
 * signals scheduled over simulated time, and checks of the screen and the port log. Signals are
 * set up before or during a run and looked up by the time passed in, so no real time enters their
 * values. A run ends with the program's own result or with the end of the key script, and the
 * screen and port log can then be compared.
 */
#include "tests/harness/virtual_pc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"

namespace adc8::testing {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "adc8-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TemporaryDirectory::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void TemporaryDirectory::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TemporaryDirectory::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

// Returns once the coarse clock is strictly later than the file's last status change, so that a
// change made afterwards gets a different time stamp. The coarse clock advances in ticks, so two
// quick changes could otherwise carry equal times.
void wait_past_change_of(const std::filesystem::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > status.st_ctim.tv_sec ||
        (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec))
      return;
    ::usleep(1000);
  }
}

void ScheduledSignals::set(std::uint64_t from_us, int input, int count) { changes_.push_back({from_us, input, count}); }

// Digital inputs share the list of changes under input number -1.
void ScheduledSignals::set_digital(std::uint64_t from_us, int bits) { changes_.push_back({from_us, -1, bits}); }

void ScheduledSignals::set_sequence(int input, std::function<int(int)> sequence) {
  sequences_[input] = std::move(sequence);
}

// A sequence takes precedence over scheduled changes and ignores the time: each call uses up one
// conversion, numbered from 0.
int ScheduledSignals::count(int input, std::uint64_t now_us) {
  if (sequences_[input]) return sequences_[input](conversions_[input]++);
  return latest(input, now_us);
}

int ScheduledSignals::latest(int input, std::uint64_t now_us) {
  std::optional<int> value;
  std::uint64_t latest = 0;
  // The latest change already due wins, and among equal times the one added last. With 100 from 0
  // us and 200 from 500 us, time 400 gives 100 and time 500 gives 200.
  for (const Change& c : changes_)
    if (c.input == input && c.from_us <= now_us && c.from_us >= latest) latest = c.from_us, value = c.value;
  if (value) return *value;
  if (!underneath_) return 0;
  return input < 0 ? underneath_->digital_inputs(now_us) : underneath_->count(input, now_us);
}

int ScheduledSignals::digital_inputs(std::uint64_t now_us) { return latest(-1, now_us); }

VirtualPc::VirtualPc() = default;

// Other exceptions, such as a program's failure report, pass through to the caller.
std::optional<int> VirtualPc::run(const std::function<int()>& program) {
  try {
    return program();
  } catch (const ScriptEnded&) {
    return std::nullopt;
  }
}

std::vector<std::string> VirtualPc::port_lines(std::size_t from) const {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < port_log.size(); ++i) {
    std::string line = sim::trace_line(port_log[i]);
    // Drops the line's first field; a line without a space stays whole, since npos + 1 is 0.
    lines.push_back(line.substr(line.find(' ') + 1));
  }
  return lines;
}

::testing::AssertionResult screen_shows(const TextScreen& screen, int column, int row, std::string_view text,
                                        std::optional<std::uint8_t> attribute) {
  // In code page 437 a character is one byte, so the size equals the number of screen cells; an
  // umlaut would count twice in UTF-8.
  const std::string expected = to_cp437(text);
  const int length = static_cast<int>(expected.size());
  const std::string actual = screen.text_at(column, row, length);
  std::ostringstream problem;
  if (actual != cp437_to_utf8(expected))
    problem << "text at column " << column << ", row " << row << ": expected [" << text << "], got [" << actual
            << "]\n";
  if (attribute) {
    for (int c = column; c < column + length; ++c) {
      if (screen.cell(c, row).attribute != *attribute) {
        problem << "attribute at column " << c << ", row " << row << ": expected 0x" << std::hex
                << int(*attribute) << ", got 0x" << int(screen.cell(c, row).attribute) << std::dec << "\n";
        break;
      }
    }
  }
  if (problem.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem.str() << "screen:\n" << screen.dump();
}

}  // namespace adc8::testing
