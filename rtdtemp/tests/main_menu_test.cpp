/*
 * Checks the program from start to end as seen from the main menu: loading the data file, telling
 * the function keys from other keys, returning from a screen, and the exit status with the file
 * left behind. A missing file lets the run go on and is created at the end, while an unreadable
 * one ends the run at once and stays untouched. Keys and checks are queued first and played by
 * run().
 */
#include "rtdtemp/tests/rtdtemp_fixture.h"

namespace adc8::rtdtemp {

namespace {

TEST_F(RtdtempTest, without_a_data_file_reports_it_reaches_the_menu_and_creates_the_file_at_the_end) {
  pc.keys.pause_ms(100).then([&] {
    EXPECT_SCREEN(pc.screen, 20, 10, " Fehler beim Öffnen der Abgleichdatei ! ", highlight);
    EXPECT_SCREEN(pc.screen, 20, 12, " Beenden des Programms mit beliebiger Taste ", highlight);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
  });
  // A function key as the answer is read whole: its scan code does not act.
  pc.keys.function_key(10).pause_ms(100).then([&] {
    expect_main_menu(pc.screen);
    EXPECT_SCREEN(pc.screen, 25, 11, std::string(29, ' '), 0x13);
  });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);

  // Nothing was loaded or calibrated, so all eight gains and offsets are stored as 0.
  std::string all;
  for (int i = 0; i < 16; ++i) all += " 0.000000E+00 \r\n";
  EXPECT_EQ(pc.directory.read("PT100.DAT"), all);
  // The console is left light grey on black, cleared, with the normal cursor.
  EXPECT_SCREEN(pc.screen, 1, 1, std::string(80, ' '), 0x07);
  EXPECT_SCREEN(pc.screen, 1, 25, std::string(80, ' '), 0x07);
  EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::underline);
  EXPECT_TRUE(pc.port_log.empty()) << "nothing reaches the card without a reading or a toggle";
}

TEST_F(RtdtempTest, characters_sharing_the_function_keys_codes_act_like_them_in_the_menu) {
  struct Case {
    int key;
    int column, row;
    const char* text;
  };
  // The checks below run later, inside run(), and refer to these elements, so the table has to
  // outlive the loop.
  const Case cases[] = {
      {';', 25, 8, "     Anzeige der Temperaturen  "},
      {'<', 25, 14, " Nullabgleich          = F1  "},
      {'=', 25, 10, "   Digitale Ausgänge    "},
      {'>', 25, 10, "  Digitale Eingänge  "},
  };
  give_empty_calibration();
  for (const Case& c : cases) {
    pc.keys.press(c.key).pause_ms(500).then([&] {
      EXPECT_SCREEN(pc.screen, c.column, c.row, c.text, highlight) << "key " << char(c.key);
    });
    pc.keys.function_key(10).pause_ms(300);
  }
  // D carries F10's code and ends the program from the menu.
  pc.keys.press('D');
  EXPECT_EQ(run(), 0);
}

TEST_F(RtdtempTest, other_keys_do_nothing_in_the_menu) {
  give_empty_calibration();
  // Near misses: a lower-case d is not D, and ? follows directly after >, the last of the four
  // screen keys. The pairs 0, 63 and 0, 72 are F5 and the up arrow, which the menu does not use.
  pc.keys.type("axq1?d").press(13).press(27).press(0).press(63).press(0).press(72).pause_ms(100);
  EXPECT_FALSE(run());
  expect_main_menu(pc.screen);
  EXPECT_TRUE(pc.port_log.empty());
  EXPECT_FALSE(pc.directory.read("PT100.DAT").empty());
}

TEST_F(RtdtempTest, f10_leaves_a_screen_and_only_a_second_f10_ends_the_program) {
  give_empty_calibration();
  pc.keys.function_key(3).pause_ms(50).function_key(10).pause_ms(100).then([&] {
    expect_main_menu(pc.screen);
    // The key must be cleared on return; a leftover F10 would end the program straight from the
    // menu.
    EXPECT_EQ(program.key, 0);
  });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
}

// A value beyond the range of a single would be stored as " INF ", which
// reads back as 0: the file is refused instead of being changed.
TEST_F(RtdtempTest, a_short_empty_or_out_of_range_data_file_ends_the_program_with_255_without_rewriting_it) {
  // The first file ends before channel 1's gain, the second before channel 0's. 1e39 fits a double
  // but becomes infinite as a single, and -1e400 as the 16th word shows that the last offset is
  // checked too.
  for (const std::string& contents :
       {std::string(" 1.000000E+00 \r\n 2.000000E+00 \r\n"), std::string(),
        std::string("1e39 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"), std::string("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 -1e400")}) {
    testing::VirtualPc bench;
    Rtdtemp rtd{bench.pc};
    bench.directory.write("PT100.DAT", contents);
    bench.keys.pause_ms(10).then([&] {
      EXPECT_SCREEN(bench.screen, 20, 10, " Fehler beim Lesen der Abgleichdaten ! ", highlight);
      EXPECT_SCREEN(bench.screen, 20, 12, " Beenden des Programms mit beliebiger Taste ", highlight);
    });
    // Answers the read error; the program then ends without reaching the menu or the store.
    bench.keys.press(' ');
    EXPECT_EQ(bench.run([&] { return rtd.main(); }), 255);
    EXPECT_EQ(bench.directory.read("PT100.DAT"), contents);
    EXPECT_SCREEN(bench.screen, 1, 1, std::string(80, ' '), 0x07);
  }
}

}  // namespace
}  // namespace adc8::rtdtemp
