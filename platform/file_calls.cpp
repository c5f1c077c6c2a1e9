/*
 * Forwards the FileCalls interface to the operating system. Most functions pass their arguments,
 * result and errno straight through; listing a directory and locking one take several calls and
 * fold them into one result, -1 with errno set on failure. The class holds no data, so one shared
 * object, reached through system_file_calls(), serves every caller.
 */
#include "platform/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace adc8 {

namespace {

class SystemFileCalls final : public FileCalls {
 public:
  // The leading :: is needed here and below: without it the name would find the member function
  // itself, which would call itself without end.
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t write(int fd, const void* bytes, std::size_t size) override { return ::write(fd, bytes, size); }
  int fsync(int fd) override { return ::fsync(fd); }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int link(const char* from, const char* to) override { return ::link(from, to); }
  int fstat(int fd, struct stat* status) override { return ::fstat(fd, status); }
  int lstat(const char* path, struct stat* status) override { return ::lstat(path, status); }
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override {
    return ::readlink(path, buffer, size);
  }
  // Plain access() would check the real user and group, which differ from the effective ones in a
  // set-user-ID program.
  int access_for_writing(const char* path) override { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int list(const char* directory, std::vector<std::string>& names) override {
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) return -1;
    // Cleared only once the directory is open, so after a -1 the caller's names are unchanged.
    names.clear();
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return 0;
  }
  int lock_directory(const char* directory) override {
    // A flock lock belongs to the open file description, so a descriptor inherited through exec
    // would keep the directory locked after this process closed its own; O_CLOEXEC prevents that.
    int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int locked;
    // A signal handler can interrupt the wait with EINTR, which only means to wait again; any
    // other error ends the loop with `locked` nonzero.
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      // close() may overwrite errno, so flock's error, say ENOLCK, is put back for the caller.
      const int error_number = errno;
      ::close(fd);
      errno = error_number;
      return -1;
    }
    return fd;
  }
  int lock_range(int fd, int command, struct flock* range) override { return ::fcntl(fd, command, range); }
  int touch(int fd) override { return ::futimens(fd, nullptr); }
};

}  // namespace

// Built on the first call; the reference stays valid until the program's static objects are
// destroyed.
FileCalls& system_file_calls() {
  static SystemFileCalls calls;
  return calls;
}

}  // namespace adc8
