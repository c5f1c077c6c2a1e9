#include "tools/adc8log/file_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/adc8log/row_format.h"

namespace adc8::recorder {

namespace {

std::string reason(int error_number) {
  if (error_number == 0) return "the disk took only part of a row";
  if (error_number == EPIPE) return "its reader went away";
  return std::strerror(error_number);
}

// How long a wait for a pipe or a terminal to take bytes lasts before the
// end asked for by a signal is looked at again.
constexpr int writable_slice_ms = 100;

// A row is far shorter than this; a longer unended line is not one.
constexpr off_t longest_row = 1024;
// The first line of a file, for its layout; a longer one is no header.
constexpr std::size_t longest_header = 65536;

std::string joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& column : columns) text += (text.empty() ? "" : ",") + column;
  return text;
}

std::string layout(Format format, const std::vector<std::string>& columns) {
  return "\"" + joined(columns) + "\" (" + (format == Format::csv ? "CSV" : "JSON Lines") + ")";
}

// The layout of a file's first line as the refusal names it.
std::string layout_of_line(const std::string& line) {
  if (line.starts_with("{")) {
    const auto row = nlohmann::ordered_json::parse(line, nullptr, false);
    if (row.is_object()) {
      std::vector<std::string> keys;
      for (const auto& item : row.items()) keys.push_back(item.key());
      return layout(Format::jsonl, keys);
    }
  }
  constexpr std::size_t shown = 120;
  std::string text = line.size() > shown ? line.substr(0, shown) + "..." : line;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "\"" + text + "\"" + (line.starts_with("time,") ? " (CSV)" : "");
}

