// VOLTDIO.DAT: the whole calibration record, reference points included, as
// 192 bytes.
#include <bit>
#include <cstdint>

#include "platform/two_point_line.h"
#include "screen/texts.h"
#include "voltdio/voltdio.h"

namespace adc8::voltdio {

namespace {

bool all_finite(const Data& date) {
  for (auto member : record_members)
    if (!adc8::all_finite(date.*member)) return false;
  return true;
}

}  // namespace

std::string encode_record(const Data& date) {
  std::string bytes;
  bytes.reserve(record_size);
  for (auto member : record_members) {
    for (float value : date.*member) {
      const auto bits = std::bit_cast<std::uint32_t>(value);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
  }
  return bytes;
}

Data decode_record(std::string_view bytes) {
  Data date;
  std::size_t pos = 0;
  for (auto member : record_members) {
    for (float& value : date.*member) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= std::uint32_t(static_cast<unsigned char>(bytes[pos++])) << (8 * b);
      value = std::bit_cast<float>(bits);
    }
  }
  return date;
}

std::optional<std::string> load_record(std::string_view bytes, Data& date) {
  if (bytes.size() < record_size)
    return "holds " + std::to_string(bytes.size()) + " bytes, fewer than the " + std::to_string(record_size) +
           " of a calibration";
  // Bytes after the record are not read.
  date = decode_record(bytes);
  // A value that is not a finite number is no calibration: such a record is
  // refused as unreadable, and the end of the run leaves the file as it is.
  if (!all_finite(date)) return std::string("holds a value that is not a finite number");
  return std::nullopt;
}

std::string Voltdio::decode_datefile(const std::string& bytes) {
  Data loaded;
  if (std::optional<std::string> why = load_record(bytes, loaded)) return *why;
  date = loaded;
  return "";
}

std::int16_t Voltdio::write_datefile() {
  // Nor is one ever stored: the previous file stays.
  if (!all_finite(date)) {
    show_file_error(screen::texts::write_error);
    return -1;
  }
  return save_datefile(encode_record(date));
}

}  // namespace adc8::voltdio
