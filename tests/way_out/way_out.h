// The way out of every screen: a table with one row per screen of each
// program. Each row starts its program on a virtual PC, reaches the screen,
// ends the session there and checks that the program ends within 1 s of
// virtual time, with the status and the files of its normal end.
//
// SIGTERM, SIGHUP and a closed terminal all reach the keyboard as the same
// start of closing (keyboard.h), so in the harness each is
// `keys.close_session()` and one row per screen stands for all three; the
// terminal tests send the real signals.
//
// A program adds its rows in its own file here, `<program>_rows.cpp`, with
//   INSTANTIATE_TEST_SUITE_P(<program>, WayOut, ::testing::ValuesIn(rows), row_name);
// and lists that file and its library in CMakeLists.txt.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/pc.h"
#include "tests/harness/virtual_pc.h"

namespace adc8::way_out {

struct WayOutRow {
  std::string name;  // the screen, as a test name: "calibration_value_entry"
  std::function<int(Pc&)> program;
  // The files before the start and the keys that reach the screen.
  std::function<void(testing::VirtualPc&)> reach;
  std::string shown;  // a text on the screen when the session ends (UTF-8)
  int status;         // the exit status of the program's normal end from here
  // What its normal end leaves in the directory.
  std::function<void(testing::VirtualPc&)> check_files;
};

// A row shows as its screen's name in test output.
inline void PrintTo(const WayOutRow& row, std::ostream* out) { *out << row.name; }

class WayOut : public ::testing::TestWithParam<WayOutRow> {};

inline std::string row_name(const ::testing::TestParamInfo<WayOutRow>& info) { return info.param.name; }

// A start with the data file `file` holding `bytes`, then `keys`.
inline std::function<void(testing::VirtualPc&)> file_then(std::string file, std::string bytes,
                                                          std::function<void(testing::VirtualPc&)> keys) {
  return [file = std::move(file), bytes = std::move(bytes), keys = std::move(keys)](testing::VirtualPc& pc) {
    pc.directory.write(file, bytes);
    keys(pc);
  };
}

// The check that the data file `file` holds `bytes`.
inline std::function<void(testing::VirtualPc&)> file_holds(std::string file, std::string bytes) {
  return [file = std::move(file), bytes = std::move(bytes)](testing::VirtualPc& pc) {
    EXPECT_EQ(pc.directory.read(file), bytes);
  };
}

}  // namespace adc8::way_out
