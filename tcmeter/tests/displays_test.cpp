/*
 * Drives the temperature and thermovoltage displays with a scripted keyboard and simulated input
 * counts, and compares the screen at chosen moments. Counts become millivolts through the gain and
 * offset lines of THERM1.DAT, the polynomial turns those into degrees, and input 8 supplies the
 * junction temperature that is added. Keys, pauses and then() steps are only queued; they run in
 * queue order once run() starts the program, so the file has to be given before that. Signals and
 * card settings made directly in a test body apply from the start, those inside then() at that
 * point of the script.
 */
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

TEST_F(TcmeterTest, the_temperature_display_adds_the_junction_and_shows_whole_degrees) {
  FileChannels lines;
  lines[0].gain = " 1";  // counts are millivolts
  lines[0].type = "3";
  lines[1].type = "1";  // gain 0: 0 mV, so only the junction shows
  lines[3].gain = " 10";
  lines[3].type = "3";
  give_file(lines);
  // The arguments are time in microseconds, input and count. 576 counts give 576 * 0.33 - 170 =
  // 20.08 degrees at the junction.
  pc.signals.set(0, 8, 576);
  // With gain 1 this is 40 mV, 967.26 degrees for NiCr-Ni; with the junction 987.34, shown as 987.
  pc.signals.set(0, 0, 40);
  // Gain 10 makes this 500 mV, where the polynomial gives over 200000 degrees, far too many digits
  // for four positions.
  pc.signals.set(0, 3, 50);
  pc.keys.function_key(1).pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 30, 4, "   Temperaturen   ", inverse);
    EXPECT_SCREEN(pc.screen, 1, 5, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 1, 6, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 25, 7, "Messstelle 0 =     987    Grad  NiCr-Ni   ", normal);
    EXPECT_SCREEN(pc.screen, 25, 8, "Messstelle 1 =      20    Grad  Cu-CuNi   ", normal);
    // Beyond four positions the value runs over "Grad".
    EXPECT_SCREEN(pc.screen, 25, 10, "Messstelle 3 =    %", normal);
    // Channels without a type show 0 degrees and the name looked up before.
    EXPECT_SCREEN(pc.screen, 25, 14, "Messstelle 7 =      20    Grad  NiCr-Ni   ", normal);
    EXPECT_SCREEN(pc.screen, 1, 15, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 1, 16, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 60, 23, " Ende = F10 ", inverse);
  });
  pc.keys.function_key(10).pause_ms(5);
  EXPECT_FALSE(run());
}

TEST_F(TcmeterTest, a_pass_of_the_temperature_display_reads_input_8_and_then_inputs_0_to_7) {
  give_file();
  // With no conversion time a reading leaves exactly five port accesses, which the index
  // arithmetic below relies on.
  pc.card.set_conversion_us(0);
  std::size_t from = 0;
  pc.keys.function_key(1).then([&] { from = pc.port_log.size(); }).pause_ms(1).then([&] {
    const std::vector<std::string> lines = pc.port_lines(from);
    // Nine readings of five accesses need indexes 0 to 44. The display may already be in a later
    // pass, so more lines are allowed.
    ASSERT_GE(lines.size(), 45u);
    for (int k = 0; k < 9; ++k) {
      // Step 0 is input 8 and step k is input k - 1: k = 3 expects byte 0x02 at entries 15 and 16.
      const std::string byte = k == 0 ? "0x08" : "0x0" + std::to_string(k - 1);
      EXPECT_EQ(lines[static_cast<std::size_t>(5 * k)], "outb 0x100 " + byte);
      EXPECT_EQ(lines[static_cast<std::size_t>(5 * k + 1)], "outb 0x100 " + byte);
      // Nine characters keep the port and drop the value read, which does not matter here.
      EXPECT_EQ(lines[static_cast<std::size_t>(5 * k + 2)].substr(0, 9), "inb 0x101");
      EXPECT_EQ(lines[static_cast<std::size_t>(5 * k + 3)].substr(0, 9), "inb 0x100");
      EXPECT_EQ(lines[static_cast<std::size_t>(5 * k + 4)].substr(0, 9), "inb 0x101");
    }
  });
  EXPECT_FALSE(run());
}

TEST_F(TcmeterTest, the_thermovoltage_display_never_leaves_a_digit_of_an_earlier_value) {
  FileChannels lines;
  for (ChannelLines& c : lines) c.gain = " .1";
  lines[0].type = "5";
  // The nearest single to -123.4 prints as -123.4000015258789, long enough to cover "mV" and the
  // type name up to its last "t".
  lines[4].offset = "-123.4";
  give_file(lines);
  pc.signals.set(0, 0, 999);   // 99.9 mV
  // Input 4 at count 0: -123.4 mV, the "%" form.
  pc.keys.function_key(2).pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 4, " Anzeige der Thermospannungen ", inverse);
    EXPECT_SCREEN(pc.screen, 1, 6, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 20, 9, " Messeingang 0 =    99.9 mV      PtRh-Pt   ", normal);
    EXPECT_SCREEN(pc.screen, 20, 10, " Messeingang 1 =     0.0 mV      PtRh-Pt   ", normal);
    EXPECT_SCREEN(pc.screen, 20, 13, " Messeingang 4 =   %-123.4000015258789 t   ", normal);
    EXPECT_SCREEN(pc.screen, 1, 17, std::string(80, ' '), normal);
    EXPECT_SCREEN(pc.screen, 1, 18, ruler_text(), normal);
    EXPECT_SCREEN(pc.screen, 60, 23, " Ende = F10 ", inverse);
  });
  pc.keys.then([&] {
    pc.signals.set(pc.clock.peek_us(), 0, 1000);
    // 1134 * 0.1 - 123.4 = -10.0 mV, a short value that must bring back the "mV" and the name
    // covered before.
    pc.signals.set(pc.clock.peek_us(), 4, 1134);
  });
  pc.keys.pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 9, " Messeingang 0 =    100  mV      PtRh-Pt   ", normal);
    EXPECT_SCREEN(pc.screen, 20, 13, " Messeingang 4 =   -10.0 mV      PtRh-Pt   ", normal);
  });
  pc.keys.then([&] { pc.card.set_stuck(true); });
  pc.keys.pause_ms(2000).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 9, " Messeingang 0 =   ----- mV      PtRh-Pt   ", normal);
  });
  EXPECT_FALSE(run());
}

TEST_F(TcmeterTest, without_a_junction_reading_the_compensated_temperatures_show_dashes) {
  FileChannels lines;
  lines[0].type = "2";
  give_file(lines);
  pc.keys.function_key(1).pause_ms(5).then([&] { pc.card.set_stuck(true); });
  pc.keys.pause_ms(2000).then([&] { EXPECT_SCREEN(pc.screen, 25, 7, "Messstelle 0 =    ----    Grad", normal); });
  pc.keys.then([&] {
    // Input 8 has no signal set and so reads count 0, or -170 degrees; a plain 0 on the screen
    // proves that the junction is no longer added.
    program.ref_junction_on = 0;
    pc.card.set_stuck(false);
  });
  // The stuck passes may run past the time line: the look comes well after them.
  pc.keys.pause_ms(2000).then([&] { EXPECT_SCREEN(pc.screen, 25, 7, "Messstelle 0 =       0    Grad", normal); });
  EXPECT_FALSE(run());
}

}  // namespace
}  // namespace adc8::tcmeter
