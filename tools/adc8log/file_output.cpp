#include "tools/adc8log/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

std::string reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "the disk took only part of a row";
}

}  // namespace

FileOutput::FileOutput(const Options& options, const RecordedQuantity& quantity, FileCalls& calls,
                       int standard_output)
    : calls_(calls),
      format_(options.format),
      quantity_(quantity),
      columns_(column_names(quantity, options.channels)) {
  const bool to_standard_output = !options.output || *options.output == "-";
  if (to_standard_output) {
    name_ = "standard output";
    fd_ = standard_output;
  } else {
    name_ = *options.output;
    // Read too, for the end of the rows already there; a file that may only
    // be written is appended to as it is.
    constexpr int flags = O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY;
    fd_ = calls_.open(name_.c_str(), O_RDWR | flags, 0666);
    if (fd_ < 0 && errno == EACCES) fd_ = calls_.open(name_.c_str(), O_WRONLY | flags, 0666);
    if (fd_ < 0) throw OutputFailed("cannot open " + name_ + ": " + std::strerror(errno));
    owns_fd_ = true;
  }
  struct stat status {};
  if (calls_.fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_file_ = true;
    whole_length_ = status.st_size;
    cut_unfinished_row();
  }
  // Appended rows follow the header already there; a pipe or a terminal gets
  // its own.
  if (format_ == Format::csv && (!regular_file_ || whole_length_ == 0)) write_whole(csv_header(columns_));
}

void FileOutput::cut_unfinished_row() {
  if (whole_length_ == 0) return;
  // A row is far shorter than this; a longer unended line is not one.
  constexpr off_t longest_row = 1024;
  const off_t from = std::max<off_t>(0, whole_length_ - longest_row);
  std::string tail(static_cast<std::size_t>(whole_length_ - from), '\0');
  if (::pread(fd_, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size()) || tail.back() == '\n') return;
  const std::size_t line_end = tail.rfind('\n');
  if (line_end == std::string::npos && from > 0) return;
  const std::string unended = line_end == std::string::npos ? tail : tail.substr(line_end + 1);
  // Only the beginning of one of the recorder's own rows (or its header):
  // any other unended line is the user's and stays.
  const std::string header = csv_header(columns_);
  // A time begins every row: "2026-12-24T...".
  bool own_row = true;
  for (std::size_t i = 0; i < std::min<std::size_t>(unended.size(), 5); ++i)
    own_row = own_row && (i == 4 ? unended[i] == '-' : std::isdigit(static_cast<unsigned char>(unended[i])) != 0);
  const bool own_json = unended.rfind("{\"time\"", 0) == 0 || std::string_view("{\"time\"").starts_with(unended);
  const bool own_header = header.rfind(unended, 0) == 0;
  if (!own_row && !own_json && !own_header) return;
  const off_t whole = from + static_cast<off_t>(line_end == std::string::npos ? 0 : line_end + 1);
  if (calls_.ftruncate(fd_, whole) == 0) whole_length_ = whole;
}

FileOutput::~FileOutput() {
  if (owns_fd_) calls_.close(fd_);
}

void FileOutput::write(const Sweep& sweep) {
  write_whole(format_ == Format::csv ? csv_row(quantity_, sweep) : jsonl_row(quantity_, columns_, sweep));
}

void FileOutput::write_whole(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = calls_.write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = n < 0 ? errno : 0;
      // No part of a row stays at the end of the file.
      if (regular_file_ && written > 0) calls_.ftruncate(fd_, whole_length_);
      throw OutputFailed("cannot write " + name_ + ": " + reason(error_number));
    }
    written += static_cast<std::size_t>(n);
  }
  whole_length_ += static_cast<off_t>(bytes.size());
}

}  // namespace adc8::recorder
