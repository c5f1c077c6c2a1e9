#include "tools/adc8log/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    fd_ = calls_.open(name_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) throw OutputFailed("cannot open " + name_ + ": " + std::strerror(errno));
    owns_fd_ = true;
  }
  struct stat status {};
  if (calls_.fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_file_ = true;
    whole_length_ = status.st_size;
  }
  // Appended rows follow the header already there; a pipe or a terminal gets
  // its own.
  if (format_ == Format::csv && (!regular_file_ || whole_length_ == 0)) write_whole(csv_header(columns_));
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
