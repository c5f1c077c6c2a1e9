// MVMETER.DAT: the seven tables of the eight channels as 56 six-byte reals,
// channel by channel, in the order zero_mv, full_mv, zero_count, full_count,
// gain, offset, spare.
#include <cstring>

#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "platform/program_failure.h"

namespace adc8::mvmeter {

namespace {

// The I/O error numbers of the program's own: a read past the end of the
// file, and a write that was cut short.
constexpr int read_past_end = 100;
constexpr int write_cut_short = 101;

constexpr std::size_t value_size = sizeof(SixByteReal);

}  // namespace

bool Mvmeter::load_calibration() {
  const LoadResult file = pc_.files.load(file_name, file_size);
  // The file is opened for reading and writing: a read-only one is as good as none.
  if (file.status != LoadStatus::loaded || !file.writable) {
    pc_.screen.clear();
    write_at(10, 10, texts::file_not_found);
    write_at(10, 12, texts::end_with_any_key);
    wait_for_any_key();
    pc_.screen.clear();
    return false;
  }
  decode_calibration(file.bytes);
  return true;
}

void Mvmeter::decode_calibration(const std::string& bytes) {
  if (bytes.size() < file_size) {
    throw ProgramFailure(read_past_end, "I/O error reading " + std::string(file_name) + ": it holds " +
                                            std::to_string(bytes.size()) + " bytes, fewer than the " +
                                            std::to_string(file_size) + " of a calibration (read past the end)");
  }
  std::array<Table*, 6> tables = {&zero_mv, &full_mv, &zero_count, &full_count, &gain, &offset};
  const char* at = bytes.data();
  for (int k = 0; k < channels; ++k) {
    for (Table* table : tables) {
      SixByteReal value;
      std::memcpy(value.data(), at, value_size);
      (*table)[k] = decode_six_byte_real(value);
      at += value_size;
    }
    std::memcpy(spare[k].data(), at, value_size);
    at += value_size;
  }
}

std::string Mvmeter::calibration_bytes() const {
  const std::array<const Table*, 6> tables = {&zero_mv, &full_mv, &zero_count, &full_count, &gain, &offset};
  std::string bytes;
  bytes.reserve(file_size);
  auto append = [&bytes](const SixByteReal& value) { bytes.append(value.begin(), value.end()); };
  for (int k = 0; k < channels; ++k) {
    // Every value is in range: read from the file, typed in with six digits,
    // a count, or computed and checked by the calibration.
    for (const Table* table : tables) append(encode_six_byte_real((*table)[k]).value());
    append(spare[k]);
  }
  return bytes;
}

void Mvmeter::save_calibration() {
  const SaveResult result = pc_.files.save(file_name, calibration_bytes());
  if (result.saved()) return;
  const bool cut_short = result.failure == SaveFailure::short_write || result.error_number == 0;
  const int number = cut_short ? write_cut_short : result.error_number;
  const std::string reason = cut_short ? "a write was cut short" : std::strerror(result.error_number);
  throw ProgramFailure(number, "I/O error writing " + std::string(file_name) + ": " + reason +
                                   "; the file keeps the calibration it had");
}

}  // namespace adc8::mvmeter
