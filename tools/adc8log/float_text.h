// adc8log: a reading as the network outputs give it.
#pragma once

#include <charconv>
#include <string>

namespace adc8::recorder {

// The shortest decimal text that reads back as this float ("21.5", "0.1").
inline std::string float_text(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The double that text names, so 0.1f goes out as 0.1, not 0.10000000149011612.
inline double float_as_double(float value) {
  auto text = float_text(value);
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

}  // namespace adc8::recorder
