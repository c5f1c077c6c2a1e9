// A failure that ends a program and the one line that says what failed.
//
// Once the terminal is given back, every program that ended on a failure
// leaves one line on stderr, in one form for all of them:
//   PROGRAM: [Error N: ]FILE: WHAT
// e.g. "tcmeter: Error 53: THERM1.DAT: not in /home/op/lab; ..." or
// "rtdtemp: PT100.DAT: cannot be read: Input/output error". "Error N"
// stands where the program reports the failure by number (its screen shows
// "Error 53", or its I/O error report names 101); WHAT is what failed with
// the system's reason, or what the file lacked.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace adc8 {

struct LoadResult;

struct ProgramFailure : std::runtime_error {
  // A failure reported by its number, which is also the exit status (1-255).
  // `file` is the data file ("" when none), `what_failed` what failed with it.
  ProgramFailure(int number, std::string file, std::string what_failed)
      : ProgramFailure(number, true, std::move(file), std::move(what_failed)) {}
  // A failure the program's screen reported in words: `status` is only the
  // exit status.
  static ProgramFailure in_words(int status, std::string file, std::string what_failed) {
    return ProgramFailure(status, false, std::move(file), std::move(what_failed));
  }

  int number;     // the exit status
  bool numbered;  // reported as "Error <number>"
  std::string file;
  std::string what_failed;
  // The program's name, where the one that ran it knows it better than the
  // process's own name (cardsim runs them all).
  std::string program;

  // The line without the program's name: "[Error N: ]FILE: WHAT".
  std::string report() const { return what(); }

 private:
  ProgramFailure(int number, bool numbered, std::string file, std::string what_failed);
};

// The line for stderr: "PROGRAM: " and the report, where PROGRAM is the
// failure's own program name if it has one, else `program`.
std::string failure_line(std::string_view program, const ProgramFailure& failure);

// Runs `run`; a failure it ends with carries `program` as its program's name.
int naming_failures(std::string_view program, const std::function<int()>& run);

// A program whose screen reported a failure in words ends with `status`:
// returns it when `what_failed` is "" (no failure), else throws it as a
// failure of `file`, for the line on stderr.
int end_of_program(int status, std::string_view file, const std::string& what_failed);

// What is said of the data file `file` that is not in the current folder:
// "not in FOLDER; to begin, copy the starter file .../FILE there", with the
// installed folder of the starter files.
std::string missing_file_advice(std::string_view file);

// What failed with the data file `file` that a load did not take: its
// absence (as missing_file_advice says it), or why it could not be opened or
// read, with the system's reason; "" when it was loaded.
std::string load_failure_reason(const LoadResult& load, std::string_view file);

// The system's reason for the error `error_number` (strerror); 0 stands for a
// write that took only part of the bytes without an error.
std::string system_reason(int error_number);

}  // namespace adc8
