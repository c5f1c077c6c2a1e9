/*
 * Places text on the screen, turns key codes into key texts and edits one typed line in place. Key
 * texts have one character for an ordinary key and two for an extended one, so callers can tell
 * them apart by length. The line entry bypasses key texts and reads raw codes, keeping a record of
 * each cell it covers. Text goes out in whatever colours the screen currently has, so callers set
 * them first.
 */
#include "console/console.h"

#include <algorithm>
#include <vector>

namespace adc8::console {

void clear_screen(TextScreen& screen) { screen.clear(); }

void write_at(TextScreen& screen, int column, int row, std::initializer_list<std::string_view> texts) {
  screen.move_cursor(column, row);
  for (std::string_view text : texts) screen.write(text);
  screen.move_cursor(1, row + 1);
}

// The braces make a string of two characters; with parentheses the 0 would be taken as a repeat
// count and the result would be empty.
std::string extended_key(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

namespace {

std::string key_text(Keyboard& keyboard) {
  const int code = keyboard.read_key();
  // An extended key arrives as two codes, 0 and then its scan code; both are taken here, so the
  // scan code is not mistaken for the next key.
  if (code == 0) return extended_key(keyboard.read_key());
  return std::string(1, static_cast<char>(code));
}

// Idle screens look at the keyboard this often; a key still wakes them at once.
constexpr int idle_poll_ms = 20;

constexpr int key_enter = 13;
constexpr int key_backspace = 8;
constexpr int key_escape = 27;

}  // namespace

std::string poll_key(Keyboard& keyboard) { return keyboard.key_waiting() ? key_text(keyboard) : std::string(); }

std::string next_key(Keyboard& keyboard) {
  while (!keyboard.key_waiting_idle(idle_poll_ms)) {
  }
  return key_text(keyboard);
}

std::optional<std::string> line_entry(TextScreen& screen, Keyboard& keyboard, int column, int row) {
  // What stood under each typed character, to show again when it is taken back.
  struct Covered {
    int column, row;
    Cell cell;
  };
  // Grows and shrinks in step with typed, so a test that typed is not empty also covers the back()
  // in take_back.
  std::vector<Covered> covered;
  std::string typed;
  const auto take_back = [&] {
    const Covered& c = covered.back();
    const std::uint8_t attribute = screen.attribute();
    screen.move_cursor(c.column, c.row);
    screen.set_attribute(c.cell.attribute);
    screen.write(std::string(1, static_cast<char>(c.cell.character)));
    screen.set_attribute(attribute);
    screen.move_cursor(c.column, c.row);
    covered.pop_back();
    typed.pop_back();
  };

  const TextEntry text_entry(keyboard);  // Esc takes back the line, even before a digit
  screen.move_cursor(column, row);
  screen.set_cursor_shape(CursorShape::underline);
  // Set by Enter alone: Enter on an empty line gives an empty string, while a closing session
  // gives no value.
  std::optional<std::string> entered;
  while (!keyboard.closing()) {
    const int code = keyboard.read_key();
    if (code == key_enter) {
      entered = typed;
      break;
    }
    if (code == 0) {
      // The scan code is read before typed is tested, so it is used up even on an empty line; left
      // behind, the Left arrow's 75 would be typed as "K".
      if (keyboard.read_key() == scan_left && !typed.empty()) take_back();
    } else if (code == key_backspace) {
      if (!typed.empty()) take_back();
    } else if (code == key_escape) {
      while (!typed.empty()) take_back();
    } else if (code >= ' ' && code != 127 && typed.size() < max_text_length) {
      // The cell has to be saved before the write below replaces it.
      covered.push_back({screen.cursor_column(), screen.cursor_row(),
                         screen.cell(screen.cursor_column(), screen.cursor_row())});
      typed += static_cast<char>(code);
      screen.write(std::string(1, static_cast<char>(code)));
    }
  }
  screen.set_cursor_shape(CursorShape::hidden);
  return entered;
}

LiveField::LiveField(int column, int row, std::string frame) : column_(column), row_(row), frame_(std::move(frame)) {}

void LiveField::show(TextScreen& screen, std::string_view value) {
  std::string line(value);
  if (line.size() < frame_.size()) line += frame_.substr(line.size());
  // With a frame of 6 characters, a value of 4 after one of 8 is filled up with 2 frame characters
  // and 2 blanks; the remembered length then falls back to 6.
  if (line.size() < shown_length_) line.append(shown_length_ - line.size(), ' ');
  shown_length_ = std::max(value.size(), frame_.size());
  write_at(screen, column_, row_, line);
}

void report_failure(TextScreen& screen, int number, std::string what_failed) {
  if (screen.cursor_column() != 1) screen.move_cursor(1, screen.cursor_row() + 1);
  screen.write("Error " + std::to_string(number));
  throw ProgramFailure(number, std::move(what_failed));
}

}  // namespace adc8::console
