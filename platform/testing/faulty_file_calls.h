// File calls for tests: the system's own, except those a test makes fail.
//
// A full disk is every write failing with ENOSPC; a read-only mount, the
// writing check failing with EROFS; a crash or error in the middle of a save,
// its n-th call failing. A failed call is not made (a failed close still
// closes the descriptor, as the system's does) and sets errno.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "platform/file_calls.h"

namespace adc8::testing {

enum class FileCall {
  open, read, write, fsync, ftruncate, close, rename, unlink, link, fstat, lstat, readlink, access_for_writing, fchmod,
  fchown, list, lock_directory, lock_range, touch,
};

class FaultyFileCalls final : public FileCalls {
 public:
  // The calls of kind `call` fail with `error_number` from now on, after the
  // first `succeeding` of them, `times` of them (all when not given). A write
  // failing with 0 takes no byte and gives 0: a short write.
  void fail(FileCall call, int error_number, std::size_t succeeding = 0,
            std::optional<std::size_t> times = std::nullopt);
  // The `n`-th call of any kind from now on (1: the next one) fails with
  // `error_number`.
  void fail_call(std::size_t n, int error_number);
  // Every call works again.
  void heal();
  // Every call made so far, in order.
  const std::vector<FileCall>& made() const { return made_; }

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* bytes, std::size_t size) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t length) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int link(const char* from, const char* to) override;
  int fstat(int fd, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override;
  int access_for_writing(const char* path) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int list(const char* directory, std::vector<std::string>& names) override;
  int lock_directory(const char* directory) override;
  int lock_range(int fd, int command, struct flock* range) override;
  int touch(int fd) override;

 private:
  struct KindFailure {
    int error_number;
    std::size_t succeeding;
    std::optional<std::size_t> times;
  };
  // Notes the call; the error it must fail with, if any.
  std::optional<int> failure_for(FileCall call);

  FileCalls& system_ = system_file_calls();
  std::map<FileCall, KindFailure> kind_failures_;
  std::optional<std::size_t> failing_call_;  // index into made_
  int failing_call_error_ = 0;
  std::vector<FileCall> made_;
};

}  // namespace adc8::testing
