/*
 * Covers the voltage display from the number text through the two-step conversion to the timing of
 * the passes. Signals give the converter's count per channel from a given time in microseconds,
 * the calibration turns counts into millivolts, and the checks look at the screen, the log of port
 * accesses or the virtual clock. Times are virtual, so the limits on pass length and on the
 * reaction to F10 can be tight.
 */
#include <string>
#include <vector>

#include "mvmeter/tests/mvmeter_fixture.h"

namespace adc8::mvmeter {
namespace {

class VoltagesTest : public MvmeterTest {};

TEST(MillivoltText, one_decimal_halves_away_from_zero_at_least_four_columns) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.15 is slightly below fifteen hundredths as a double and must still show as 0.2, so the
  // halves are those of the decimal number as written.
  const Case cases[] = {
      {0, " 0.0"},          {12.34, "12.3"},     {1234.56, "1234.6"},  {-12345.6, "-12345.6"},
      {0.05, " 0.1"},       {-0.05, "-0.1"},     {0.25, " 0.3"},       {-0.25, "-0.3"},
      {0.15, " 0.2"},       {2.449, " 2.4"},     {-1.5, "-1.5"},       {99.96, "100.0"},
      {-0.04, " 0.0"},  // no sign on a value that shows as zero
      {-0.0, " 0.0"},       {1e12, "1000000000000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(millivolt_text(c.value), c.text) << c.value;
}

TEST_F(VoltagesTest, the_display_shows_every_channel_in_millivolts) {
  give_calibration(0.5, -10);
  // Channel k shows 0.5 * 100 * k - 10 mV: -10 for channel 0, 40 for channel 1, 340 for channel 7.
  for (int k = 0; k < channels; ++k) pc.signals.set(0, k, 100 * k);
  pc.keys.function_key(1).pause_ms(100).then([&] {
    EXPECT_SCREEN(pc.screen, 15, 5, "Anzeige der Eingangsspannungen", normal);
    EXPECT_SCREEN(pc.screen, 40, 25, " Ende  = F10 ", inverse);
    EXPECT_SCREEN(pc.screen, 15, 8, "Meßeingang 0 =      -10.0  mV", normal);
    EXPECT_SCREEN(pc.screen, 15, 9, "Meßeingang 1 =      40.0   mV", normal);
    EXPECT_SCREEN(pc.screen, 15, 15, "Meßeingang 7 =      340.0  mV", normal);
    EXPECT_SCREEN(pc.screen, 1, 16, std::string(80, ' '), normal);
  });
  EXPECT_FALSE(run());
}

TEST_F(VoltagesTest, the_field_is_blanked_before_each_value_and_a_wide_value_covers_the_unit) {
  give_calibration(1, 0);
  pc.signals.set(0, 3, 1234);
  // From 600 ms on the count is 5, so a later pass writes a shorter text over 1234.0 and leftovers
  // of the old digits would show.
  pc.signals.set(600'000, 3, 5);
  pc.keys.function_key(1).pause_ms(100).then([&] { EXPECT_SCREEN(pc.screen, 15, 11, "Meßeingang 3 =      1234.0 mV"); });
  pc.keys.pause_ms(1000).then([&] { EXPECT_SCREEN(pc.screen, 15, 11, "Meßeingang 3 =       5.0   mV"); });
  EXPECT_FALSE(run());

  testing::VirtualPc wide;
  Mvmeter wide_program(wide.pc);
  wide_program.gain.fill(-10);
  wide.signals.set(0, 0, 1234);
  wide.keys.pause_ms(100);
  wide.run([&] {
    // Called directly with a gain of -10, without a file or menu. -12340.0 is eight columns wide
    // and covers the space and the m of the unit, leaving only the V.
    wide_program.show_voltages(wide_program.gain, wide_program.offset);
    return 0;
  });
  EXPECT_SCREEN(wide.screen, 15, 8, "Meßeingang 0 =      -12340.0V");
}

TEST_F(VoltagesTest, read_channel_writes_the_channel_twice_and_keeps_the_second_of_two_conversions) {
  // With no conversion time the converter is ready at the first status read, so each conversion
  // logs exactly five port accesses.
  pc.card.set_conversion_us(0);
  int conversion = 0;
  // The first conversion yields 4095 and the later ones 0x2A7, so the result tells which one was
  // kept. Its low byte is read from 0x100 as 0xa7, its top digit is the 2 in 0x12 from 0x101.
  pc.signals.set_sequence(6, [&conversion](int) { return ++conversion == 1 ? 4095 : 0x2A7; });
  EXPECT_EQ(program.read_channel(0x100, 6), 0x2A7);
  const std::vector<std::string> one_conversion = {"outb 0x100 0x06", "outb 0x100 0x06", "inb 0x101 0x12",
                                                   "inb 0x100 0xa7", "inb 0x101 0x12"};
  std::vector<std::string> lines = pc.port_lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), one_conversion);
}

TEST_F(VoltagesTest, a_converter_that_never_gets_ready_shows_dashes_and_f10_still_leaves) {
  give_calibration(1, 0);
  pc.card.set_stuck(true);
  // F10 arrives 10 ms into the first pass, while the program is still waiting for the converter,
  // and must bring back the menu. The second F1 then gives a pass time to put dashes on all eight
  // rows.
  pc.keys.function_key(1).pause_ms(10).function_key(10).pause_ms(3000).then([&] {
    EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ");
  });
  pc.keys.function_key(1).pause_ms(1500).then([&] {
    for (int k = 0; k < channels; ++k) EXPECT_SCREEN(pc.screen, 29, 8 + k, "      ----   mV");
  });
  EXPECT_FALSE(run());
}

TEST_F(VoltagesTest, a_pass_reads_all_channels_then_waits_500_ms_and_f10_ends_the_display_at_once) {
  give_calibration(1, 0);
  std::uint64_t menu_us = 0;
  pc.keys.function_key(1).pause_ms(1200).function_key(10).then([&] {
    menu_us = pc.clock.peek_us();
    EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ");
  });
  EXPECT_FALSE(run());
  // Passes at 0, 500 and 1000 ms; the F10 pressed at 1200 ms, during the
  // third pause, ends the display then.
  EXPECT_GE(menu_us, 1'200'000u);
  EXPECT_LT(menu_us, 1'210'000u);

  // Channel 0 is the first of each pass, so its writes mark where the passes begin.
  std::vector<std::uint64_t> channel_0_writes;
  for (const sim::PortAccess& a : pc.port_log)
    if (a.kind == sim::PortAccess::Kind::outb && a.port == 0x100 && a.value == 0) channel_0_writes.push_back(a.time_us);
  // The reset at the start, then four writes of channel 0 at the start of each pass.
  ASSERT_EQ(channel_0_writes.size(), 1u + 3 * 4);
  for (std::size_t pass = 1; pass < 3; ++pass) {
    // Skips the reset and compares the first of the four writes in neighbouring passes. The 1 ms
    // above 500 leaves room for the conversions themselves.
    const std::uint64_t period = channel_0_writes[1 + 4 * pass] - channel_0_writes[1 + 4 * (pass - 1)];
    EXPECT_GE(period, 500'000u);
    EXPECT_LT(period, 501'000u);
  }
  std::size_t writes = 0;
  for (const sim::PortAccess& a : pc.port_log)
    if (a.kind == sim::PortAccess::Kind::outb && a.port == 0x100) ++writes;
  EXPECT_EQ(writes, 1u + 3 * channels * 2 * 2);  // per pass 8 channels, 2 conversions, 2 writes each
}

// Keys typed or pasted before F10 do not hold it up: the display reads every
// key that waits, and F10 ends it within 100 ms whatever came before; with no
// gap they are more than the keyboard buffer holds, and F10 is still kept.
TEST_F(VoltagesTest, f10_after_twenty_other_keys_ends_the_display_within_100_ms) {
  // With no gap the keys arrive in one burst, with 200 ms they spread over 4 seconds and so over
  // several passes of the display.
  for (std::uint64_t gap_ms : {0, 30, 200}) {
    SCOPED_TRACE("keys " + std::to_string(gap_ms) + " ms apart");
    testing::VirtualPc fresh;
    give_points_to(fresh);
    Mvmeter mvmeter(fresh.pc);
    fresh.keys.function_key(1).pause_ms(700);
    for (int i = 0; i < 20; ++i) {
      if (i % 5 == 0)
        fresh.keys.function_key(2);  // extended keys among them
      else
        fresh.keys.press('a' + i);
      fresh.keys.pause_ms(gap_ms);
    }
    // The script time at which F10 is due, taken before it is queued; the 100 ms are counted from
    // here.
    const std::uint64_t f10_us = fresh.keys.script_time_us();
    std::uint64_t menu_us = 0;
    fresh.keys.function_key(10).then([&] {
      menu_us = fresh.clock.peek_us();
      EXPECT_SCREEN(fresh.screen, 15, 4, "HAUPTMENÜ");
    });
    EXPECT_FALSE(fresh.run([&] { return mvmeter.main(); }));
    EXPECT_GE(menu_us, f10_us);
    EXPECT_LE(menu_us, f10_us + 100'000);
    // Nothing may be left over for the main menu, where a remaining F2 would open the calibration.
    EXPECT_EQ(fresh.keys.pending(), 0u);
  }
}

}  // namespace
}  // namespace adc8::mvmeter
