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
  Pc pc{screen, *terminal, clock, ports, files};
  int status = 0;
  std::string message;
  std::string failure_report;
  try {
    status = program(pc);
    terminal->flush();
  } catch (const ProgramFailure& failure) {
    failure_report = failure.report();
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
  if (!failure_report.empty()) std::fprintf(stderr, "%s\n", failure_report.c_str());
  return status;
}

}  // namespace adc8
