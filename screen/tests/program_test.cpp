#include "screen/tests/program_test.h"

#include <cerrno>

#include "platform/program_failure.h"

namespace adc8::screen {

void expect_main_menu(const TextScreen& screen, std::string_view first_line) {
  EXPECT_SCREEN(screen, 25, 10, first_line, highlight);
  const std::string_view shared_lines[] = {" Meßeingänge eichen    = F2  ", " Digitalausgänge       = F3  ",
                                           " Digitaleingänge       = F4  ", " Messung beenden       = F10 "};
  for (int i = 0; i < 4; ++i) EXPECT_SCREEN(screen, 25, 12 + 2 * i, shared_lines[i], highlight);
}

void expect_unreadable_file_ends_on_the_read_error(const std::function<int(Pc&)>& run, std::string_view program_name,
                                                   const std::string& file_name, const std::string& bytes) {
  testing::VirtualPc pc;
  pc.directory.write(file_name, bytes);
  pc.file_calls.fail(testing::FileCall::read, EIO);
  pc.keys.pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 10, " Fehler beim Lesen der Abgleichdaten ! ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 12, " Beenden des Programms mit beliebiger Taste ", highlight);
  });
  pc.keys.press(' ');
  try {
    pc.run([&] { return run(pc.pc); });
    ADD_FAILURE() << "the run did not end on its failure";
  } catch (const ProgramFailure& failure) {
    EXPECT_EQ(failure.number, 255);
    EXPECT_EQ(failure_line(program_name, failure),
              std::string(program_name) + ": " + file_name + ": cannot be read: Input/output error");
  }
  EXPECT_EQ(pc.keys.pending(), 0u);
  pc.file_calls.heal();
  EXPECT_EQ(pc.directory.read(file_name), bytes);
}

}  // namespace adc8::screen
