// The programs' data files, in one directory (the current one when running).
//
// A file is found by its name without regard to case, as the files come from
// a system that ignores case. Saving never leaves a half-written file: the
// bytes go to a temporary file in the same directory, which is flushed to the
// disk and then renamed over the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adc8 {

enum class LoadStatus { loaded, missing, cannot_open };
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
  int error_number = 0;  // the system's error number when not loaded
};

struct SaveResult {
  SaveStatus status = SaveStatus::saved;
  SaveFailure failure = SaveFailure::none;
  int error_number = 0;  // the system's error number; 0 for a short write
  bool saved() const { return status == SaveStatus::saved; }
};

class DataFiles {
 public:
  virtual ~DataFiles() = default;
  // The whole content of the file `name`.
  virtual LoadResult load(std::string_view name) = 0;
  // Replaces the file `name` (an existing one keeps its spelling; a new one is
  // created as `name`) by `bytes`. On failure the previous file is intact.
  virtual SaveResult save(std::string_view name, std::string_view bytes) = 0;
};

class DirectoryFiles final : public DataFiles {
 public:
  explicit DirectoryFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}
  LoadResult load(std::string_view name) override;
  SaveResult save(std::string_view name, std::string_view bytes) override;

  // The path of the existing file `name` regardless of case, or `name` itself
  // in the directory when there is none.
  std::filesystem::path locate(std::string_view name) const;

 private:
  std::filesystem::path directory_;
};

}  // namespace adc8
