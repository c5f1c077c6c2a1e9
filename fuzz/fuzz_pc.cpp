/*
 * Keeps the fuzzed PC's data files in a map: the constructor seeds one, and the program's loads
 * and saves then work on that same map, while a failed check prints its reason and aborts.
 */
#include "fuzz/fuzz_pc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace adc8::fuzz {

void fuzz_failure(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz target failed: %s", what);
  // A string_view need not end in a NUL, so the precision bounds the read.
  if (!detail.empty()) std::fprintf(stderr, ": %.*s", static_cast<int>(detail.size()), detail.data());
  std::fprintf(stderr, "\n");
  std::abort();
}

std::string exact_text(double value) {
  char text[40];
  // 17 significant digits tell any two finite doubles apart; the longest text, such as
  // -1.7976931348623157e+308, takes 24 characters.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

LoadResult MemoryFiles::load(std::string_view name, std::size_t max_bytes) {
  auto file = files.find(name);
  if (file == files.end()) return {LoadStatus::missing, {}, ENOENT};
  // substr stops at the file's end: of 10 bytes, a max_bytes of 4 gives 4 and 100 gives all 10.
  return {LoadStatus::loaded, file->second.substr(0, max_bytes), 0, true};
}

SaveResult MemoryFiles::save(std::string_view name, std::string_view bytes) {
  files[std::string(name)] = std::string(bytes);
  return {};
}

FuzzPc::FuzzPc(std::string_view file_name, std::string_view bytes) {
  files.files[std::string(file_name)] = std::string(bytes);
  for (int i = 0; i < 4; ++i) keys.press(13);
}

}  // namespace adc8::fuzz
