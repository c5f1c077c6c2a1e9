#include "launchers/hardware/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace adc8::launch {

namespace {

std::string port_text(std::uint16_t base_port) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(base_port));
  return text;
}

// Never waits on what it opens (a FIFO put in the lock's place would hold
// an open for reading until a writer comes) and follows no link.
constexpr int lock_open_flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// The lock file, made the first time; any user who reaches the folder may
// take it afterwards. In a sticky folder such as /run/lock a file of another
// user is opened without O_CREAT, which the kernel may refuse there. -1 and
// the reason in `why` when it cannot be had or is no regular file.
int open_lock_file(const std::string& path, std::string& why) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | lock_open_flags);
    // Made read-only by someone: the lock works on it all the same, only the
    // holder's name cannot be written.
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | lock_open_flags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | lock_open_flags, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile by another
      if (fd >= 0) fchmod(fd, 0666);  // whatever the umask: the next holder writes its name
    }
    if (fd < 0) {
      why = errno == ELOOP ? "a symbolic link, not a regular file" : std::strerror(errno);
      return -1;
    }
    struct stat about {};
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
      why = "not a regular file";
      close(fd);
      return -1;
    }
    return fd;
  }
  why = "made and removed again and again by another";
  return -1;
}

// "tcmeter, pid 1234" from the file's "tcmeter 1234", or "another program"
// (any user may write the file: only a plain name is repeated).
std::string holder_of(int fd) {
  char text[128] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  char program[64] = {};
  long pid = 0;
  if (n <= 0 || std::sscanf(text, "%63[A-Za-z0-9_.-] %ld", program, &pid) != 2 || pid <= 0) return "another program";
  return std::string(program) + ", pid " + std::to_string(pid);
}

}  // namespace

std::string card_lock_folder(const std::string& directory, const std::string& fallback) {
  struct stat about {};
  return lstat(directory.c_str(), &about) == 0 && S_ISDIR(about.st_mode) ? directory : fallback;
}

std::string card_lock_path(const std::string& directory, std::uint16_t base_port) {
  return directory + "/adc8-" + port_text(base_port) + ".lock";
}

std::unique_ptr<CardLock> CardLock::take(const std::string& directory, std::uint16_t base_port,
                                         const std::string& program, std::string& error) {
  const std::string path = card_lock_path(directory, base_port);
  std::string why;
  const int fd = open_lock_file(path, why);
  if (fd < 0) {
    error = "cannot lock the card at " + port_text(base_port) + ": " + path + ": " + why;
    return nullptr;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno == EWOULDBLOCK
                ? "the card at " + port_text(base_port) + " is in use by " + holder_of(fd)
                : "cannot lock the card at " + port_text(base_port) + ": " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  const std::string holder = program + " " + std::to_string(getpid()) + "\n";
  // Written over the last holder's name, then cut to length: the name is
  // never missing for a look in between.
  if (pwrite(fd, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size()))
    [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(holder.size()));
  return std::unique_ptr<CardLock>(new CardLock(fd));
}

CardLock::~CardLock() { close(fd_); }

}  // namespace adc8::launch
