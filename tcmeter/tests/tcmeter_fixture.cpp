/*
 * Builds THERM1.DAT for the tests, splits it into lines again, and turns a run without the
 * expected failure into a test failure.
 */
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {

ProgramFailure TcmeterTest::run_to_failure() {
  if (std::optional<ProgramFailure> failure = ProgramTest::run_to_failure()) return *failure;
  ADD_FAILURE() << "the program ended without a failure report";
  // ADD_FAILURE does not stop the test, so the caller still needs a value; number 0 stands for no
  // failure.
  return ProgramFailure(0, "", "none");
}

std::string TcmeterTest::therm_file(const FileChannels& lines) {
  std::string bytes;
  for (const ChannelLines& c : lines)
    for (const std::string* line : {&c.zero_mv, &c.full_mv, &c.zero_count, &c.full_count, &c.gain, &c.offset, &c.type})
      bytes += *line + "\r\n";
  return bytes;
}

std::vector<std::string> TcmeterTest::file_lines_written() const {
  const std::string bytes = pc.directory.read(file_name);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  // After the loop `start` is just past the last CR LF; bytes beyond it would be an unfinished
  // line. An empty file passes with no lines.
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

}  // namespace adc8::tcmeter
