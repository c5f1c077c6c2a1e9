#include "platform/terminal/run_in_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/data_files.h"
#include "platform/program_failure.h"
#include "platform/terminal/terminal.h"
#include "platform/text_screen.h"

namespace adc8 {

bool standard_input_is_a_terminal() {
  if (isatty(STDIN_FILENO)) return true;
  std::fprintf(stderr, "%s: the standard input is not a terminal\n", program_invocation_short_name);
  return false;
}

namespace {

// The program's clock in the terminal. The terminal is sent what changed on
// the screen when the program looks at the keyboard; a program that draws
// and then waits without looking (a display that pauses between passes, a
// multiplexer left to settle) would hide what it drew for the whole wait.
// So a wait of a millisecond or more sends it first, within the wait.
class ScreenSendingClock final : public Clock {
 public:
  ScreenSendingClock(Clock& inner, Terminal& terminal) : inner_(inner), terminal_(terminal) {}
  std::uint64_t now_us() override { return inner_.now_us(); }
  void sleep_us(std::uint64_t us) override {
    if (us < sending_wait_us) {
      inner_.sleep_us(us);
      return;
    }
    const std::uint64_t start_us = inner_.now_us();
    terminal_.send_before_wait(us);
    // The sending counts towards the wait, less a microsecond for the
    // clock's resolution, so that the wait never ends early.
    const std::uint64_t spent_us = inner_.now_us() - start_us;
    const std::uint64_t credit_us = spent_us > 0 ? spent_us - 1 : 0;
    inner_.sleep_us(us > credit_us ? us - credit_us : 0);
  }

 private:
  static constexpr std::uint64_t sending_wait_us = 1000;
  Clock& inner_;
  Terminal& terminal_;
};

}  // namespace

int run_in_terminal(PortBus& ports, Clock& clock, const Program& program) {
  std::setlocale(LC_ALL, "");
  std::error_code error;
  std::filesystem::path directory = std::filesystem::current_path(error);
  if (error) directory = ".";
  DirectoryFiles files(directory);
  TextScreen screen;

  std::optional<Terminal> terminal;
  try {
    terminal.emplace(screen);
  } catch (const TerminalUnavailable& e) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.what());
    return 1;
  }

  // Whatever ends the program, the terminal is given back before anything
  // is said on stderr, so the message stays readable.
  ScreenSendingClock program_clock(clock, *terminal);
  Pc pc{screen, *terminal, program_clock, ports, files};
  int status = 0;
  std::string message;
  std::string failure_line_text;
  try {
    status = program(pc);
    terminal->flush();
  } catch (const ProgramFailure& failure) {
    failure_line_text = failure_line(program_invocation_short_name, failure);
    status = failure.number;
  } catch (const ProgramAborted& aborted) {
    status = 128 + aborted.signal_number;
  } catch (const std::exception& e) {
    message = e.what();
    status = 1;
  } catch (...) {
    message = "ended by an unknown error";
    status = 1;
  }
  terminal.reset();
  if (!message.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  if (!failure_line_text.empty()) std::fprintf(stderr, "%s\n", failure_line_text.c_str());
  return status;
}

}  // namespace adc8
