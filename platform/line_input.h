// The console's line input of one blank-delimited word, as a C program's
// "%s" read from the keyboard: the typed characters echo at the cursor with
// the plain output (they take the colours of the cells they land in),
// Backspace takes back the last character, Esc clears the line, and Enter
// ends it. Leading blanks and empty lines are skipped, so Enter on an empty
// line keeps the entry open. The word ends at the first blank; the rest of
// the line is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace adc8 {

// At most `max_length` characters are taken on the line; further keys are
// ignored. Function keys are ignored. Gives nothing when the session ends
// during the entry (Keyboard::closing).
std::optional<std::string> read_word(TextScreen& screen, Keyboard& keyboard, std::size_t max_length);

}  // namespace adc8