// Whether `unended` can be the beginning of a row whose time is written as
// `reference` is: the same year as far as it goes, then the shape of the
// time ("2026-12-24T17:34:01"); what follows the seconds is not looked at.
bool begins_a_row(std::string_view unended, std::string_view reference) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  const std::size_t year = std::min<std::size_t>(unended.size(), 4);
  if (unended.empty() || unended.substr(0, year) != reference.substr(0, year)) return false;
  for (std::size_t i = 0; i < std::min(unended.size(), shape.size()); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(unended[i])) != 0;
    if (shape[i] == 'd' ? !digit : unended[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace

bool is_name_pattern(const std::string& output) { return output.find('%') != std::string::npos; }

std::string name_at(const std::string& pattern, std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&seconds, &local);
  char name[4096];
  const std::size_t length = std::strftime(name, sizeof name, pattern.c_str(), &local);
  return std::string(name, length);
}

FileOutput::FileOutput(const Options& options, const RecordedQuantity& quantity, FileCalls& calls,
                       int standard_output, std::function<bool()> stop_requested,
                       std::chrono::system_clock::time_point now)
    : calls_(calls),
      stop_requested_(std::move(stop_requested)),
      format_(options.format),
      quantity_(quantity),
      columns_(column_names(quantity, options.channels)) {
  const bool to_standard_output = !options.output || *options.output == "-";
  if (to_standard_output) {
    name_ = "standard output";
    fd_ = standard_output;
    take_over(now);
    return;
  }
  if (is_name_pattern(*options.output)) {
    pattern_ = *options.output;
    named_at_ = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    open(name_at(pattern_, now), now);
  } else {
    open(*options.output, now);
  }
}

void FileOutput::open(const std::string& name, std::chrono::system_clock::time_point now) {
  name_ = name;
  constexpr int flags = O_APPEND | O_CLOEXEC | O_NOCTTY;
  struct stat before {};
  if (::stat(name.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    // A FIFO, a terminal, a device: written only. A FIFO opened for reading
    // as well would be its own reader, taking every row nobody else reads;
    // opened without waiting, one that nobody reads is said at once.
    fd_ = calls_.open(name.c_str(), O_WRONLY | O_NONBLOCK | flags, 0);
    if (fd_ < 0 && errno == ENXIO) throw OutputFailed("cannot open " + name + ": no process reads it");
  } else {
    // Read too, for the rows already there; a file that may only be written
    // is appended to as it is.
    fd_ = calls_.open(name.c_str(), O_RDWR | O_CREAT | flags, 0666);
    if (fd_ < 0 && errno == EACCES) fd_ = calls_.open(name.c_str(), O_WRONLY | O_CREAT | flags, 0666);
  }
  if (fd_ < 0) throw OutputFailed("cannot open " + name + ": " + std::strerror(errno));
  owns_fd_ = true;
  try {
    take_over(now);
  } catch (...) {
    close();
    throw;
  }
}

void FileOutput::close() {
  if (owns_fd_) calls_.close(fd_);
  owns_fd_ = false;
  fd_ = -1;
}

FileOutput::~FileOutput() { close(); }

void FileOutput::take_over(std::chrono::system_clock::time_point now) {
  struct stat status {};
  regular_file_ = calls_.fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  terminal_ = !regular_file_ && isatty(fd_) == 1;
  whole_length_ = regular_file_ ? status.st_size : 0;
  if (regular_file_ && whole_length_ > 0) settle_existing_rows(now);
  // Appended rows follow the header already there; a pipe or a terminal gets
  // its own.
  if (format_ == Format::csv && whole_length_ == 0) write_whole(csv_header(columns_));
}

void FileOutput::settle_existing_rows(std::chrono::system_clock::time_point now) {
  // The last line, when it is unended.
  const off_t from = std::max<off_t>(0, whole_length_ - longest_row);
  std::string tail(static_cast<std::size_t>(whole_length_ - from), '\0');
  if (::pread(fd_, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return;  // write-only
  off_t kept = whole_length_;  // the length of what the run appends to
  bool end_the_line = false;
  if (tail.back() != '\n') {
    const std::size_t line_end = tail.rfind('\n');
    const bool whole_line_seen = line_end != std::string::npos || from == 0;
    const std::string unended = line_end == std::string::npos ? tail : tail.substr(line_end + 1);
    // The row before it, or the time now, tells how a row of this file begins.
    std::string reference = rfc3339_local(now);
    if (line_end != std::string::npos && line_end > 0) {
      const std::size_t before = tail.rfind('\n', line_end - 1);
      const std::size_t begin = before == std::string::npos ? 0 : before + 1;
      const std::string previous = tail.substr(begin, line_end - begin);
      if (!previous.empty() && std::isdigit(static_cast<unsigned char>(previous[0]))) reference = previous;
    }
    const bool own_row = begins_a_row(unended, reference);
    const bool own_json = unended.starts_with("{\"time\"") || std::string_view("{\"time\"").starts_with(unended);
    const bool own_header = csv_header(columns_).starts_with(unended);
    if (whole_line_seen && (own_row || own_json || own_header))
      kept = from + static_cast<off_t>(line_end == std::string::npos ? 0 : line_end + 1);
    else
      end_the_line = true;  // the user's own line: it stays, ended
  }

  // What is kept must be of this run's layout.
  if (kept > 0) {
    std::string first(std::min<std::size_t>(static_cast<std::size_t>(kept), longest_header), '\0');
    if (::pread(fd_, first.data(), first.size(), 0) != static_cast<ssize_t>(first.size())) return;
    first = first.substr(0, first.find('\n'));
    const std::vector<std::string> file_columns = [&] {
      std::vector<std::string> keys;
      if (format_ == Format::jsonl) {
        const auto row = nlohmann::ordered_json::parse(first, nullptr, false);
        if (row.is_object())
          for (const auto& item : row.items()) keys.push_back(item.key());
      }
      return keys;
    }();
    const bool same = format_ == Format::csv ? first + "\n" == csv_header(columns_) : file_columns == columns_;
    if (!same)
      throw OutputFailed("cannot append to " + name_ + ": its header is " + layout_of_line(first) +
                         ", this run's " + layout(format_, columns_));
  }
  if (kept < whole_length_ && calls_.ftruncate(fd_, kept) == 0) whole_length_ = kept;
  if (end_the_line) write_whole("\n");
}

void FileOutput::follow_truncation() {
  struct stat status {};
  if (calls_.fstat(fd_, &status) != 0 || status.st_size == whole_length_) return;
  // Shorter: cut under the recorder; longer: appended to by someone else.
  // Either way the rows go on at the end that is there now.
  whole_length_ = status.st_size;
  if (whole_length_ == 0 && format_ == Format::csv) write_whole(csv_header(columns_));
}

void FileOutput::write(const Sweep& sweep) {
  if (!pattern_.empty()) {
    const std::time_t second =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(sweep.time));
    if (second != named_at_) {
      named_at_ = second;
      if (std::string name = name_at(pattern_, sweep.time); name != name_) {
        close();
        open(name, sweep.time);
      }
    }
  }
  if (regular_file_) follow_truncation();
  write_whole(format_ == Format::csv ? csv_row(quantity_, sweep) : jsonl_row(quantity_, columns_, sweep));
}

bool FileOutput::wait_writable() const {
  for (int wait_ms = 0;; wait_ms = writable_slice_ms) {
    pollfd descriptor{fd_, POLLOUT, 0};
    const int ready = ::poll(&descriptor, 1, wait_ms);
    if (ready > 0) return true;  // writable, or an error the write will tell
    if (ready < 0 && errno != EINTR) return true;
    if (stop_requested_()) return false;
  }
}

void FileOutput::write_whole(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A pipe whose reader takes nothing, or a terminal held by Ctrl-S, would
    // block the write for ever; the end asked for ends the wait.
    if (!regular_file_ && !wait_writable()) return;
    const ssize_t n = calls_.write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (stop_requested_() && !regular_file_) return;
      continue;
    }
    if (n <= 0) {
      const int error_number = n < 0 ? errno : 0;
      // No part of a row stays at the end of the file, and a file cut short
      // meanwhile is never made longer.
      struct stat status {};
      if (regular_file_ && written > 0 && calls_.fstat(fd_, &status) == 0 && status.st_size > whole_length_)
        calls_.ftruncate(fd_, whole_length_);
      throw OutputFailed("cannot write " + name_ + ": " + reason(error_number));
    }
    written += static_cast<std::size_t>(n);
  }
  whole_length_ += static_cast<off_t>(bytes.size());
}

}  // namespace adc8::recorder
