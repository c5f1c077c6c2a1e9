/*
 * Checks the reference junction: its screen, the switch for the compensation, and the scale that
 * turns the count of input 8 into degrees. The switch is set on the junction screen but takes
 * effect in the temperature display, so that test walks between the two through the main menu. The
 * scale test calls read_ref_temp directly, without a running program.
 */
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

class ReferenceJunctionTest : public TcmeterTest {
 protected:
  // The program ends with error 53 without its file; a test that needs other channel lines simply
  // writes the file again before run().
  void SetUp() override { give_file(); }
};

TEST_F(ReferenceJunctionTest, the_screen_shows_the_junction_temperature_in_whole_degrees) {
  pc.signals.set(0, 8, 576);
  pc.keys.function_key(4).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 1, 4, "                         Anzeige der Vergleichsstelle", normal);
    EXPECT_SCREEN(pc.screen, 1, 5, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 1, 6, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 13, 8, " Die Temperatur der Vergleichsstelle beträgt  20 Grad", inverse);
    EXPECT_SCREEN(pc.screen, 24, 10, " Vergleichsstelle Ein =  F1 ", inverse);
    EXPECT_SCREEN(pc.screen, 24, 12, " Vergleichsstelle Aus =  F2 ", inverse);
    EXPECT_SCREEN(pc.screen, 24, 14, " zum Hauptmenü        = F10 ", inverse);
    EXPECT_FLOAT_EQ(program.ref_temp, 20.08f);
  });
  // Beyond three positions the line grows; a shorter value leaves nothing of it.
  pc.signals.set(20'000, 8, 3544);
  pc.keys.pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 13, 8, " Die Temperatur der Vergleichsstelle beträgt %999.52001953125  Grad", inverse);
  });
  // 515 * 0.33 - 170 = -0.05: it rounds to zero but keeps its sign, hence "-0".
  pc.signals.set(30'000, 8, 515);
  pc.keys.pause_ms(10).then([&] {
    // After "beträgt " the long line took 22 columns and this one takes 8, so the 15 blanks reach
    // past the 14 left over.
    EXPECT_SCREEN(pc.screen, 13, 8, " Die Temperatur der Vergleichsstelle beträgt  -0 Grad" + std::string(15, ' '));
  });
  pc.signals.set(40'000, 8, 0);
  pc.card.set_conversion_us(25);
  pc.keys.pause_ms(10).then([&] { pc.card.set_stuck(true); });
  pc.keys.pause_ms(400).then([&] {
    EXPECT_SCREEN(pc.screen, 13, 8, " Die Temperatur der Vergleichsstelle beträgt --- Grad", inverse);
  });
  EXPECT_FALSE(run());
}

TEST_F(ReferenceJunctionTest, f2_switches_the_compensation_off_and_f1_on_again) {
  FileChannels lines;
  lines[0].gain = " 1";
  lines[0].type = "3";
  give_file(lines);
  pc.signals.set(0, 8, 576);
  pc.signals.set(0, 0, 40);
  pc.keys.function_key(4).pause_ms(5).function_key(2).pause_ms(5).then([&] { EXPECT_EQ(program.ref_junction_on, 0); });
  // F10 leaves the junction screen, and F1 in the main menu then opens the temperatures; the same
  // key means "on" one screen deeper. 967 is the bare polynomial value at 40 mV.
  pc.keys.function_key(10).pause_ms(5).function_key(1).pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 43, 7, " 967", normal);
  });
  pc.keys.function_key(10).pause_ms(5).function_key(4).pause_ms(5).function_key(1).pause_ms(5);
  // The second F1 in a row shows that the key sets the compensation rather than toggling it.
  pc.keys.function_key(1).pause_ms(5).function_key(10).pause_ms(5).function_key(1).pause_ms(20).then([&] {
    EXPECT_EQ(program.ref_junction_on, 1);
    EXPECT_SCREEN(pc.screen, 43, 7, " 987", normal);
  });
  EXPECT_FALSE(run());
}

TEST_F(ReferenceJunctionTest, the_sensor_scale_is_minus_170_degrees_and_a_third_of_a_degree_per_count) {
  pc.card.set_conversion_us(0);
  for (auto [count, degrees] : {std::pair{515, -0.05f}, {576, 20.08f}, {4095, 1181.35f}, {0, -170.0f}}) {
    pc.signals.set(0, 8, count);
    ASSERT_TRUE(program.read_ref_temp());
    // Exact equality pins the calculation in double with one rounding to single at the end. The
    // step is 0.33, not a true third: 4095 counts give 1181.35, where a third would give 1195.
    EXPECT_EQ(program.ref_temp, static_cast<float>(count * 0.33 - 170)) << count;
    EXPECT_NEAR(program.ref_temp, degrees, 1e-3f);
  }
}

}  // namespace
}  // namespace adc8::tcmeter
