/*
 * Puts planned failures in front of the system's file calls. Each overridden call first asks
 * failure_for, which logs it in made_ and checks the two plans: one for a single call by position,
 * one for each kind of call. With a planned error the method sets errno and returns the failure
 * value; otherwise it forwards its arguments to system_ unchanged.
 */
#include "platform/testing/faulty_file_calls.h"

#include <cerrno>

namespace adc8::testing {

void FaultyFileCalls::fail(FileCall call, int error_number, std::size_t succeeding,
                           std::optional<std::size_t> times) {
  // Replaces any earlier plan for this kind, including its partly used counts.
  kind_failures_[call] = {error_number, succeeding, times};
}

void FaultyFileCalls::fail_call(std::size_t n, int error_number) {
  // Turns n, counted from 1, into an index into made_: after 3 calls, n = 2 gives index 4, the
  // fifth call.
  failing_call_ = made_.size() + n - 1;
  failing_call_error_ = error_number;
}

void FaultyFileCalls::heal() {
  // made_ is kept, so the log still covers the whole run.
  kind_failures_.clear();
  failing_call_.reset();
}

std::optional<int> FaultyFileCalls::failure_for(FileCall call) {
  // Logged before the checks, so this call's own index is made_.size() - 1 and failed calls count
  // too.
  made_.push_back(call);
  // Returns before the kind's counts are touched: a call failed by position uses up neither
  // succeeding nor times.
  if (failing_call_ && *failing_call_ == made_.size() - 1) return failing_call_error_;
  auto kind = kind_failures_.find(call);
  if (kind == kind_failures_.end()) return std::nullopt;
  // With succeeding 1 and times 2, the first call works, the second and third fail, and later ones
  // work again.
  if (kind->second.succeeding > 0) {
    --kind->second.succeeding;
    return std::nullopt;
  }
  if (kind->second.times) {
    if (*kind->second.times == 0) return std::nullopt;
    --*kind->second.times;
  }
  return kind->second.error_number;
}

// A failing call sets errno and gives the system's failure value.
#define ADC8_FAIL_OR(call, failure_value)   \
  if (std::optional<int> e = failure_for(call)) { \
    errno = *e;                             \
    return failure_value;                   \
  }

int FaultyFileCalls::open(const char* path, int flags, mode_t mode) {
  ADC8_FAIL_OR(FileCall::open, -1);
  return system_.open(path, flags, mode);
}

ssize_t FaultyFileCalls::read(int fd, void* buffer, std::size_t size) {
  ADC8_FAIL_OR(FileCall::read, -1);
  return system_.read(fd, buffer, size);
}

ssize_t FaultyFileCalls::write(int fd, const void* bytes, std::size_t size) {
  // errno already holds the planned error when this value is worked out, so a planned 0 returns 0
  // and ENOSPC returns -1.
  ADC8_FAIL_OR(FileCall::write, errno == 0 ? 0 : -1);
  return system_.write(fd, bytes, size);
}

int FaultyFileCalls::fsync(int fd) {
  ADC8_FAIL_OR(FileCall::fsync, -1);
  return system_.fsync(fd);
}

int FaultyFileCalls::ftruncate(int fd, off_t length) {
  ADC8_FAIL_OR(FileCall::ftruncate, -1);
  return system_.ftruncate(fd, length);
}

int FaultyFileCalls::close(int fd) {
  if (std::optional<int> e = failure_for(FileCall::close)) {
    system_.close(fd);
    // Set after the real close, which may change errno itself.
    errno = *e;
    return -1;
  }
  return system_.close(fd);
}

int FaultyFileCalls::rename(const char* from, const char* to) {
  ADC8_FAIL_OR(FileCall::rename, -1);
  return system_.rename(from, to);
}

int FaultyFileCalls::unlink(const char* path) {
  ADC8_FAIL_OR(FileCall::unlink, -1);
  return system_.unlink(path);
}

int FaultyFileCalls::link(const char* from, const char* to) {
  ADC8_FAIL_OR(FileCall::link, -1);
  return system_.link(from, to);
}

int FaultyFileCalls::fstat(int fd, struct stat* status) {
  ADC8_FAIL_OR(FileCall::fstat, -1);
  return system_.fstat(fd, status);
}

int FaultyFileCalls::lstat(const char* path, struct stat* status) {
  ADC8_FAIL_OR(FileCall::lstat, -1);
  return system_.lstat(path, status);
}

ssize_t FaultyFileCalls::readlink(const char* path, char* buffer, std::size_t size) {
  ADC8_FAIL_OR(FileCall::readlink, -1);
  return system_.readlink(path, buffer, size);
}

int FaultyFileCalls::access_for_writing(const char* path) {
  ADC8_FAIL_OR(FileCall::access_for_writing, -1);
  return system_.access_for_writing(path);
}

int FaultyFileCalls::fchmod(int fd, mode_t mode) {
  ADC8_FAIL_OR(FileCall::fchmod, -1);
  return system_.fchmod(fd, mode);
}

int FaultyFileCalls::fchown(int fd, uid_t owner, gid_t group) {
  ADC8_FAIL_OR(FileCall::fchown, -1);
  return system_.fchown(fd, owner, group);
}

int FaultyFileCalls::list(const char* directory, std::vector<std::string>& names) {
  // On a planned failure names stays as the caller passed it.
  ADC8_FAIL_OR(FileCall::list, -1);
  return system_.list(directory, names);
}

int FaultyFileCalls::lock_directory(const char* directory) {
  ADC8_FAIL_OR(FileCall::lock_directory, -1);
  return system_.lock_directory(directory);
}

int FaultyFileCalls::lock_range(int fd, int command, struct flock* range) {
  ADC8_FAIL_OR(FileCall::lock_range, -1);
  return system_.lock_range(fd, command, range);
}

int FaultyFileCalls::touch(int fd) {
  ADC8_FAIL_OR(FileCall::touch, -1);
  return system_.touch(fd);
}

#undef ADC8_FAIL_OR

}  // namespace adc8::testing
