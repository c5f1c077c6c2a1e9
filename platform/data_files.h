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
// A program that will write its calibration back loads its file with a hold:
// it keeps the file open with a shared lock at the place of its process id,
// for its run, and passes the hold on to the file each of its saves puts in
// place. A tool that replaces a file on its own (an import, a restore) finds
// the holder by that lock and refuses, naming the program and its pid, as
// the program would write its own calibration back over the new file.
//
// Saving honours the file the user keeps, in a folder that several users of
// one group share:
// - Saves into one folder wait for one another: each takes an exclusive lock
//   on the folder for its length, and so does a load with a hold, so that an
//   import sees the hold of a program that loads the file at that moment.
//   Where the file system has no such lock the save goes on without it.
// - An existing file that may not be written (read-only mode, read-only
//   mount) is left alone and the save fails as the file's creation would.
//   A file whose mode grants writing to no one counts as read-only even for
//   the administrator.
// - The new content goes to a temporary file beside the file,
//   ".NAME.adc8-save.HOST.PID.XXXXXX", which is flushed to the disk and then
//   renamed over it: a failed save (full disk, error) leaves the old file as
//   it was. A temporary of this pattern is removed by a later save, under the
//   folder's lock, only when the process it names (on this host) no longer
//   runs: never a name a person chose, never another writer's.
// - A symbolic link is followed: the file it points to is replaced, the link
//   stays.
// - The new file keeps the old one's permissions and group (the saver may
//   give a file any group it belongs to); the administrator's save also keeps
//   its owner. A new file gets the usual permissions (0666 less the umask).
// - The file replaced is kept as "NAME~" beside it (one generation), with the
//   same permissions, owner and times, as it is the same file under a second
//   name; on a file system without hard links it is a copy with the same
//   permissions. The steps: the older backup is moved aside, the file gets
//   its second name NAME~, the new file is renamed over the file, the older
//   backup goes. At every instant the previous generation is the file or
//   NAME~. A failed save puts the older backup back; where no backup can be
//   made the older one goes, so that it never passes for the file just
//   replaced.
// - Where the directory takes no new file (no permission) but the file itself
//   may be written, the file is written in place instead. An existing NAME~
//   that is a file of its own and may be written is first rewritten with the
//   previous generation; otherwise no backup is kept, and a restore refuses
//   the NAME~ that is left, as it is older than the file.
// - A backup counts as the generation before the file only while the file
//   has not been written since the backup got its name or content (the
//   backup's change time is not before the file's modification time).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_calls.h"

namespace adc8 {

// cannot_read: the file opened but reading it failed (an I/O error).
enum class LoadStatus { loaded, missing, cannot_open, cannot_read };
// refused: a save by a rule below that the file's state did not allow.
enum class SaveStatus { saved, cannot_create, write_failed, refused };

// Why a save by a rule was refused.
enum class SaveRefusal {
  none,
  held,            // a running program holds the file and will write it back
  backup_older,    // the backup is older than the file it would replace
  backup_changed,  // the backup is not the one read: a save came between
};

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
  SaveRefusal refusal = SaveRefusal::none;
  // For a file held: the holding process and its name.
  int holder_pid = 0;
  std::string holder;
  // Whether the file replaced was kept as NAME~ (false for a new file).
  bool backup_kept = false;
  bool saved() const { return status == SaveStatus::saved; }
};

// What a save must find before it replaces a file.
enum class SaveRule {
  any,               // a program's own save
  unless_held,       // an import: no running program holds the file
  restoring_backup,  // a restore of NAME~: not held, and NAME~ is still the
                     // bytes given and not older than the file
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
  // A load by the program that will write the file back: as load, and where
  // the files are on a disk the file is held for the program's run (above).
  virtual LoadResult load_and_hold(std::string_view name, std::size_t max_bytes) { return load(name, max_bytes); }
  LoadResult load_and_hold(std::string_view name) { return load_and_hold(name, text_file_limit); }
  // The hold on `name` ends: the program that loaded it ends.
  virtual void release(std::string_view /*name*/) {}
  // Replaces the file `name` (an existing one keeps its spelling; a new one is
  // created as `name`) by `bytes`. On failure the previous file is intact.
  virtual SaveResult save(std::string_view name, std::string_view bytes) = 0;
};

