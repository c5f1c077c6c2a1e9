#include "platform/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <vector>

namespace adc8 {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

namespace {

SaveFailure failure_of(int error_number) {
  switch (error_number) {
    case 0: return SaveFailure::short_write;
    case EACCES: case EPERM: case EROFS: return SaveFailure::not_permitted;
    case ENOSPC: case EDQUOT: return SaveFailure::no_space;
    default: return SaveFailure::other;
  }
}

SaveResult failed(SaveStatus status, int error_number) { return {status, failure_of(error_number), error_number}; }

// The links that may be followed from one name before it counts as a loop,
// as the system's own limit.
constexpr int link_limit = 40;

constexpr std::string_view temporary_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t temporary_suffix_length = 6;

bool is_temporary_letter(char c) { return temporary_letters.find(c) != std::string_view::npos; }

// ".NAME.XXXXXX" for this file's name in any case.
bool is_temporary_of(const std::string& entry, const std::string& file_name) {
  if (entry.size() != file_name.size() + 2 + temporary_suffix_length) return false;
  if (entry.front() != '.' || entry[1 + file_name.size()] != '.') return false;
  if (!same_ignoring_case(std::string_view(entry).substr(1, file_name.size()), file_name)) return false;
  return std::all_of(entry.end() - temporary_suffix_length, entry.end(), is_temporary_letter);
}

bool may_write(FileCalls& calls, const std::filesystem::path& path, const struct stat& status) {
  if ((status.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  return calls.access_for_writing(path.c_str()) == 0;
}

}  // namespace

std::filesystem::path DirectoryFiles::locate(std::string_view name) const {
  std::filesystem::path exact = directory_ / std::string(name);
  struct stat status {};
  if (calls_.lstat(exact.c_str(), &status) == 0) return exact;
  std::vector<std::string> entries;
  if (calls_.list(directory_.c_str(), entries) != 0) return exact;
  const std::string* first = nullptr;
  for (const std::string& entry : entries)
    if (same_ignoring_case(entry, name) && (first == nullptr || entry < *first)) first = &entry;
  return first ? directory_ / *first : exact;
}

LoadResult DirectoryFiles::load(std::string_view name, std::size_t max_bytes) {
  std::filesystem::path path = locate(name);
  // Without O_NONBLOCK a FIFO would keep open() waiting for a writer.
  int fd = calls_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {errno == ENOENT ? LoadStatus::missing : LoadStatus::cannot_open, {}, errno};
  struct stat status {};
  if (calls_.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    int error_number = errno;
    if (status.st_mode != 0) error_number = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    calls_.close(fd);
    return {LoadStatus::cannot_open, {}, error_number};
  }
  std::string bytes;
  if (!read_all(fd, bytes, max_bytes)) {
    int error_number = errno;
    calls_.close(fd);
    return {LoadStatus::cannot_read, {}, error_number};
  }
  calls_.close(fd);
  return {LoadStatus::loaded, std::move(bytes), 0, may_write(calls_, path, status)};
}

bool DirectoryFiles::read_all(int fd, std::string& bytes, std::size_t max_bytes) {
  char buffer[4096];
  while (bytes.size() < max_bytes) {
    ssize_t n = calls_.read(fd, buffer, std::min(sizeof buffer, max_bytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool DirectoryFiles::write_all(int fd, std::string_view bytes) {
  errno = 0;
  while (!bytes.empty()) {
    ssize_t n = calls_.write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // n == 0 leaves errno 0: a short write
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void DirectoryFiles::remove_stale_temporaries(const std::filesystem::path& directory, const std::string& file_name) {
  std::vector<std::string> entries;
  if (calls_.list(directory.c_str(), entries) != 0) return;
  for (const std::string& entry : entries) {
    if (!is_temporary_of(entry, file_name)) continue;
    const std::filesystem::path path = directory / entry;
    struct stat status {};
    if (calls_.lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) calls_.unlink(path.c_str());
  }
}

namespace {

// A fresh name ".NAME.XXXXXX" beside the file.
std::string temporary_name(const std::filesystem::path& directory, const std::string& file_name) {
  static std::minstd_rand random{std::random_device{}()};
  std::string entry = "." + file_name + ".";
  for (std::size_t i = 0; i < temporary_suffix_length; ++i)
    entry += temporary_letters[random() % temporary_letters.size()];
  return (directory / entry).string();
}

constexpr int temporary_attempts = 100;

}  // namespace

int DirectoryFiles::create_temporary(const std::filesystem::path& directory, const std::string& file_name,
                                     std::string& path) {
  for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
    path = temporary_name(directory, file_name);
    int fd = calls_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool DirectoryFiles::keep_old_file(const std::filesystem::path& target, const struct stat& old, std::string& path) {
  const std::filesystem::path directory = target.parent_path();
  const std::string file_name = target.filename().string();
  for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
    path = temporary_name(directory, file_name);
    if (calls_.link(target.c_str(), path.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  // No second name on this file system (a FAT stick): a copy, with the old
  // file's permissions and owner as far as the file system keeps them.
  int in = calls_.open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (in < 0) return false;
  std::string bytes;
  const bool read = read_all(in, bytes, std::numeric_limits<std::size_t>::max());
  calls_.close(in);
  if (!read) return false;
  int out = create_temporary(directory, file_name, path);
  if (out < 0) return false;
  if (::geteuid() == 0) calls_.fchown(out, old.st_uid, old.st_gid);
  calls_.fchmod(out, old.st_mode & 07777);
  const bool copied = write_all(out, bytes) && calls_.fsync(out) == 0;
  if (calls_.close(out) != 0 || !copied) {
    calls_.unlink(path.c_str());
    return false;
  }
  return true;
}

// The directory takes no new file, as a shared calibration in a protected
// folder, but the file itself may be written: it is overwritten in place, as
// the old programs always did. This is the one way a failure part-way (a full
// disk) can damage the old file, hence the last resort.
SaveResult DirectoryFiles::save_in_place(const std::filesystem::path& path, std::string_view bytes) {
  int fd = calls_.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return failed(SaveStatus::cannot_create, errno);
  bool written = write_all(fd, bytes) && calls_.ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                 calls_.fsync(fd) == 0;
  int error_number = errno;
  if (calls_.close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  if (!written) return failed(SaveStatus::write_failed, error_number);
  return {};
}

int DirectoryFiles::resolve(std::string_view name, std::filesystem::path& target, struct stat& status,
                            bool& exists) {
  target = locate(name);
  exists = false;
  for (int links = 0;; ++links) {
    if (calls_.lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) return errno;
      return 0;  // a new file, or a link to one yet to be made
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      return 0;
    }
    if (links == link_limit) return ELOOP;
    std::string link(4096, '\0');
    ssize_t length = calls_.readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    link.resize(static_cast<std::size_t>(length));
    target = target.parent_path() / link;
  }
}

std::filesystem::path DirectoryFiles::backup_of(std::string_view name) {
  std::filesystem::path target;
  struct stat status {};
  bool exists = false;
  if (resolve(name, target, status, exists) != 0) target = locate(name);
  return backup_name(target);
}

SaveResult DirectoryFiles::save(std::string_view name, std::string_view bytes) {
  std::filesystem::path target;
  struct stat old {};
  bool exists = false;
  if (int error_number = resolve(name, target, old, exists); error_number != 0)
    return failed(SaveStatus::cannot_create, error_number);
  if (exists && !S_ISREG(old.st_mode)) return failed(SaveStatus::cannot_create, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  if (exists && !may_write(calls_, target, old)) return failed(SaveStatus::cannot_create, errno);

  const std::filesystem::path directory = target.parent_path();
  const std::string file_name = target.filename().string();
  remove_stale_temporaries(directory, file_name);
  std::string temporary;
  int fd = create_temporary(directory, file_name, temporary);
  if (fd < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) return save_in_place(target, bytes);
    return failed(SaveStatus::cannot_create, errno);
  }
  // The replacement keeps what the old file had; failures are let be, as on
  // file systems that have no owners or modes (a FAT stick).
  if (exists) {
    if (::geteuid() == 0) calls_.fchown(fd, old.st_uid, old.st_gid);
    calls_.fchmod(fd, old.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    calls_.fchmod(fd, 0666 & ~mask);
  }
  bool written = write_all(fd, bytes) && calls_.fsync(fd) == 0;
  int error_number = errno;
  if (calls_.close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  // The file replaced stays as the backup NAME~: a second name for it (or a
  // copy), made before the rename and moved over the backup after it, so
  // that a failed save leaves the backup as it was.
  std::string old_link;
  const bool linked = written && exists && keep_old_file(target, old, old_link);
  if (written && calls_.rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error_number = errno;
  }
  if (!written) {
    calls_.unlink(temporary.c_str());
    if (linked) calls_.unlink(old_link.c_str());
    return failed(SaveStatus::write_failed, error_number);
  }
  if (exists) {
    // Where no backup could be made (a disk too full for the copy), an
    // older one would pass for the file just replaced: it goes.
    const std::string backup = backup_name(target).string();
    if (!linked || calls_.rename(old_link.c_str(), backup.c_str()) != 0) {
      if (linked) calls_.unlink(old_link.c_str());
      calls_.unlink(backup.c_str());
    }
  }
  // Make the rename itself durable.
  int dir = calls_.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    calls_.fsync(dir);
    calls_.close(dir);
  }
  return {};
}

std::filesystem::path backup_name(const std::filesystem::path& file) {
  std::filesystem::path backup = file;
  backup += "~";
  return backup;
}

}  // namespace adc8
