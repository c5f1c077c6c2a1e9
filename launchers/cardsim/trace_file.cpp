/*
 * Collects trace lines in memory and writes them out together. add appends to held_ and
 * before_wait looks ahead to a coming sleep; both call flush once the oldest held line reaches
 * max_delay_us or would do so during the sleep. finish flushes, closes and reports the first
 * error.
 */
#include "launchers/cardsim/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace adc8::sim {

std::unique_ptr<TraceFile> TraceFile::create(const std::string& path, Clock& clock, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = "cannot write trace file '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TraceFile>(new TraceFile(fd, path, clock));
}

int write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0)
      written += static_cast<std::size_t>(n);
    else if (n == 0)
      return EIO;
    else if (errno != EINTR)
      return errno;
  }
  return 0;
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TraceFile::add(const PortAccess& access) {
  const std::uint64_t now = clock_.now_us();
  if (held_.empty()) held_since_us_ = now;
  held_ += trace_line(access);
  held_ += '\n';
  if (now - held_since_us_ >= max_delay_us) flush();
}

void TraceFile::before_wait(std::uint64_t wait_us) {
  // With lines held since 10,000, a clock at 30,000 and a wait of 30,000, the difference is
  // 50,000, so they go out before the sleep.
  if (!held_.empty() && clock_.now_us() + wait_us - held_since_us_ >= max_delay_us) flush();
}

void TraceFile::flush() {
  if (held_.empty()) return;
  // After a failed write held_ is still emptied below, so later lines are dropped and do not pile
  // up in memory.
  if (write_error_ == 0 && fd_ >= 0) write_error_ = write_all(fd_, held_);
  held_.clear();
}

std::string TraceFile::finish() {
  flush();
  if (fd_ >= 0 && ::close(fd_) != 0 && write_error_ == 0) write_error_ = errno;
  fd_ = -1;
  if (write_error_ == 0) return "";
  return "writing trace file '" + path_ + "' failed: " + std::strerror(write_error_);
}

}  // namespace adc8::sim
