// The starter files in examples/: each is what its program computes and
// stores for a calibration that suits the simulated card, every channel with
// two distinct points; on cardsim's lively inputs each program shows
// plausible values at once. ADC8_WRITE_EXAMPLES=1 writes the files anew.
//
// And no data file ever holds a value that is not a finite number: every
// saver refuses one and leaves the previous file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "mvmeter/mvmeter.h"
#include "platform/program_failure.h"
#include "rtdtemp/rtdtemp.h"
#include "sim/input_signals.h"
#include "tcmeter/tcmeter.h"
#include "tests/harness/virtual_pc.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8 {
namespace {

std::string read_example(const std::string& name) {
  std::ifstream file(std::string(ADC8_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "examples/" << name << " is missing";
  return {std::istreambuf_iterator<char>(file), {}};
}

// Every channel: the first point at count 0, the second at count 4000.
constexpr int end_count = 4000;

struct Starter {
  const char* program;
  const char* file_name;
  // Makes the file in `pc`'s directory through the program's own
  // computation and saver.
  std::function<void(testing::VirtualPc& pc)> make;
  std::function<int(Pc&)> run;
  // The display of F1: where the value of channel 0 stands, its width and
  // the row of each further channel; the range a plausible value lies in.
  int column, first_row, width;
  double low, high;
};

const Starter starters[] = {
    {"rtdtemp", "PT100.DAT",
     [](testing::VirtualPc& pc) {
       // The front end of the simulated card: 60 ohms at count 0, 0.035 ohms per count.
       rtdtemp::Rtdtemp program(pc.pc);
       program.date.s.fill(0.035f);
       program.date.n.fill(60.0f);
       ASSERT_EQ(program.write_datefile(), 0);
     },
     rtdtemp::run, 42, 10, 8, -25, 155},
    {"voltdio", "VOLTDIO.DAT",
     [](testing::VirtualPc& pc) {
       // 0 V and 10 V; the calibration screen computes the lines, the end stores them.
       voltdio::Data points;
       points.y2.fill(10);
       points.x2.fill(end_count);
       pc.directory.write("VOLTDIO.DAT", voltdio::encode_record(points));
       pc.keys.function_key(2).pause_ms(10).function_key(10).pause_ms(10).function_key(10);
       EXPECT_EQ(pc.run([&] { return voltdio::run(pc.pc); }), 0);
     },
     voltdio::run, 45, 13, 6, 0.5, 9.5},
    {"tcmeter", "THERM1.DAT",
     [](testing::VirtualPc& pc) {
       // 0 mV and 10 mV, NiCr-Ni on every channel.
       tcmeter::Tcmeter program(pc.pc);
       for (int c = 0; c < tcmeter::channels; ++c) {
         program.full_mv[c] = 10;
         program.full_count[c] = end_count;
         program.type_code[c] = "3";
         ASSERT_EQ(program.compute_calibration(c), LineOutcome::computed);
       }
       program.save_calibration();
     },
     tcmeter::run, 43, 7, 4, 40, 300},
    {"voltmtr", "voltmtr.dat",
     [](testing::VirtualPc& pc) {
       // 0 V and 10 V.
       voltmtr::Voltmtr program(pc.pc);
       program.full_volts.fill(10);
       program.full_count.fill(end_count);
       program.compute_calibration();
       program.save_calibration();
     },
     voltmtr::run, 39, 9, 6, 0.5, 9.5},
    {"mvmeter", "MVMETER.DAT",
     [](testing::VirtualPc& pc) {
       // 0 mV and 1000 mV; F10 in the calibration menu computes the lines and stores them.
       mvmeter::Mvmeter points(pc.pc);
       points.full_mv.fill(1000);
       points.full_count.fill(end_count);
       pc.directory.write("MVMETER.DAT", points.calibration_bytes());
       pc.keys.function_key(2).function_key(10).pause_ms(10).function_key(10);
       EXPECT_EQ(pc.run([&] { return mvmeter::run(pc.pc); }), 0);
     },
     mvmeter::run, 35, 8, 7, 50, 950},
};

class StarterFile : public ::testing::TestWithParam<Starter> {};

TEST_P(StarterFile, is_what_the_program_stores_for_its_starter_calibration) {
  const Starter& starter = GetParam();
  testing::VirtualPc pc;
  starter.make(pc);
  const std::string made = pc.directory.read(starter.file_name);
  if (const char* write = std::getenv("ADC8_WRITE_EXAMPLES"); write && std::string(write) == "1")
    std::ofstream(std::string(ADC8_EXAMPLES_DIR) + "/" + starter.file_name, std::ios::binary) << made;
  EXPECT_EQ(read_example(starter.file_name), made);
}

TEST_P(StarterFile, shows_plausible_values_on_the_lively_inputs_of_the_simulated_card) {
  const Starter& starter = GetParam();
  for (std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::VirtualPc pc;
    pc.signals.set_underneath(std::make_unique<sim::LivelySignals>(seed));
    pc.directory.write(starter.file_name, read_example(starter.file_name));
    pc.keys.function_key(1).pause_ms(3000).then([&] {
      for (int channel = 0; channel < 8; ++channel) {
        const std::string shown = pc.screen.text_at(starter.column, starter.first_row + channel, starter.width);
        char* end = nullptr;
        const double value = std::strtod(shown.c_str(), &end);
        EXPECT_NE(end, shown.c_str()) << "channel " << channel << " shows [" << shown << "]\n" << pc.screen.dump();
        EXPECT_GE(value, starter.low) << "channel " << channel;
        EXPECT_LE(value, starter.high) << "channel " << channel;
      }
    });
    EXPECT_FALSE(pc.run([&] { return starter.run(pc.pc); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, StarterFile, ::testing::ValuesIn(starters),
                         [](const ::testing::TestParamInfo<Starter>& info) { return std::string(info.param.program); });

// Each saver with one value that is not a finite number: refused, the file
// as it was.
TEST(NoDataFile, ever_holds_a_value_that_is_not_a_finite_number) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    const char* file_name;
    // Loads the starter file, spoils one value and saves: 0 for a save, -1
    // or the failure report's number for a refusal.
    std::function<int(Pc&)> spoil_and_save;
    int refusal;
  };
  const Case cases[] = {
      {"rtdtemp", "PT100.DAT",
       [](Pc& pc) {
         rtdtemp::Rtdtemp program(pc);
         program.read_datefile();
         program.date.n[5] = -infinity;
         return int{program.write_datefile()};
       },
       -1},
      {"voltdio", "VOLTDIO.DAT",
       [](Pc& pc) {
         voltdio::Voltdio program(pc);
         program.read_datefile();
         program.date.y1[2] = nan;
         return int{program.write_datefile()};
       },
       -1},
      {"tcmeter", "THERM1.DAT",
       [](Pc& pc) {
         tcmeter::Tcmeter program(pc);
         program.load_calibration();
         program.gain[6] = infinity;
         program.save_calibration();
         return 0;
       },
       6},
      {"voltmtr", "voltmtr.dat",
       [](Pc& pc) {
         voltmtr::Voltmtr program(pc);
         program.load_calibration();
         program.offset[1] = nan;
         program.save_calibration();
         return 0;
       },
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc pc;
    const std::string before = read_example(c.file_name);
    pc.directory.write(c.file_name, before);
    pc.keys.press(' ');  // the answer to an error screen
    int result = 0;
    try {
      result = c.spoil_and_save(pc.pc);
    } catch (const ProgramFailure& failure) {
      result = failure.number;
    }
    EXPECT_EQ(result, c.refusal);
    EXPECT_EQ(pc.directory.read(c.file_name), before);
  }
}

// A voltdio record holding such a value is refused at the start as
// unreadable, and the file stays as it is.
TEST(NoDataFile, voltdio_refuses_to_load_a_record_with_a_value_that_is_not_a_finite_number) {
  testing::VirtualPc pc;
  voltdio::Data record;
  record.x2[4] = std::numeric_limits<float>::infinity();
  const std::string before = voltdio::encode_record(record);
  pc.directory.write("VOLTDIO.DAT", before);
  pc.keys.pause_ms(10).then([&] {
    EXPECT_EQ(pc.screen.text_at(20, 10, 39), " Fehler beim Lesen der Abgleichdaten ! ");
  });
  pc.keys.press(' ');
  EXPECT_EQ(pc.run([&] { return voltdio::run(pc.pc); }), 255);
  EXPECT_EQ(pc.directory.read("VOLTDIO.DAT"), before);
}

}  // namespace
}  // namespace adc8
