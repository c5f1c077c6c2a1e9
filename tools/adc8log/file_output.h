// The rows in a file or on standard output, CSV or JSON Lines: each row goes
// out whole in one write as soon as it is made, so `tail -f` shows it and a
// recorder killed at any moment leaves only whole rows.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "tools/adc8log/options.h"
#include "tools/adc8log/sweep.h"

namespace adc8::recorder {

// A write that failed, or a file the rows cannot go to: what() is one line
// naming the file and the reason. The file then ends with the last whole row.
struct OutputFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether --output is a pattern of the rows' local time ("line1-%Y-%m-%d.csv").
bool is_name_pattern(const std::string& output);
// The file name of `pattern` at `time`, in local time.
std::string name_at(const std::string& pattern, std::chrono::system_clock::time_point time);

class FileOutput final : public SweepOutput {
 public:
  // Opens options.output for appending (created when new; a pattern's name
  // at `now`), or takes standard output, and writes the CSV header to a new
  // or empty file. A file that holds rows of another layout (other columns,
  // the other format) is refused. A FIFO is opened for writing only and must
  // have its reader already. Throws OutputFailed when it cannot. A write
  // that cannot go on waits no longer than until `stop_requested()`.
  FileOutput(const Options& options, const RecordedQuantity& quantity, FileCalls& calls = system_file_calls(),
             int standard_output = 1, std::function<bool()> stop_requested = [] { return false; },
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  void write(const Sweep& sweep) override;
  bool writes_to_terminal() const override { return terminal_; }

 private:
  // Opens `name` (the file of the output or of the pattern's name at `now`).
  void open(const std::string& name, std::chrono::system_clock::time_point now);
  void close();
  // Takes the open file as it is: its kind, the rows already there, the
  // header where it has none.
  void take_over(std::chrono::system_clock::time_point now);
  // Refuses a file whose first line is not of this run's layout, and deals
  // with an unended last line (see below).
  // Writes `bytes` whole, or cuts the file back to its last whole row and
  // throws; gives up without a word once the end is asked for while the
  // reader takes nothing.
  void write_whole(const std::string& bytes);
  // Waits until a pipe or a terminal takes bytes: false when the end was
  // asked for first.
  bool wait_writable() const;
  // A recorder killed in the middle of a write may leave the beginning of a
  // row at the end of the file (the kernel can stop a write between two
  // pages of the file); the next one cuts it off before its first row. A
  // line of the user's that is left unended is ended instead.
  void settle_existing_rows(std::chrono::system_clock::time_point now);
  // A file cut short under the recorder (copytruncate): the rows go on at
  // its new end, after a new header where it is empty.
  void follow_truncation();

  FileCalls& calls_;
  std::function<bool()> stop_requested_;
  std::string pattern_;     // --output with conversions of the rows' time; "" for a fixed name
  std::time_t named_at_ = -1;  // the second whose name the open file has
  std::string name_;        // as the errors name it
  int fd_ = -1;
  bool owns_fd_ = false;
  bool regular_file_ = false;
  bool terminal_ = false;
  off_t whole_length_ = 0;  // the file's length after the last whole row
  Format format_;
  RecordedQuantity quantity_;
  std::vector<std::string> columns_;
};

}  // namespace adc8::recorder
