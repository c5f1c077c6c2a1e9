// The rows in a file or on standard output, CSV or JSON Lines: each row goes
// out whole in one write as soon as it is made, so `tail -f` shows it and a
// recorder killed at any moment leaves only whole rows.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// A write that failed: what() is one line naming the file and the system's
// reason. The file then ends with the last whole row.
struct OutputFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FileOutput final : public SweepOutput {
 public:
  // Opens options.output for appending (created when new), or takes
  // standard output, and writes the CSV header to a new or empty file.
  // Throws OutputFailed when it cannot.
  FileOutput(const Options& options, const RecordedQuantity& quantity, FileCalls& calls = system_file_calls(),
             int standard_output = 1);
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  void write(const Sweep& sweep) override;

 private:
  // Writes `bytes` whole, or cuts the file back to its last whole row and
  // throws.
  void write_whole(const std::string& bytes);
  // A recorder killed in the middle of a write may leave the beginning of a
  // row at the end of the file (the kernel can stop a write between two
  // pages of the file); the next one cuts it off before its first row.
  void cut_unfinished_row();

  FileCalls& calls_;
  std::string name_;  // as the errors name it
  int fd_ = -1;
  bool owns_fd_ = false;
  bool regular_file_ = false;
  off_t whole_length_ = 0;  // the file's length after the last whole row
  Format format_;
  RecordedQuantity quantity_;
  std::vector<std::string> columns_;
};

}  // namespace adc8::recorder
