/*
 * Exercises the two digital screens: F3 from the menu opens the outputs, which send a byte to the
 * card when toggled, and F4 the inputs, which poll the card until the screen is left. The tests
 * script the keys and input levels, then compare the screen with the simulated card's log of port
 * accesses. Because that log carries times, the polling rate and the reaction to a change can be
 * checked as well.
 */
#include "rtdtemp/tests/rtdtemp_fixture.h"

namespace adc8::rtdtemp {
namespace {

class DigitalIoTest : public RtdtempTest {
 protected:
  void SetUp() override { give_empty_calibration(); }
  // Keeps the log lines that begin with "out", byte and word writes alike, so that reads do not
  // disturb the comparison.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const std::string& line : pc.port_lines())
      if (line.rfind("out", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(DigitalIoTest, outputs_start_low_and_toggle_with_f1_and_f2_sending_the_channel_with_them) {
  // The channel travels in the low bits of the byte that sets the outputs: output 1's bit 0x10
  // with channel 2 is 0x12.
  program.channel = 2;
  pc.keys.function_key(3).pause_ms(50).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, "   Digitale Ausgänge    ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 12, " F1 : Ausgang 1 =  LOW  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 14, " F2 : Ausgang 2 =  LOW  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 16, "      Ende = F10        ", highlight);
    EXPECT_TRUE(pc.port_log.empty()) << "nothing is sent on entry";
  });
  pc.keys.function_key(1).pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 43, 12, " HIGH ", highlight);
    EXPECT_SCREEN(pc.screen, 43, 14, " LOW  ", highlight);
  });
  pc.keys.function_key(2).pause_ms(20).then([&] { EXPECT_SCREEN(pc.screen, 43, 14, " HIGH ", highlight); });
  // The characters ; and < count as F1 and F2 here. Output 1 is thus toggled four times in all and
  // output 2 twice, and both end low.
  pc.keys.type(";<").function_key(1).function_key(1).pause_ms(20);
  EXPECT_FALSE(run());
  EXPECT_EQ(writes(), (std::vector<std::string>{"outb 0x100 0x12", "outb 0x100 0x02", "outb 0x100 0x22",
                                                "outb 0x100 0x02"}));
  EXPECT_EQ(program.output, 0x00);
  EXPECT_EQ(pc.card.output_bits(), 0x00);
}

TEST_F(DigitalIoTest, an_ordinary_d_leaves_the_outputs_screen_but_not_the_inputs_screen) {
  // D has the same code as F10's second byte. The outputs screen accepts the bare character, while
  // the inputs screen insists on the real function key.
  pc.keys.function_key(3).pause_ms(20).press('D').pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
  });
  pc.keys.function_key(4).pause_ms(20).press('D').pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, "  Digitale Eingänge  ", highlight);
  });
  pc.keys.function_key(10).pause_ms(20).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
  });
  EXPECT_FALSE(run());
}

TEST_F(DigitalIoTest, inputs_show_high_for_a_set_bit_and_follow_a_change) {
  // Bit 0 is input 1, so 0b101 shows HIGH, LOW, HIGH. The change at 100 ms inverts all three, and
  // the second check follows at 150 ms.
  pc.signals.set_digital(0, 0b101);
  pc.signals.set_digital(100'000, 0b010);
  pc.keys.function_key(4).pause_ms(50).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, "  Digitale Eingänge  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 12, " Eingang 1   =  HIGH ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 14, " Eingang 2   =  LOW  ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 16, " Eingang 3   =  HIGH ", highlight);
    EXPECT_SCREEN(pc.screen, 25, 18, "      Ende = F10     ", highlight);
  });
  pc.keys.pause_ms(100).then([&] {
    EXPECT_SCREEN(pc.screen, 40, 12, " LOW  ", highlight);
    EXPECT_SCREEN(pc.screen, 40, 14, " HIGH ", highlight);
    EXPECT_SCREEN(pc.screen, 40, 16, " LOW  ", highlight);
  });
  EXPECT_FALSE(run());
  // One word read at base+1 per pass, no conversion started.
  for (const std::string& line : pc.port_lines()) EXPECT_EQ(line.substr(0, 14), "inw 0x101 0xff");
}

TEST_F(DigitalIoTest, the_inputs_screen_looks_every_5_ms_and_shows_a_change_or_a_key_within_20_ms) {
  pc.keys.function_key(4).pause_ms(50);
  // The change comes just after the 50 ms mark and has to be on the screen when the script looks
  // at 70 ms.
  pc.signals.set_digital(50'001, 0b100);
  pc.keys.pause_ms(20).then([&] { EXPECT_SCREEN(pc.screen, 40, 16, " HIGH ", highlight); });
  // F10 arrives at 150 ms, and the menu must be back before 170 ms.
  pc.keys.pause_ms(80).function_key(10).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
    EXPECT_LT(pc.clock.peek_us(), 150'000u + 20'000u);
  });
  EXPECT_FALSE(run());
  // From 50 to 150 ms the inputs are read about every 5 ms, not on end.
  int reads = 0;
  for (const auto& access : pc.port_log)
    if (access.time_us >= 50'000 && access.time_us < 150'000) ++reads;
  // A look every 5 ms makes 20 in this 100 ms window. The lower bound leaves room for the time a
  // pass itself takes, the upper one for a read on the window's edge.
  EXPECT_GE(reads, 15);
  EXPECT_LE(reads, 21);
}

}  // namespace
}  // namespace adc8::rtdtemp