class DirectoryFiles final : public DataFiles {
 public:
  explicit DirectoryFiles(std::filesystem::path directory, FileCalls& calls = system_file_calls())
      : directory_(std::move(directory)), calls_(calls) {}
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;
  ~DirectoryFiles() override;
  using DataFiles::load;
  using DataFiles::load_and_hold;
  LoadResult load(std::string_view name, std::size_t max_bytes) override;
  LoadResult load_and_hold(std::string_view name, std::size_t max_bytes) override;
  void release(std::string_view name) override;
  SaveResult save(std::string_view name, std::string_view bytes) override { return save(name, bytes, SaveRule::any); }
  SaveResult save(std::string_view name, std::string_view bytes, SaveRule rule);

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
  LoadResult load_path(const std::filesystem::path& path, std::size_t max_bytes, int* kept_open);
  SaveResult replace(const std::filesystem::path& target, bool exists, const struct stat& old, std::string_view bytes,
                     int* hold);
  SaveResult save_in_place(const std::filesystem::path& path, const struct stat& old, std::string_view bytes);
  // What `rule` asks of the file before it is replaced: a refusal, or none.
  SaveResult check_rule(SaveRule rule, const std::filesystem::path& target, const struct stat& old,
                        std::string_view bytes);
  void remove_dead_temporaries(const std::filesystem::path& directory, const std::string& file_name);
  int create_temporary(const std::filesystem::path& directory, const std::string& file_name, std::string& path,
                       int flags = O_WRONLY);
  // NAME~ made the file `target` (of status `old`): a second name for it, or
  // where the file system has none, a copy. False when neither can be made.
  bool keep_old_file(const std::filesystem::path& target, const struct stat& old, const std::string& backup);
  // The shared lock of a hold on the open file `fd`.
  bool take_hold(int fd);
  // The process that holds the file at `path`, or 0.
  int holder_of(const std::filesystem::path& path);
  bool read_file(const std::filesystem::path& path, std::string& bytes, std::size_t max_bytes);
  bool write_all(int fd, std::string_view bytes);
  // Appends what `fd` holds, up to `max_bytes` in all; false (errno set) on a
  // failed read.
  bool read_all(int fd, std::string& bytes, std::size_t max_bytes);

  std::filesystem::path directory_;
  FileCalls& calls_;
  // The files loaded with a hold, by the name asked for: the descriptor that
  // holds the file, or -1 while there is none (the file was missing).
  std::map<std::string, int, std::less<>> holds_;
};

// The data files as a reader sees them that never writes a file back (the
// recorder, which runs the programs' loaders): a load with a hold is a
// plain load, so that it keeps no tool from replacing the file.
class ReaderFiles final : public DataFiles {
 public:
  explicit ReaderFiles(DataFiles& files) : files_(files) {}
  using DataFiles::load;
  using DataFiles::load_and_hold;
  LoadResult load(std::string_view name, std::size_t max_bytes) override { return files_.load(name, max_bytes); }
  LoadResult load_and_hold(std::string_view name, std::size_t max_bytes) override {
    return files_.load(name, max_bytes);
  }
  SaveResult save(std::string_view name, std::string_view bytes) override { return files_.save(name, bytes); }

 private:
  DataFiles& files_;
};

// Whether two file names are the same but for the case of their letters
// (A-Z and a-z), as the files' names are matched.
bool same_ignoring_case(std::string_view a, std::string_view b);

// The backup that a save keeps of the file at `file`: "NAME~" beside it.
std::filesystem::path backup_name(const std::filesystem::path& file);

// Why a save failed or was refused, in words: the system's reason, or what
// the rule found ("rtdtemp (pid 1234) has it loaded and will write it back").
std::string save_failure_reason(const SaveResult& result);

}  // namespace adc8
