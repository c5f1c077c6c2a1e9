// The EXAMPLE of each program's manual page, key by key as printed, on the
// program's starter file from examples/. "Connect" a reference is setting
// the count that the simulated card's front end gives for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "mvmeter/mvmeter.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "tests/harness/virtual_pc.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8 {
namespace {

constexpr int enter = 13;

class ManExample : public ::testing::Test {
 protected:
  testing::VirtualPc pc;

  void copy_starter(const std::string& name) {
    std::ifstream file(std::string(ADC8_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file) << "examples/" << name << " is missing";
    pc.directory.write(name, std::string(std::istreambuf_iterator<char>(file), {}));
  }
  // From the next key on, `input` carries `count`.
  void connect(int input, int count) {
    pc.keys.then([this, input, count] { pc.signals.set(pc.clock.peek_us(), input, count); });
  }
  // The number shown from `column` of `row` over `width` cells.
  double shown(int column, int row, int width) const {
    const std::string text = pc.screen.text_at(column, row, width);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_NE(end, text.c_str()) << "[" << text << "]\n" << pc.screen.dump();
    return value;
  }
};

// The card's front end as rtdtemp sees it: 60 ohms at count 0, 0.035 ohms per count.
int count_of_ohms(double ohms) { return static_cast<int>(std::lround((ohms - 60) / 0.035)); }

TEST_F(ManExample, rtdtemp_calibrates_channel_3_against_100_and_138_5_ohms) {
  copy_starter("PT100.DAT");
  pc.keys.function_key(2).pause_ms(10).press('3').pause_ms(10);
  connect(3, count_of_ohms(100));
  pc.keys.function_key(1).pause_ms(10).type("100").press(enter).pause_ms(100);
  connect(3, count_of_ohms(138.5));
  pc.keys.function_key(2).pause_ms(10).type("138,5").press(enter).pause_ms(100);
  pc.keys.function_key(10).pause_ms(10).function_key(1).pause_ms(500).then([&] {
    EXPECT_NEAR(shown(42, 13, 8), 100.0, 0.5) << "about 100 degrees on channel 3";
  });
  pc.keys.function_key(10).pause_ms(10).function_key(10);
  EXPECT_EQ(pc.run([&] { return rtdtemp::run(pc.pc); }), 0);
  // The new line of channel 3 is stored: gain and offset on lines 7 and 8.
  const std::string file = pc.directory.read("PT100.DAT");
  EXPECT_EQ(file.substr(6 * 16, 16), " 3.500000E-02 \r\n");
  EXPECT_NEAR(std::strtod(file.c_str() + 7 * 16, nullptr), 100 - 0.035 * count_of_ohms(100), 1e-3);
}

TEST_F(ManExample, voltdio_calibrates_channel_0_against_0_and_10_volts) {
  copy_starter("VOLTDIO.DAT");
  pc.keys.function_key(2).pause_ms(10).press('0').pause_ms(10);
  connect(0, 20);
  pc.keys.function_key(1).pause_ms(10).type("0").press(enter).pause_ms(10);
  connect(0, 4020);
  pc.keys.function_key(2).pause_ms(10).type("10").press(enter).pause_ms(10);
  // Every channel has its two points: F10 leads straight back to the main menu.
  pc.keys.function_key(10).pause_ms(10).then([&] {
    EXPECT_EQ(pc.screen.text_at(25, 10, 29), " Spannungen anzeigen   = F1  ");
  });
  connect(0, 2020);
  pc.keys.function_key(1).pause_ms(100).then([&] { EXPECT_NEAR(shown(45, 13, 6), 5.0, 0.005); });
  pc.keys.function_key(10).pause_ms(10).function_key(10);
  EXPECT_EQ(pc.run([&] { return voltdio::run(pc.pc); }), 0);
  const voltdio::Data stored = voltdio::decode_record(pc.directory.read("VOLTDIO.DAT"));
  EXPECT_EQ(stored.x1[0], 20.0f);
  EXPECT_EQ(stored.y2[0], 10.0f);
  EXPECT_EQ(stored.x2[0], 4020.0f);
  EXPECT_FLOAT_EQ(stored.s[0], 0.0025f);
}

TEST_F(ManExample, tcmeter_calibrates_channel_2_for_nicr_ni_against_0_and_50_mv) {
  copy_starter("THERM1.DAT");
  connect(tcmeter::reference_junction, 582);  // about 22 degrees
  pc.keys.function_key(3).pause_ms(10).press('2').pause_ms(10).press('3').pause_ms(10);
  connect(2, 100);
  pc.keys.type("0").press(enter).pause_ms(10);
  connect(2, 3100);
  pc.keys.type("50").press(enter).pause_ms(10).function_key(10).pause_ms(10);
  // 25 mV of NiCr-Ni are about 600 degrees, plus the reference junction.
  connect(2, 1600);
  pc.keys.function_key(1).pause_ms(100).then([&] { EXPECT_NEAR(shown(43, 9, 4), 624, 5); });
  EXPECT_FALSE(pc.run([&] { return tcmeter::run(pc.pc); }));
  const std::string file = pc.directory.read("THERM1.DAT");
  EXPECT_NE(file.find(" 0\r\n 50\r\n 100\r\n 3100\r\n 1.666666753590107E-002\r\n-1.666666746139526\r\n3\r\n"),
            std::string::npos)
      << file;
}

TEST_F(ManExample, voltmtr_calibrates_channel_4_against_0_and_10_volts) {
  copy_starter("voltmtr.dat");
  pc.keys.function_key(2).pause_ms(10).press('4').pause_ms(10);
  connect(4, 48);
  pc.keys.function_key(1).pause_ms(10).type("0").press(enter).pause_ms(10);
  connect(4, 4048);
  pc.keys.function_key(2).pause_ms(10).type("10").press(enter).pause_ms(10).function_key(10).pause_ms(10);
  connect(4, 2048);
  pc.keys.function_key(1).pause_ms(100).then([&] { EXPECT_NEAR(shown(39, 13, 6), 5.0, 0.05); });
  EXPECT_FALSE(pc.run([&] { return voltmtr::run(pc.pc); }));
  const std::string file = pc.directory.read("voltmtr.dat");
  EXPECT_NE(file.find(" 0\r\n 10\r\n 48\r\n 4048\r\n 2.499999944120646E-003\r\n-.119999997317791\r\n"),
            std::string::npos)
      << file;
}

TEST_F(ManExample, mvmeter_calibrates_channel_1_against_0_and_1000_mv) {
  copy_starter("MVMETER.DAT");
  pc.keys.function_key(2).pause_ms(10).press('1').function_key(1).pause_ms(10);
  connect(1, 100);
  pc.keys.type("0").press(enter).pause_ms(10).press('1').function_key(2).pause_ms(10);
  connect(1, 3100);
  pc.keys.type("1000").press(enter).pause_ms(10);
  // Stored at once: the main menu follows, no "Abbruch wegen Abgleichfehler".
  pc.keys.function_key(10).pause_ms(10).then([&] { EXPECT_EQ(pc.screen.text_at(15, 4, 9), "HAUPTMENÜ"); });
  connect(1, 1600);
  pc.keys.function_key(1).pause_ms(600).then([&] { EXPECT_NEAR(shown(35, 9, 7), 500.0, 0.05); });
  EXPECT_FALSE(pc.run([&] { return mvmeter::run(pc.pc); }));
  mvmeter::Mvmeter stored(pc.pc);
  ASSERT_TRUE(stored.load_calibration());
  EXPECT_EQ(stored.zero_count[1], 100);
  EXPECT_EQ(stored.full_mv[1], 1000);
  EXPECT_EQ(stored.full_count[1], 3100);
  EXPECT_NEAR(stored.gain[1], 1.0 / 3, 1e-12);
}

}  // namespace
}  // namespace adc8
