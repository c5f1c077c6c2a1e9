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
  // 100 ms hold three readings (0, 1, 2); 'D' is noticed after channel 3's
  // reading, which is taken again; so is the next after F2.
  ASSERT_GE(selected.size(), 8u);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.begin() + 6), (std::vector<int>{0, 1, 2, 3, 3, 3}));
  EXPECT_EQ(selected[6], 4);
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
