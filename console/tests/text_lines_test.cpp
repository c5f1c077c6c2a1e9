/*
 * Checks how file bytes are split into lines and how lines are appended, down to the exact line
 * ends.
 */
#include "console/text_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace adc8::console {
namespace {

std::vector<std::string> all_lines(std::string bytes) {
  LineReader reader(std::move(bytes));
  std::vector<std::string> lines;
  while (auto line = reader.next_line()) lines.push_back(*line);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, splits_at_cr_lf_and_takes_a_last_line_without_an_end) {
  EXPECT_EQ(all_lines(" 0\r\n 50\r\n3"), (Lines{" 0", " 50", "3"}));
  // The second CR LF ends an empty line, but nothing follows it, so there is no third line.
  EXPECT_EQ(all_lines(" 0\r\n\r\n"), (Lines{" 0", ""}));
  EXPECT_EQ(all_lines(""), Lines{});
}

TEST(LineReader, a_bare_cr_or_a_bare_lf_ends_a_line_too) {
  // The CR LF after "c" is one end; only the LF after it makes the empty line before "d".
  EXPECT_EQ(all_lines("a\rb\nc\r\n\nd"), (Lines{"a", "b", "c", "", "d"}));
}

TEST(LineReader, a_line_keeps_at_most_255_characters) {
  const Lines lines = all_lines(std::string(300, 'x') + "\r\nnext");
  // ASSERT leaves the test here, as lines[1] below would be out of bounds in a shorter list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST(LineReader, counts_the_lines_read_and_gives_nothing_after_the_last) {
  LineReader reader("a\r\nb\r\n");
  reader.next_line();
  reader.next_line();
  EXPECT_EQ(reader.lines_read(), 2);
  EXPECT_EQ(reader.next_line(), std::nullopt);
  // A read that finds nothing is not counted.
  EXPECT_EQ(reader.lines_read(), 2);
}

TEST(AppendLine, ends_every_line_with_cr_lf) {
  std::string file;
  append_line(file, " 0");
  append_line(file, "");
  EXPECT_EQ(file, " 0\r\n\r\n");
}

}  // namespace
}  // namespace adc8::console
