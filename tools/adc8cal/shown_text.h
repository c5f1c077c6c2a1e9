// Texts from files and command lines made fit for a terminal and for one
// line: control characters and bytes that are no UTF-8 written as escapes,
// long texts cut short with "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace adc8::adc8cal {

// A text of a calibration file (code page 437) as the characters it shows,
// every control character as an escape ("\r", "\x00"), at most `max_chars`
// characters.
std::string shown_text(std::string_view cp437, std::size_t max_chars);

// A path or any other text given on the command line: UTF-8 as it stands,
// other bytes and control characters as escapes, its middle cut out when it
// is longer than `max_chars`.
std::string shown_path(std::string_view path, std::size_t max_chars = 120);

// The characters of a UTF-8 text, for columns.
std::size_t width_of(std::string_view utf8);

// `message` cut to `max_chars` characters, with "…" where it was cut.
std::string clipped(std::string_view utf8, std::size_t max_chars);

}  // namespace adc8::adc8cal
