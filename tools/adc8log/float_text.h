// adc8log: a reading as a number of the network outputs.
#pragma once

#include <charconv>
#include <string>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

// The double nearest the single's shortest text, which the libraries write
// as that text: 0.1f goes out as 0.1, as in the CSV, not 0.10000000149011612.
inline double float_as_double(float value) {
  const std::string text = shortest_text(value);
  double nearest = 0;
  std::from_chars(text.data(), text.data() + text.size(), nearest);
  return nearest;
}

}  // namespace adc8::recorder
