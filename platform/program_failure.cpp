/*
 * Builds the one-line report of a failed program and carries it as an exception from the point of
 * failure to whoever prints it. The report is composed once, at construction, and kept as the
 * what() text; the program's name stays apart until failure_line joins the two. Load results and
 * error numbers become the closing words of such a report.
 */
#include "platform/program_failure.h"

#include <cstring>
#include <filesystem>

#include "platform/data_files.h"
#include "platform/installed_files.h"
#include "platform/program_usage.h"

namespace adc8 {

namespace {

// 53, numbered, "A.DAT" and "gone" give "Error 53: A.DAT: gone"; an empty file drops its colon
// too.
std::string report_of(int number, bool numbered, const std::string& file, const std::string& what_failed) {
  std::string line = numbered ? "Error " + std::to_string(number) + ": " : "";
  if (!file.empty()) line += file + ": ";
  return line + what_failed;
}

}  // namespace

// The base is initialised before the members, so report_of reads both strings before they are
// moved from.
ProgramFailure::ProgramFailure(int number, bool numbered, std::string file, std::string what_failed)
    : std::runtime_error(report_of(number, numbered, file, what_failed)),
      number(number),
      numbered(numbered),
      file(std::move(file)),
      what_failed(std::move(what_failed)) {}

std::string failure_line(std::string_view program, const ProgramFailure& failure) {
  return (failure.program.empty() ? std::string(program) : failure.program) + ": " + failure.report();
}

int naming_failures(std::string_view program, const std::function<int()>& run) {
  try {
    return run();
  } catch (ProgramFailure& failure) {
    // A name set by an inner call is kept. Catching by reference and the bare throw pass on the
    // same object, so the name travels with it.
    if (failure.program.empty()) failure.program = program;
    throw;
  }
}

int end_of_program(int status, std::string_view file, const std::string& what_failed) {
  if (what_failed.empty()) return status;
  throw ProgramFailure::in_words(status, std::string(file), what_failed);
}

std::string missing_file_advice(std::string_view file) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return "not in " + (error ? std::string("the current folder") : folder.string()) +
         "; to begin, copy the starter file " + starter_files_folder() + std::string(file) + " there";
}

std::string load_failure_reason(const LoadResult& load, std::string_view file) {
  switch (load.status) {
    case LoadStatus::loaded: return "";
    case LoadStatus::missing: return missing_file_advice(file);
    case LoadStatus::cannot_open: return "cannot be opened: " + system_reason(load.error_number);
    case LoadStatus::cannot_read: return "cannot be read: " + system_reason(load.error_number);
  }
  return "cannot be read: " + system_reason(load.error_number);
}

std::string system_reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "the disk took only part of it";
}

}  // namespace adc8
