// The PC's text screen: 80 x 25 cells, each a code page 437 character and an
// attribute byte (foreground bits 0-3, background bits 4-6, blink bit 7), with
// the console's current colours, cursor position and cursor shape.
//
// This is a plain model: the terminal presents it, tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace adc8 {

enum class CursorShape { hidden, solid_block, underline };

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextScreen {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  TextScreen();

  // Colours for the coloured output and for clear().
  void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t attribute() const { return attribute_; }

  // Fills every cell with a blank in the current colours; cursor to 1,1.
  void clear();
  // Column and row count from 1; positions off the screen are clamped.
  void move_cursor(int column, int row);
  // Writes code page 437 text at the cursor in the current colours.
  void write(std::string_view cp437);
  // Writes code page 437 text at the cursor, keeping each cell's attribute.
  void write_plain(std::string_view cp437);
  void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }

  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  const Cell& cell(int column, int row) const;

  // Row `row` as UTF-8 text, and a run of cells of it (for tests and messages).
  std::string row_text(int row) const;
  std::string text_at(int column, int row, int length) const;
  // Everything, one row per line, for a failure message.
  std::string dump() const;

 private:
  void put(std::uint8_t character, bool keep_attribute);

  std::array<Cell, columns * rows> cells_;
  std::uint8_t attribute_ = 0x07;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  CursorShape cursor_shape_ = CursorShape::underline;
  bool past_end_ = false;
};

}  // namespace adc8
