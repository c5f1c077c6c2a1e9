#include "platform/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "platform/program_failure.h"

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

SaveResult failed(SaveStatus status, int error_number) {
  SaveResult result;
  result.status = status;
  result.failure = failure_of(error_number);
  result.error_number = error_number;
  return result;
}

// The links that may be followed from one name before it counts as a loop,
// as the system's own limit.
constexpr int link_limit = 40;

constexpr std::string_view temporary_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t temporary_suffix_length = 6;

bool is_temporary_letter(char c) { return temporary_letters.find(c) != std::string_view::npos; }

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host = name;
  std::replace(host.begin(), host.end(), '/', '_');
  return host;
}

// The beginning of every temporary name of a save of `file_name` on this
// host, ".NAME.adc8-save.HOST.": the process id and six letters follow.
std::string temporary_prefix(const std::string& file_name) {
  static const std::string host = host_name();
  return "." + file_name + ".adc8-save." + host + ".";
}

// The process that made the temporary `entry` of a save of `file_name` on
// this host, or 0 when the name is not of that pattern.
pid_t temporary_maker(const std::string& entry, const std::string& file_name) {
  const std::string prefix = temporary_prefix(file_name);
  if (entry.size() < prefix.size() + 2 + temporary_suffix_length || entry.compare(0, prefix.size(), prefix) != 0)
    return 0;
  const std::string_view rest = std::string_view(entry).substr(prefix.size());
  const std::string_view pid = rest.substr(0, rest.size() - temporary_suffix_length - 1);
  if (rest[pid.size()] != '.' || pid.size() > 9 || pid.front() == '0') return 0;
  if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  if (!std::all_of(rest.end() - temporary_suffix_length, rest.end(), is_temporary_letter)) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// The hold of a program on its file: a shared lock of one byte at
// hold_base plus its process id, far beyond the end of any data file, so
// that a test for a lock anywhere in the span finds the holder's pid as
// the place of its lock. The span covers every process id the system gives.
constexpr off_t hold_base = off_t{1} << 30;
constexpr off_t hold_span = off_t{1} << 22;

struct flock lock_range_of(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

// The name of the running process `pid`, as the system keeps it.
std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "a program" : name;
}

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The folder's save lock for as long as it lives; none where the file system
// takes no lock.
class FolderLock {
 public:
  FolderLock(FileCalls& calls, const std::filesystem::path& directory)
      : calls_(calls), fd_(calls.lock_directory(directory.c_str())) {}
  ~FolderLock() {
    if (fd_ >= 0) calls_.close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  FileCalls& calls_;
  int fd_;
};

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

DirectoryFiles::~DirectoryFiles() {
  for (const auto& [name, fd] : holds_)
    if (fd >= 0) ::close(fd);
}

LoadResult DirectoryFiles::load(std::string_view name, std::size_t max_bytes) {
  return load_path(locate(name), max_bytes, nullptr);
}

LoadResult DirectoryFiles::load_path(const std::filesystem::path& path, std::size_t max_bytes, int* kept_open) {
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
  if (kept_open) *kept_open = fd;
  else calls_.close(fd);
  return {LoadStatus::loaded, std::move(bytes), 0, may_write(calls_, path, status)};
}

LoadResult DirectoryFiles::load_and_hold(std::string_view name, std::size_t max_bytes) {
  std::filesystem::path target;
  struct stat status {};
  bool exists = false;
  if (resolve(name, target, status, exists) != 0) target = locate(name);
  // Under the folder's lock, so that an import either sees this hold or has
  // put its file in place before this load reads it.
  FolderLock lock(calls_, target.parent_path());
  int fd = -1;
  LoadResult result = load_path(locate(name), max_bytes, &fd);
  auto hold = holds_.try_emplace(std::string(name), -1).first;
  if (fd >= 0) {
    // A file this user may not write is never written back: no hold.
    if (result.writable && take_hold(fd)) std::swap(fd, hold->second);
    if (fd >= 0) calls_.close(fd);
  }
  return result;
}

void DirectoryFiles::release(std::string_view name) {
  auto hold = holds_.find(name);
  if (hold == holds_.end()) return;
  if (hold->second >= 0) calls_.close(hold->second);
  holds_.erase(hold);
}

bool DirectoryFiles::take_hold(int fd) {
  struct flock range = lock_range_of(F_RDLCK, hold_base + ::getpid(), 1);
  return calls_.lock_range(fd, F_OFD_SETLK, &range) == 0;
}

int DirectoryFiles::holder_of(const std::filesystem::path& path) {
  int fd = calls_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct flock range = lock_range_of(F_WRLCK, hold_base, hold_span);
  int pid = 0;
  if (calls_.lock_range(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK)
    pid = static_cast<int>(range.l_start - hold_base);
  calls_.close(fd);
  return pid;
}

bool DirectoryFiles::read_file(const std::filesystem::path& path, std::string& bytes, std::size_t max_bytes) {
  int fd = calls_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const bool read = read_all(fd, bytes, max_bytes);
  calls_.close(fd);
  return read;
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

void DirectoryFiles::remove_dead_temporaries(const std::filesystem::path& directory, const std::string& file_name) {
  std::vector<std::string> entries;
  if (calls_.list(directory.c_str(), entries) != 0) return;
  for (const std::string& entry : entries) {
    const pid_t maker = temporary_maker(entry, file_name);
    if (maker == 0) continue;
    // The folder's lock is held: no save of this process is under way, and
    // a maker that runs no more is certainly not writing.
    if (maker != ::getpid() && !(::kill(maker, 0) != 0 && errno == ESRCH)) continue;
    const std::filesystem::path path = directory / entry;
    struct stat status {};
    if (calls_.lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) calls_.unlink(path.c_str());
  }
}

namespace {

// A fresh temporary name beside the file, of this process.
std::string temporary_name(const std::filesystem::path& directory, const std::string& file_name) {
  static std::minstd_rand random{std::random_device{}()};
  std::string entry = temporary_prefix(file_name) + std::to_string(::getpid()) + ".";
  for (std::size_t i = 0; i < temporary_suffix_length; ++i)
    entry += temporary_letters[random() % temporary_letters.size()];
  return (directory / entry).string();
}

constexpr int temporary_attempts = 100;

}  // namespace

int DirectoryFiles::create_temporary(const std::filesystem::path& directory, const std::string& file_name,
                                     std::string& path, int flags) {
  for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
    path = temporary_name(directory, file_name);
    int fd = calls_.open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

namespace {

// The replacement keeps what the old file had, its group where the saver
// belongs to it (fchown fails otherwise, and the saver's own group stays)
// and its owner when saved by the administrator; failures are let be, as on
// file systems that have no owners or modes (a FAT stick). The group first:
// a change of group by a user clears the set-group-ID bit.
void keep_attributes(FileCalls& calls, int fd, const struct stat& old) {
  if (::geteuid() == 0) {
    calls.fchown(fd, old.st_uid, old.st_gid);
  } else {
    struct stat now {};
    if (calls.fstat(fd, &now) == 0 && now.st_gid != old.st_gid) calls.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  calls.fchmod(fd, old.st_mode & 07777);
}

}  // namespace

bool DirectoryFiles::keep_old_file(const std::filesystem::path& target, const struct stat& old,
                                   const std::string& backup) {
  if (calls_.link(target.c_str(), backup.c_str()) == 0) return true;
  // No second name on this file system (a FAT stick): a copy, with the old
  // file's permissions and owner as far as the file system keeps them, put
  // in place whole.
  std::string bytes;
  if (!read_file(target, bytes, std::numeric_limits<std::size_t>::max())) return false;
  const std::filesystem::path directory = target.parent_path();
  std::string path;
  int out = create_temporary(directory, target.filename().string(), path);
  if (out < 0) return false;
  keep_attributes(calls_, out, old);
  const bool copied = write_all(out, bytes) && calls_.fsync(out) == 0;
  if (calls_.close(out) != 0 || !copied || calls_.rename(path.c_str(), backup.c_str()) != 0) {
    calls_.unlink(path.c_str());
    return false;
  }
  return true;
}

// The directory takes no new file, as a shared calibration in a protected
// folder, but the file itself may be written: it is overwritten in place, as
// the old programs always did. This is the one way a failure part-way (a full
// disk) can damage the old file, hence the last resort. The previous
// generation goes first into an existing NAME~ of its own (not a second name
// of the file or of another), written in place as well, which is marked as
// of this save once the file is written.
SaveResult DirectoryFiles::save_in_place(const std::filesystem::path& path, const struct stat& old,
                                         std::string_view bytes) {
  const std::string backup = backup_name(path).string();
  struct stat kept {};
  int backup_fd = -1;
  if (calls_.lstat(backup.c_str(), &kept) == 0 && S_ISREG(kept.st_mode) && kept.st_nlink == 1 &&
      kept.st_ino != old.st_ino && may_write(calls_, backup, kept)) {
    std::string previous;
    if (!read_file(path, previous, std::numeric_limits<std::size_t>::max()))
      return failed(SaveStatus::cannot_create, errno);
    backup_fd = calls_.open(backup.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (backup_fd >= 0) {
      const bool written = write_all(backup_fd, previous) &&
                           calls_.ftruncate(backup_fd, static_cast<off_t>(previous.size())) == 0 &&
                           calls_.fsync(backup_fd) == 0;
      if (!written) {
        // Half a backup must not pass for the previous generation.
        const int error_number = errno;
        calls_.ftruncate(backup_fd, 0);
        calls_.close(backup_fd);
        return failed(SaveStatus::write_failed, error_number);
      }
    }
  }
  int fd = calls_.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error_number = errno;
    if (backup_fd >= 0) calls_.close(backup_fd);
    return failed(SaveStatus::cannot_create, error_number);
  }
  bool written = write_all(fd, bytes) && calls_.ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                 calls_.fsync(fd) == 0;
  int error_number = errno;
  if (calls_.close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  if (backup_fd >= 0) {
    if (written) calls_.touch(backup_fd);
    calls_.close(backup_fd);
  }
  if (!written) return failed(SaveStatus::write_failed, error_number);
  SaveResult result;
  result.backup_kept = backup_fd >= 0;
  return result;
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

SaveResult DirectoryFiles::check_rule(SaveRule rule, const std::filesystem::path& target, const struct stat& old,
                                      std::string_view bytes) {
  SaveResult refused;
  refused.status = SaveStatus::refused;
  if (rule == SaveRule::any) return {};
  if (const int pid = holder_of(target); pid != 0) {
    refused.refusal = SaveRefusal::held;
    refused.holder_pid = pid;
    refused.holder = process_name(pid);
    return refused;
  }
  if (rule != SaveRule::restoring_backup) return {};
  const std::string backup = backup_name(target).string();
  struct stat kept {};
  std::string kept_bytes;
  if (calls_.lstat(backup.c_str(), &kept) != 0 || !S_ISREG(kept.st_mode) ||
      !read_file(backup, kept_bytes, bytes.size() + 1) || kept_bytes != bytes) {
    refused.refusal = SaveRefusal::backup_changed;
    return refused;
  }
  if (before(kept.st_ctim, old.st_mtim)) {
    refused.refusal = SaveRefusal::backup_older;
    return refused;
  }
  return {};
}

SaveResult DirectoryFiles::save(std::string_view name, std::string_view bytes, SaveRule rule) {
  std::filesystem::path target;
  struct stat old {};
  bool exists = false;
  if (int error_number = resolve(name, target, old, exists); error_number != 0)
    return failed(SaveStatus::cannot_create, error_number);
  const std::filesystem::path directory = target.parent_path();
  FolderLock lock(calls_, directory);
  // Looked at again under the lock: a save that came first changed it.
  if (lock.held()) {
    if (int error_number = resolve(name, target, old, exists); error_number != 0)
      return failed(SaveStatus::cannot_create, error_number);
  }
  if (exists && !S_ISREG(old.st_mode)) return failed(SaveStatus::cannot_create, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  if (exists && !may_write(calls_, target, old)) return failed(SaveStatus::cannot_create, errno);
  if (exists) {
    if (SaveResult refused = check_rule(rule, target, old, bytes); !refused.saved()) return refused;
  }
  if (lock.held()) remove_dead_temporaries(directory, target.filename().string());

  auto hold = holds_.find(name);
  int new_hold = -1;
  SaveResult result = replace(target, exists, old, bytes, hold == holds_.end() ? nullptr : &new_hold);
  if (result.saved() && hold != holds_.end() && new_hold >= 0) {
    if (hold->second >= 0) calls_.close(hold->second);
    hold->second = new_hold;
  }
  return result;
}

SaveResult DirectoryFiles::replace(const std::filesystem::path& target, bool exists, const struct stat& old,
                                   std::string_view bytes, int* hold) {
  const std::filesystem::path directory = target.parent_path();
  const std::string file_name = target.filename().string();
  std::string temporary;
  // Read and write: a hold on the new file is a shared lock, which needs it.
  int fd = create_temporary(directory, file_name, temporary, O_RDWR);
  if (fd < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) return save_in_place(target, old, bytes);
    return failed(SaveStatus::cannot_create, errno);
  }
  if (exists) {
    keep_attributes(calls_, fd, old);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    calls_.fchmod(fd, 0666 & ~mask);
  }
  bool written = write_all(fd, bytes) && calls_.fsync(fd) == 0;
  int error_number = errno;
  // The program's hold passes on to the new file before it is in place.
  const bool holding = written && hold && take_hold(fd);
  if (!holding && calls_.close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  const auto fail = [&](int error) {
    if (holding) calls_.close(fd);
    calls_.unlink(temporary.c_str());
    return failed(SaveStatus::write_failed, error);
  };
  if (!written) return fail(error_number);

  // The file replaced becomes the backup NAME~, the older backup kept aside
  // until the new file is in place: at every step the previous generation is
  // the file or NAME~, and a failed save puts the older backup back.
  const std::string backup = backup_name(target).string();
  std::string older;
  bool kept = false;
  if (exists) {
    struct stat status {};
    const bool backup_there = calls_.lstat(backup.c_str(), &status) == 0;
    // Anything but a file under the backup's name is the user's own.
    // Under a fresh temporary name of this process: under the folder's
    // lock no other file has it, as the temporaries of this process that
    // were left are gone.
    if (backup_there && S_ISREG(status.st_mode)) {
      older = temporary_name(directory, file_name);
      if (calls_.rename(backup.c_str(), older.c_str()) != 0) return fail(errno);
    }
    if (!backup_there || S_ISREG(status.st_mode)) kept = keep_old_file(target, old, backup);
  }
  if (calls_.rename(temporary.c_str(), target.c_str()) != 0) {
    error_number = errno;
    if (!older.empty()) calls_.rename(older.c_str(), backup.c_str());
    else if (kept) calls_.unlink(backup.c_str());
    return fail(error_number);
  }
  // The older backup goes: where no backup could be made (a disk too full
  // for the copy) it would pass for the file just replaced.
  if (!older.empty()) calls_.unlink(older.c_str());
  // Make the renames themselves durable.
  int dir = calls_.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    calls_.fsync(dir);
    calls_.close(dir);
  }
  if (holding) *hold = fd;
  SaveResult result;
  result.backup_kept = kept;
  return result;
}

std::filesystem::path backup_name(const std::filesystem::path& file) {
  std::filesystem::path backup = file;
  backup += "~";
  return backup;
}

}  // namespace adc8

namespace adc8 {

std::string save_failure_reason(const SaveResult& result) {
  switch (result.refusal) {
    case SaveRefusal::held:
      return result.holder + " (pid " + std::to_string(result.holder_pid) + ") has it loaded and will write it back";
    case SaveRefusal::backup_older: return "the backup is older than the file: a save since kept none";
    case SaveRefusal::backup_changed: return "the backup changed while it was read";
    case SaveRefusal::none: break;
  }
  return system_reason(result.error_number);
}

}  // namespace adc8
