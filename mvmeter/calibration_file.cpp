// MVMETER.DAT: the seven tables of the eight channels as 56 six-byte reals,
// channel by channel, in the order zero_mv, full_mv, zero_count, full_count,
// gain, offset, spare.
#include <cstring>

#include "mvmeter/mvmeter.h"
#include "mvmeter/texts.h"
#include "platform/program_failure.h"

namespace adc8::mvmeter {

namespace {

// The I/O error number of a write that was cut short (a full disk).
constexpr int write_cut_short = 101;

constexpr std::size_t value_size = sizeof(SixByteReal);

}  // namespace

std::string short_file_reason(std::size_t size) {
  return "I/O error reading: it holds " + std::to_string(size) + " bytes, fewer than the " +
         std::to_string(file_size) + " of a calibration (read past the end)";
}

bool Mvmeter::load_calibration() {
  const LoadResult file = pc_.files.load_and_hold(file_name, file_size);
  // The file is opened for reading and writing: a read-only one is as good as none.
  if (file.status != LoadStatus::loaded || !file.writable) {
    load_failure = file.status == LoadStatus::loaded ? "may not be written, and the program opens it for writing too"
                                                     : load_failure_reason(file, file_name);
    pc_.screen.clear();
    write_at(10, 10, texts::file_not_found);
    write_at(10, 12, texts::end_with_any_key);
    wait_for_any_key();
    pc_.screen.clear();
    return false;
  }
  take_calibration(file.bytes);
  return true;
}

void Mvmeter::take_calibration(std::string_view bytes) {
  if (bytes.size() < file_size) throw ProgramFailure(read_past_end, file_name, short_file_reason(bytes.size()));
  static_cast<Calibration&>(*this) = mvmeter::decode_calibration(bytes);
}

Calibration decode_calibration(std::string_view bytes) {
  Calibration calibration;
  const char* at = bytes.data();
  for (int k = 0; k < channels; ++k) {
    for (Table* table : tables_of(calibration)) {
      SixByteReal value;
      std::memcpy(value.data(), at, value_size);
      (*table)[k] = decode_six_byte_real(value);
      at += value_size;
    }
    std::memcpy(calibration.spare[k].data(), at, value_size);
    at += value_size;
  }
  return calibration;
}

std::optional<std::string> encode_calibration(const Calibration& calibration) {
  std::string bytes;
  bytes.reserve(file_size);
  auto append = [&bytes](const SixByteReal& value) { bytes.append(value.begin(), value.end()); };
  for (int k = 0; k < channels; ++k) {
    for (const Table* table : tables_of(calibration)) {
      const std::optional<SixByteReal> value = encode_six_byte_real((*table)[k]);
      if (!value) return std::nullopt;
      append(*value);
    }
    append(calibration.spare[k]);
  }
  return bytes;
}

std::string Mvmeter::calibration_bytes() const {
  // Every value is in range: read from the file, typed in with six digits,
  // a count, or computed and checked by the calibration.
  return encode_calibration(*this).value();
}

void Mvmeter::save_calibration() {
  const SaveResult result = pc_.files.save(file_name, calibration_bytes());
  if (result.saved()) return;
  // A full disk is what cuts a write short: both are the program's own 101.
  const bool disk_full = result.failure == SaveFailure::no_space;
  const bool cut_short = disk_full || result.failure == SaveFailure::short_write || result.error_number == 0;
  const int number = cut_short ? write_cut_short : result.error_number;
  const std::string reason = disk_full   ? system_reason(result.error_number) + " (write cut short)"
                             : cut_short ? "a write was cut short"
                                         : system_reason(result.error_number);
  throw ProgramFailure(number, file_name, "I/O error writing: " + reason + "; the file keeps the calibration it had");
}

}  // namespace adc8::mvmeter
