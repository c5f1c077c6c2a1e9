// Runs one program as the emulated PC runs it, but in-process on the
// simulated card with the same keys, and prints the port accesses it made
// and the data file it left: what the emulator's log and the guest's work
// folder must show.
//
//   qemu_expected_runs PROGRAM DATA_FILE|- STARTER|- STEPS...
//
// STARTER is put into the program's directory as DATA_FILE before the run.
// A step is a function key ("F1" to "F10") or "show:MS", a live display that
// runs until the next key. The emulated PC lets the display run for MS
// milliseconds; here it runs for a fixed number of passes, so its passes are
// printed apart and the host lets their number differ:
//
//   before ACCESS     up to and with the key that opens the display
//   pass              the start of one pass of the display (between two
//   display ACCESS    looks at the keyboard)
//   after ACCESS      from the key that closes the display to the end
//   status N          the program's exit status
//   file NAME HEX     the data file after the run ("missing" when none)
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/text_screen.h"
#include "sim/simulated_card.h"
#ifdef ADC8_QEMU_RUNS_VOLTDIO
#include "voltdio/voltdio.h"
#endif
#ifdef ADC8_QEMU_RUNS_TCMETER
#include "tcmeter/tcmeter.h"
#endif
#ifdef ADC8_QEMU_RUNS_VOLTMTR
#include "voltmtr/voltmtr.h"
#endif
#ifdef ADC8_QEMU_RUNS_MVMETER
#include "mvmeter/mvmeter.h"
#endif

namespace {

using namespace adc8;

// The passes of the display taken here: enough to show its cycle (rtdtemp's
// kind goes through the eight channels one reading per pass) a few times.
constexpr int display_passes = 40;

struct Event {
  enum class Kind { access, look, key_done } kind;
  std::string access;
};

struct ScriptEnd : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Looks at the keyboard with no port access between them, after which a
// program is taken to wait for a key it will not get.
constexpr int idle_looks_limit = 100000;

// The keys of the steps as DOS codes, each display as a wait for its passes.
// Every look at the keyboard goes into the event list, so that the accesses
// between two looks make one pass.
class StepKeyboard final : public Keyboard {
 public:
  StepKeyboard(Clock& clock, std::vector<Event>& events) : clock_(clock), events_(events) {}

  void key(int first, int second = -1) {
    items_.push_back({first, 0});
    if (second >= 0) items_.push_back({second, 0});
    items_.back().ends_step = true;
  }
  void display() { items_.push_back({-1, 0}); }

  bool key_waiting() override { return look(); }
  bool key_waiting_idle(int max_ms) override {
    if (look()) return true;
    clock_.sleep_ms(static_cast<std::uint64_t>(max_ms));
    return false;
  }
  int read_key() override {
    if (!look() && !items_.empty() && items_.front().code < 0) items_.pop_front();  // a wait on the display's end
    if (items_.empty()) throw ScriptEnd("the program still runs after its last key");
    Item item = items_.front();
    items_.pop_front();
    if (item.ends_step) events_.push_back({Event::Kind::key_done, ""});
    return item.code;
  }
  bool closing() const override { return false; }
  void set_text_entry(bool) override {}  // the steps give key codes, not a terminal's bytes

 private:
  struct Item {
    int code;  // -1: the display runs
    int passes_seen;
    bool ends_step = false;
  };

  // True when a key is due. A look after at least one access ends a pass.
  bool look() {
    bool after_access = !events_.empty() && events_.back().kind == Event::Kind::access;
    if (after_access) {
      events_.push_back({Event::Kind::look, ""});
      idle_looks_ = 0;
    } else if (++idle_looks_ > idle_looks_limit) {
      throw ScriptEnd(items_.empty() ? "the program still runs after its last key"
                                     : "the program waits for a key, not in its display");
    }
    if (items_.empty()) return false;
    Item& front = items_.front();
    if (front.code >= 0) return true;
    if (after_access) ++front.passes_seen;
    if (front.passes_seen < display_passes) return false;
    items_.pop_front();
    return !items_.empty();
  }

