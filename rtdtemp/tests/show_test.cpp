#include "rtdtemp/tests/rtdtemp_fixture.h"

namespace adc8::rtdtemp {
namespace {

TEST_F(RtdtempTest, display_draws_its_screen_and_the_temperature_of_every_channel) {
  // Offsets only: channel i shows the temperature of its offset in ohms.
  const float s[channels] = {0, 0, 0, 0, 0, 0, 0, 0.1f};
  const float n[channels] = {100, 138.5f, 0, 460, 60, 1000, 18.5f, 0};
  pc.directory.write("PT100.DAT", date_file(s, n));
  pc.signals.set(0, 7, 1385);
  pc.keys.function_key(1).pause_ms(2000);
  EXPECT_FALSE(run());

  const TextScreen& screen = pc.screen;
  EXPECT_SCREEN(screen, 25, 8, "     Anzeige der Temperaturen  ", highlight);
  EXPECT_SCREEN(screen, 25, 19, "          Ende = F10           ", highlight);
  const char* values[channels] = {"   0.03 ", " 100.00 ", " -247.54 ", " 1093.52 ", " -100.89 ",
                                  " 3853.36 ", " -202.86 ", " 100.00 "};
  for (int i = 0; i < channels; ++i) {
    std::string line = " Meßeingang " + std::string(1, char('0' + i)) + " =";
    EXPECT_SCREEN(screen, 25, 10 + i, line, highlight);
    EXPECT_SCREEN(screen, 42, 10 + i, values[i], highlight) << "channel " << i;
    EXPECT_SCREEN(screen, 53, 10 + i, "°C ", highlight);
  }
}

TEST_F(RtdtempTest, a_key_during_the_display_measures_the_same_channel_again_and_only_f10_leaves) {
  give_empty_calibration();
  pc.keys.function_key(1).pause_ms(100);  // within the first sweep
  pc.keys.press('D').function_key(2).pause_ms(2000).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 8, "     Anzeige der Temperaturen  ", highlight);
  });
  pc.keys.function_key(10).pause_ms(100).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
  });
  EXPECT_FALSE(run());

  // Each reading begins with its selection byte; count them in order.
  std::vector<int> selected;
  for (const auto& a : pc.port_log)
    if (a.kind == sim::PortAccess::Kind::outb) selected.push_back(a.value & 7);
  // 100 ms hold three readings (0, 1, 2); 'D' and F2 are noticed together
  // after channel 3's reading, which is taken again.
  ASSERT_GE(selected.size(), 8u);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.begin() + 5), (std::vector<int>{0, 1, 2, 3, 3}));
  EXPECT_EQ(selected[5], 4);
}

// Keys typed or pasted before F10 do not hold it up by a reading each: F10
// leaves within 100 ms whatever came before it, also when they are more than
// the keyboard buffer holds.
TEST_F(RtdtempTest, f10_after_twenty_other_keys_leaves_the_display_within_100_ms) {
  for (std::uint64_t gap_ms : {0, 10}) {
    SCOPED_TRACE("keys " + std::to_string(gap_ms) + " ms apart");
    testing::VirtualPc fresh;
    const float zero[channels] = {};
    fresh.directory.write("PT100.DAT", date_file(zero, zero));
    Rtdtemp rtdtemp(fresh.pc);
    fresh.keys.function_key(1).pause_ms(500);
    for (int i = 0; i < 20; ++i) {
      if (i % 5 == 0)
        fresh.keys.function_key(2);
      else
        fresh.keys.press('a' + i);
      fresh.keys.pause_ms(gap_ms);
    }
    const std::uint64_t f10_us = fresh.keys.script_time_us();
    std::uint64_t menu_us = 0;
    fresh.keys.function_key(10).then([&] {
      menu_us = fresh.clock.peek_us();
      EXPECT_SCREEN(fresh.screen, 25, 10, " Temperaturen anzeigen = F1  ", highlight);
    });
    EXPECT_FALSE(fresh.run([&] { return rtdtemp.main(); }));
    EXPECT_GE(menu_us, f10_us);
    EXPECT_LE(menu_us, f10_us + 100'000);
  }
}

TEST_F(RtdtempTest, display_shows_dashes_for_a_dead_converter_and_still_leaves_on_f10) {
  give_empty_calibration();
  pc.card.set_stuck(true);
  pc.keys.function_key(1).pause_ms(1200).then([&] {
    for (int i = 0; i < channels; ++i) EXPECT_SCREEN(pc.screen, 42, 10 + i, " ------ ", highlight);
  });
  pc.keys.function_key(10);
  const std::uint64_t f10_at = 1'200'000;
  pc.keys.pause_ms(1).function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_LT(pc.clock.peek_us() - f10_at, 200'000u);
}

}  // namespace
}  // namespace adc8::rtdtemp
