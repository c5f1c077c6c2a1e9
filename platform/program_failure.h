// A failure that ends a program with a numbered report: the terminal is
// given back first, then "Error <number>" and what failed are printed where
// the user still sees them, and the number becomes the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace adc8 {

struct ProgramFailure : std::runtime_error {
  // `number` is the error number (1-255); `what_failed` says what failed,
  // with the file name and the system's reason where there is one.
  ProgramFailure(int number, std::string what_failed)
      : std::runtime_error("Error " + std::to_string(number) + ": " + what_failed),
        number(number),
        what_failed(std::move(what_failed)) {}

  int number;
  std::string what_failed;

  // The report as printed after the terminal is restored.
  std::string report() const { return what(); }
};

}  // namespace adc8
