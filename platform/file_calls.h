// The system calls behind the data files, one virtual function each.
//
// DirectoryFiles makes every call that touches the disk through this
// interface, so a test can make any one of them fail as a full disk, a
// read-only mount or a crash in the middle of a save would. Each function
// does what the system call of its name does: it returns the same values and
// leaves its error in errno.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace adc8 {

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t write(int fd, const void* bytes, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // A second name `to` for the file `from` (a hard link).
  virtual int link(const char* from, const char* to) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  virtual ssize_t readlink(const char* path, char* buffer, std::size_t size) = 0;
  // Whether this process may write `path`, by its effective user and group
  // (faccessat with AT_EACCESS).
  virtual int access_for_writing(const char* path) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  // The names in `directory` (without "." and ".."); -1 when it cannot be
  // read.
  virtual int list(const char* directory, std::vector<std::string>& names) = 0;
  // Opens `directory` and takes the lock on it that serializes the saves
  // into it, waiting for it (flock, exclusive); the descriptor, whose close
  // releases it, or -1.
  virtual int lock_directory(const char* directory) = 0;
  // A lock command of fcntl (F_OFD_SETLK, F_OFD_GETLK) on a range of `fd`.
  virtual int lock_range(int fd, int command, struct flock* range) = 0;
  // Sets the file's access and modification times to now (futimens), which
  // also makes its change time now.
  virtual int touch(int fd) = 0;
};

// The operating system's calls.
FileCalls& system_file_calls();

}  // namespace adc8
