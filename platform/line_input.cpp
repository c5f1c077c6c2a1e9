/*
 * Reads one word from the keyboard and does its own echo and editing. A single loop takes a key
 * per pass and keeps the typed text in `line`, changing the screen in the same step. It ends on
 * Enter when the line holds a word, or with nothing once the keyboard is closing.
 */
#include "platform/line_input.h"

namespace adc8 {

namespace {

constexpr int enter = 13;
constexpr int backspace = 8;
constexpr int escape = 27;

bool is_blank(char c) { return c == ' '; }

}  // namespace

std::optional<std::string> read_word(TextScreen& screen, Keyboard& keyboard, std::size_t max_length) {
  const TextEntry text_entry(keyboard);  // Esc clears the line, even before a digit
  const int start_column = screen.cursor_column();
  const int start_row = screen.cursor_row();
  std::string line;
  auto erase_back_to = [&](std::size_t length) {
    while (line.size() > length) {
      line.pop_back();
      screen.move_cursor(start_column + static_cast<int>(line.size()), start_row);
      screen.write_plain(" ");
      screen.move_cursor(start_column + static_cast<int>(line.size()), start_row);
    }
  };
  for (;;) {
    if (keyboard.closing()) return std::nullopt;
    int code = keyboard.read_key();
    // The end can come during the wait. The 0 just read may then be the start of an F10, which the
    // next test would skip as a function key.
    if (keyboard.closing()) return std::nullopt;
    if (code == 0) {
      // Left unread, the scan code of F1, 59, would be typed as ';'.
      keyboard.read_key();  // a function or cursor key: not part of a word
      continue;
    }
    if (code == enter) {
      std::size_t begin = 0;
      while (begin < line.size() && is_blank(line[begin])) ++begin;
      if (begin == line.size()) {
        erase_back_to(0);  // an empty line: the entry stays open
        continue;
      }
      std::size_t end = begin;
      while (end < line.size() && !is_blank(line[end])) ++end;
      // For "  12 3" begin is 2 and end is 4, which gives "12".
      return line.substr(begin, end - begin);
    }
    if (code == backspace) {
      if (!line.empty()) erase_back_to(line.size() - 1);
      continue;
    }
    if (code == escape) {
      erase_back_to(0);
      continue;
    }
    if (code < 32) continue;
    if (line.size() >= max_length) continue;
    char c = static_cast<char>(code);
    line.push_back(c);
    screen.write_plain(std::string_view(&c, 1));
  }
}

}  // namespace adc8
