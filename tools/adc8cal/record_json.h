// A calibration file as JSON text, and back to exactly its bytes.
//
// Every value stands with what the file holds of it: a text file's line or
// word as it stands ("text"), a binary file's bytes in hexadecimal
// ("bytes"), beside the number the program reads from it ("value", the
// shortest decimal the program holds as that number: 0.035). Texts
// are code page 437, written as the characters they show. A "layout" member holds what differs from the
// program's own layout (line ends, blanks, bytes after the record).
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/adc8cal/calibration_record.h"

namespace adc8::adc8cal {

using Json = nlohmann::ordered_json;

// Why a JSON text does not describe a file of the kind wanted.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Json record_to_json(const Record& record);

// The bytes of a file of kind `kind` from its JSON text. The texts and
// bytes are what is written; the file they make must load in the program.
// A value is the same number as its text or bytes when both are held alike
// by the program (as a single, or a six-byte real). A number given as its
// value alone is written as the program writes it. Where value and text or
// bytes disagree, `current` (the file to be replaced, when the program
// reads it) tells which was edited: a value edited beside the file's own
// text or bytes is written anew, a text or bytes edited beside the file's
// own value stands; any other disagreement is refused, naming both.
std::string bytes_from_json(std::string_view json_text, Kind kind, const Record* current = nullptr);

// Code page 437 bytes as the UTF-8 text of the characters they show (ASCII
// as it is), and back; ImportError for a character code page 437 lacks.
std::string text_to_json(std::string_view cp437);
std::string text_from_json(std::string_view utf8);

}  // namespace adc8::adc8cal
