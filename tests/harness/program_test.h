// The fixture every program's tests build on: a fresh virtual PC and a fresh
// program on it for each test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/program_failure.h"
#include "tests/harness/virtual_pc.h"

namespace adc8::testing {

template <class Program>
class ProgramTest : public ::testing::Test {
 protected:
  VirtualPc pc;
  Program program{pc.pc};

  // Runs the program to its end (its exit status) or to the end of the key
  // script (nothing).
  std::optional<int> run() {
    return pc.run([this] { return program.main(); });
  }
  // The failure report that ended the run; nothing when the program ended
  // or stopped otherwise.
  std::optional<ProgramFailure> run_to_failure() {
    try {
      run();
    } catch (const ProgramFailure& failure) {
      return failure;
    }
    return std::nullopt;
  }
};

}  // namespace adc8::testing
