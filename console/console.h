// console: the console layer of tcmeter and voltmtr. Plain text at a column
// and row in two colour pairs, key texts, single-precision numbers in their
// plain decimal form and through "#" masks (number_text.h), the reading of a
// number from a text, the line entry and its first field, the live display
// of the eight inputs (live_display.h), the CR LF lines of the data files
// (text_lines.h) and the failure report that ends a program.
//
// Everything here works on the platform's Pc parts; it knows no program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/number_text.h"
#include "console/text_lines.h"
#include "platform/keyboard.h"
#include "platform/program_failure.h"
#include "platform/text_screen.h"

namespace adc8::console {

// The two colour pairs.
inline constexpr std::uint8_t normal_colours = 0x07;   // light grey on black
inline constexpr std::uint8_t inverse_colours = 0x70;  // black on light grey

inline void set_normal(TextScreen& screen) { screen.set_attribute(normal_colours); }
inline void set_inverse(TextScreen& screen) { screen.set_attribute(inverse_colours); }

// Blanks all 25 rows in the current colours; cursor to column 1, row 1.
void clear_screen(TextScreen& screen);

// Writes the code page 437 texts one after the other from `column`, `row`
// (counting from 1) in the current colours; the cursor then stands at
// column 1 of the next row.
void write_at(TextScreen& screen, int column, int row, std::initializer_list<std::string_view> texts);
inline void write_at(TextScreen& screen, int column, int row, std::string_view text) {
  write_at(screen, column, row, {text});
}

// The scan codes of the keys the programs use.
using ::adc8::scan_f1;
using ::adc8::scan_f10;
using ::adc8::scan_f2;
using ::adc8::scan_f3;
using ::adc8::scan_f4;
inline constexpr int scan_left = 75;

// The key text of an extended key: the character 0 and its scan code.
std::string extended_key(int scan_code);

// One look at the keyboard, without waiting: "" when no key is waiting, the
// one character of an ordinary key, or 0 and the scan code of an extended key.
std::string poll_key(Keyboard& keyboard);

// The next key text, for loops that only watch the keyboard: gives the
// processor away until a key comes (never "").
std::string next_key(Keyboard& keyboard);

// The line entry at `column`, `row`: the cursor shows there; each typed
// character is written at the cursor over what stood there; Backspace and
// the Left arrow take back the last character (the cell shows again what
// stood there before), Esc takes back all of them, Enter ends the entry. At
// most 255 characters are taken; control characters and extended keys other
// than the Left arrow are ignored. The cursor is hidden again at the end and
// stays where the entry left it. Gives nothing when the session ends during
// the entry (Keyboard::closing): the caller abandons what it was doing.
std::optional<std::string> line_entry(TextScreen& screen, Keyboard& keyboard, int column, int row);

// A value of a live display: its text written into the blank part of a
// fixed line. The value goes over the line's fixed text from the field's
// column on; where an earlier, longer value ran over that text, the text is
// drawn again, and past its end blanks are written, so no character of an
// earlier value stays on the screen.
class LiveField {
 public:
  // `frame` is what the fixed line shows from `column` on (the field's
  // blanks and everything after them), in code page 437.
  LiveField(int column, int row, std::string frame);
  // Writes `value` (code page 437) in the current colours.
  void show(TextScreen& screen, std::string_view value);

 private:
  int column_;
  int row_;
  std::string frame_;
  std::size_t shown_length_ = 0;
};

// The failure report: writes "Error" and the number on a new line in the
// current colours, then ends the program by throwing ProgramFailure, whose
// number is the exit status and which says what failed with `file`.
[[noreturn]] void report_failure(TextScreen& screen, int number, std::string file, std::string what_failed);

// The error numbers of the failures the programs meet.
inline constexpr int error_overflow = 6;
inline constexpr int error_index_out_of_range = 9;
inline constexpr int error_division_by_zero = 11;
inline constexpr int error_file_not_found = 53;
inline constexpr int error_disk_full = 61;
inline constexpr int error_input_past_end = 62;
inline constexpr int error_write_refused = 75;

}  // namespace adc8::console
