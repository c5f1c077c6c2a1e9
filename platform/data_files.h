// The programs' data files, in one directory (the current one when running).
//
// Finding a file. A name is matched without regard to case, as the files come
// from a system that ignores case. When several files match (PT100.DAT and
// pt100.dat), the one spelt exactly as asked is taken; without it, the first
// of the matching names in byte order ("PT100.DAT" before "Pt100.dat" before
// "pt100.dat"), whatever order the directory lists them in. Loading and saving
// take the same one.
//
// Loading takes only a regular file (a symbolic link to one is followed) and
// never waits: the file is opened without blocking, so a FIFO or a device
// under the name is an open failure at once, and at most `max_bytes` are read,
// so a huge or endless file costs no more than a normal one.
//
// Saving honours the file the user keeps:
// - An existing file that may not be written (read-only mode, read-only
//   mount) is left alone and the save fails as the file's creation would.
//   A file whose mode grants writing to no one counts as read-only even for
//   the administrator.
// - The new content goes to a temporary file ".NAME.XXXXXX" beside the file,
//   which is flushed to the disk and then renamed over it: a failed save
//   (full disk, error) leaves the old file as it was. Temporaries of this
//   pattern left by a save that was killed are removed at the next save.
// - A symbolic link is followed: the file it points to is replaced, the link
//   stays.
// - The new file keeps the old one's permissions and, when saved by the
//   administrator, its owner and group; a new file gets the usual
//   permissions (0666 less the umask).
// - The file replaced is kept as "NAME~" beside it (one generation: the
//   backup before it goes), with the same permissions, owner and times, as
//   it is the same file under a second name; on a file system without hard
//   links it is a copy with the same permissions. A failed save leaves the
//   backup as it was; where no backup can be made an older one is removed,
//   so that it never passes for the file just replaced.
// - Where the directory takes no new file (no permission) but the file itself
//   may be written, the file is written in place instead, and no backup is
//   made.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_calls.h"

namespace adc8 {

// cannot_read: the file opened but reading it failed (an I/O error).
enum class LoadStatus { loaded, missing, cannot_open, cannot_read };
enum class SaveStatus { saved, cannot_create, write_failed };

// Why a save failed, for the programs that report it by number.
enum class SaveFailure {
  none,
  not_permitted,  // the file or its directory may not be written (EACCES, EPERM, EROFS)
  no_space,       // the disk is full (ENOSPC, EDQUOT)
  short_write,    // a write took fewer bytes than given, with no error
  other,          // any other system error
};

struct LoadResult {
  LoadStatus status;
  std::string bytes;
  // The system's error number when not loaded; EISDIR for a directory and
  // EINVAL for anything else that is not a regular file (FIFO, device).
  int error_number = 0;
  // Whether this user may replace the loaded file by the rule of saving
  // below, for a program that opens its file for reading and writing.
  bool writable = false;
};

struct SaveResult {
  SaveStatus status = SaveStatus::saved;
  SaveFailure failure = SaveFailure::none;
  int error_number = 0;  // the system's error number; 0 for a short write
  bool saved() const { return status == SaveStatus::saved; }
};

class DataFiles {
 public:
  // Far above any text data file of the programs.
  static constexpr std::size_t text_file_limit = 64 * 1024;

  virtual ~DataFiles() = default;
  // The content of the file `name`, its first `max_bytes` bytes when it is
  // longer (a binary file passes its record size and a margin).
  virtual LoadResult load(std::string_view name, std::size_t max_bytes) = 0;
  LoadResult load(std::string_view name) { return load(name, text_file_limit); }
  // Replaces the file `name` (an existing one keeps its spelling; a new one is
  // created as `name`) by `bytes`. On failure the previous file is intact.
  virtual SaveResult save(std::string_view name, std::string_view bytes) = 0;
};

class DirectoryFiles final : public DataFiles {
 public:
  explicit DirectoryFiles(std::filesystem::path directory, FileCalls& calls = system_file_calls())
      : directory_(std::move(directory)), calls_(calls) {}
  using DataFiles::load;
  LoadResult load(std::string_view name, std::size_t max_bytes) override;
  SaveResult save(std::string_view name, std::string_view bytes) override;

  // The path of the existing file `name` by the rule above, or `name` itself
  // in the directory when there is none.
  std::filesystem::path locate(std::string_view name) const;
  // The backup a save of `name` keeps: "NAME~" beside the file behind any
  // links.
  std::filesystem::path backup_of(std::string_view name);

 private:
  // The file `name` behind any links: its path, its status and whether it
  // exists; the system's error number when it cannot be followed, else 0.
  int resolve(std::string_view name, std::filesystem::path& target, struct stat& status, bool& exists);
  SaveResult save_in_place(const std::filesystem::path& path, std::string_view bytes);
  void remove_stale_temporaries(const std::filesystem::path& directory, const std::string& file_name);
  int create_temporary(const std::filesystem::path& directory, const std::string& file_name, std::string& path);
  // The file `target` (of status `old`) under a temporary name ".NAME.XXXXXX"
  // beside it: a second name for it, or where the file system has none, a
  // copy. False when neither can be made.
  bool keep_old_file(const std::filesystem::path& target, const struct stat& old, std::string& path);
  bool write_all(int fd, std::string_view bytes);
  // Appends what `fd` holds, up to `max_bytes` in all; false (errno set) on a
  // failed read.
  bool read_all(int fd, std::string& bytes, std::size_t max_bytes);

  std::filesystem::path directory_;
  FileCalls& calls_;
};

// Whether two file names are the same but for the case of their letters
// (A-Z and a-z), as the files' names are matched.
bool same_ignoring_case(std::string_view a, std::string_view b);

// The backup that a save keeps of the file at `file`: "NAME~" beside it.
std::filesystem::path backup_name(const std::filesystem::path& file);

}  // namespace adc8