  Clock& clock_;
  std::vector<Event>& events_;
  std::deque<Item> items_;
  int idle_looks_ = 0;
};

using Run = int (*)(Pc&);

const std::map<std::string, Run>& programs() {
  static const std::map<std::string, Run> table = {
#ifdef ADC8_QEMU_RUNS_VOLTDIO
      {"voltdio", voltdio::run},
#endif
#ifdef ADC8_QEMU_RUNS_TCMETER
      {"tcmeter", tcmeter::run},
#endif
#ifdef ADC8_QEMU_RUNS_VOLTMTR
      {"voltmtr", voltmtr::run},
#endif
#ifdef ADC8_QEMU_RUNS_MVMETER
      {"mvmeter", mvmeter::run},
#endif
  };
  return table;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// Prints the events: the accesses before the display, its passes, and the
// accesses after it. The display begins once the key before it is read and
// ends once the key after it is read.
void print_events(const std::vector<Event>& events, int display_step) {
  int steps_done = 0;
  bool pass_open = false;
  for (const Event& event : events) {
    if (event.kind == Event::Kind::key_done) {
      ++steps_done;
      continue;
    }
    bool in_display = display_step >= 0 && steps_done == display_step;
    if (event.kind == Event::Kind::look) {
      pass_open = false;
      continue;
    }
    if (in_display && !pass_open) {
      std::printf("pass\n");
      pass_open = true;
    }
    const char* section = display_step < 0 || steps_done < display_step ? "before" : in_display ? "display" : "after";
    std::printf("%s %s\n", section, event.access.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: qemu_expected_runs PROGRAM DATA_FILE|- STARTER|- STEPS...\n");
    return 2;
  }
  auto program = programs().find(argv[1]);
  if (program == programs().end()) {
    std::fprintf(stderr, "qemu_expected_runs: %s is not built into this tool\n", argv[1]);
    return 2;
  }
  std::string data_file = argv[2];
  std::string starter = argv[3];

  char directory_template[] = "/tmp/adc8-qemu-expected-XXXXXX";
  if (!mkdtemp(directory_template)) {
    std::perror("qemu_expected_runs: mkdtemp");
    return 2;
  }
  std::filesystem::path directory = directory_template;
  if (starter != "-") {
    std::error_code error;
    std::filesystem::copy_file(starter, directory / data_file, error);
    if (error) {
      std::fprintf(stderr, "qemu_expected_runs: cannot copy %s: %s\n", starter.c_str(), error.message().c_str());
      return 2;
    }
  }

  // A bus with nothing on it reads all ones: the converter looks ready with
  // the count 4095 and all three digital inputs set. The simulated card
  // answers the same, and its conversions are done at once, so that the
  // first look at the ready bit finds it set, as on the emulated bus.
  VirtualClock clock;
  sim::FixedSignals signals;
  for (int input = 0; input <= 8; ++input) signals.set_count(input, 4095);
  signals.set_digital_inputs(7);
  sim::SimulatedCard card(clock, signals);
  card.set_conversion_us(0);
  std::vector<Event> events;
  VirtualClock trace_clock;
  sim::TracedPortBus traced(card, trace_clock, [&events](const sim::PortAccess& access) {
    // Without the time stamp: the emulator's log has none to compare.
    std::string line = sim::trace_line(access);
    events.push_back({Event::Kind::access, line.substr(line.find(' ') + 1)});
  });

  StepKeyboard keys(clock, events);
  int display_step = -1;
  int step = 0;
  for (int i = 4; i < argc; ++i, ++step) {
    int n = 0;
    if (std::strncmp(argv[i], "show:", 5) == 0) {
      if (display_step >= 0) {
        std::fprintf(stderr, "qemu_expected_runs: one display per run\n");
        return 2;
      }
      keys.display();
      // The display is open from the step before it to the step after it.
      display_step = step;
      --step;  // the display itself is no key
    } else if (std::sscanf(argv[i], "F%d", &n) == 1 && n >= 1 && n <= 10) {
      keys.key(0, 58 + n);
    } else {
      std::fprintf(stderr, "qemu_expected_runs: unknown step %s\n", argv[i]);
      return 2;
    }
  }

  TextScreen screen;
  DirectoryFiles files(directory);
  Pc pc{screen, keys, clock, traced, files};
  int status = -1;
  try {
    status = program->second(pc);
  } catch (const ScriptEnd& end) {
    std::fprintf(stderr, "qemu_expected_runs: %s: %s\n", argv[1], end.what());
    std::filesystem::remove_all(directory);
    return 1;
  }
  print_events(events, display_step);
  std::printf("status %d\n", status);
  if (data_file != "-") {
    std::filesystem::path path = files.locate(data_file);
    if (std::filesystem::exists(path)) std::printf("file %s %s\n", data_file.c_str(), hex(read_bytes(path)).c_str());
    else std::printf("file %s missing\n", data_file.c_str());
  }
  std::filesystem::remove_all(directory);
  return 0;
}
