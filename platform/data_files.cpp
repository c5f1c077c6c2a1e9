#include "platform/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace adc8 {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path DirectoryFiles::locate(std::string_view name) const {
  std::filesystem::path exact = directory_ / std::string(name);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) return exact;
  for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_ignoring_case(it->path().filename().string(), name)) return it->path();
  }
  return exact;
}

LoadResult DirectoryFiles::load(std::string_view name) {
  std::filesystem::path path = locate(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? LoadStatus::missing : LoadStatus::cannot_open, {}, errno};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error_number = errno;
      ::close(fd);
      return {LoadStatus::cannot_open, {}, error_number};
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {LoadStatus::loaded, std::move(bytes)};
}

namespace {

SaveFailure failure_of(int error_number) {
  switch (error_number) {
    case EACCES: case EPERM: case EROFS: return SaveFailure::not_permitted;
    case ENOSPC: case EDQUOT: return SaveFailure::no_space;
    default: return SaveFailure::other;
  }
}

SaveResult failed(SaveStatus status, int error_number) { return {status, failure_of(error_number), error_number}; }

}  // namespace

SaveResult DirectoryFiles::save(std::string_view name, std::string_view bytes) {
  std::filesystem::path target = locate(name);
  std::string temporary = (directory_ / ("." + std::string(name) + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failed(SaveStatus::cannot_create, errno);
  // A new file gets the usual permissions rather than mkstemp's private ones;
  // a replaced file keeps those it had.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  errno = 0;
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  int error_number = errno;
  written = (::close(fd) == 0) && written;
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error_number = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    if (error_number == 0) return {SaveStatus::write_failed, SaveFailure::short_write, 0};
    return failed(SaveStatus::write_failed, error_number);
  }
  // Make the rename itself durable.
  int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace adc8
