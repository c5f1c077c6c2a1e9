/*
 * Keeps the text screen as an array of cells, row after row, with a cursor that counts from 1.
 * Both write methods send each byte through put, which stores it, moves the cursor and wraps at
 * the row's end. The reading methods go through cell and convert to UTF-8.
 */
#include "platform/text_screen.h"

#include <algorithm>

#include "platform/cp437.h"

namespace adc8 {

TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::clear() {
  cells_.fill(Cell{' ', attribute_});
  cursor_column_ = 1;
  cursor_row_ = 1;
  past_end_ = false;
}

void TextScreen::move_cursor(int column, int row) {
  cursor_column_ = std::clamp(column, 1, columns);
  cursor_row_ = std::clamp(row, 1, rows);
  past_end_ = false;
}

void TextScreen::put(std::uint8_t character, bool keep_attribute) {
  // Like the console, text that runs past column 80 goes on in the next row;
  // past the last cell it is dropped rather than scrolling the screen.
  if (past_end_) return;
  // Column 80 of row 25 gives 24 * 80 + 79 = 1999, the last index.
  Cell& cell = cells_[(cursor_row_ - 1) * columns + (cursor_column_ - 1)];
  cell.character = character;
  if (!keep_attribute) cell.attribute = attribute_;
  if (++cursor_column_ <= columns) return;
  // The cursor stands at 80,25 both before and after the last cell is written; past_end_ tells the
  // two apart until clear or move_cursor resets it.
  if (cursor_row_ == rows) {
    cursor_column_ = columns;
    past_end_ = true;
  } else {
    cursor_column_ = 1;
    ++cursor_row_;
  }
}

void TextScreen::write(std::string_view cp437) {
  for (char c : cp437) put(static_cast<std::uint8_t>(c), false);
}

void TextScreen::write_plain(std::string_view cp437) {
  for (char c : cp437) put(static_cast<std::uint8_t>(c), true);
}

const Cell& TextScreen::cell(int column, int row) const {
  return cells_[(std::clamp(row, 1, rows) - 1) * columns + (std::clamp(column, 1, columns) - 1)];
}

std::string TextScreen::text_at(int column, int row, int length) const {
  std::string bytes;
  // A run is cut at column 80: column 78 with length 10 gives three characters. Otherwise cell's
  // clamping would repeat the last one.
  for (int c = column; c < column + length && c <= columns; ++c)
    bytes.push_back(static_cast<char>(cell(c, row).character));
  return cp437_to_utf8(bytes);
}

std::string TextScreen::row_text(int row) const { return text_at(1, row, columns); }

std::string TextScreen::dump() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) out += row_text(r) + "\n";
  return out;
}

}  // namespace adc8
