/*
 * Runs the program's screens on a simulated PC and compares them cell by cell, together with the
 * port traffic and the file left at the end. Scripted keys walk from the main menu into the
 * display, output, input and calibration screens, and callbacks between keys look at the screen as
 * it stands. Two ways of ending early are covered as well: a closed session, which stores the
 * record, and an abort, which does not.
 */
#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {
namespace {

TEST_F(VoltdioTest, a_first_start_reports_the_missing_file_shows_zeros_and_stores_192_zero_bytes) {
  pc.keys.pause_ms(10).then([&] {
    expect_texts(pc.screen,
                 {{20, 10, " Fehler beim Öffnen der Abgleichdatei ! "}, {20, 12, " Beenden des Programms mit beliebiger Taste "}});
  });
  // After the missing-file message a key leads on to the main menu, although the text announces
  // the end of the program.
  pc.keys.press('x').pause_ms(10).then([&] { expect_main_menu(pc.screen); });
  pc.keys.function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 11, "     Anzeige der Spannungen    ", highlight);
    for (int k = 0; k < channels; ++k) {
      // With gain and offset both 0, the shown value is 0.00 whatever the converter delivers.
      const std::string line = " Meßeingang " + std::string(1, char('0' + k)) + " =       0.00   V ";
      EXPECT_SCREEN(pc.screen, 25, 13 + k, line, highlight) << "channel " << k;
    }
    EXPECT_SCREEN(pc.screen, 25, 22, "          Ende = F10           ", highlight);
  });
  pc.keys.function_key(10).pause_ms(10).function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pc.directory.read("VOLTDIO.DAT"), std::string(192, '\0'));
  // On leaving, the program has to hand back a blank screen in attribute 0x07 and a visible
  // cursor.
  EXPECT_SCREEN(pc.screen, 1, 1, std::string(80, ' '), 0x07);
  EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::underline);
}

TEST_F(VoltdioTest, the_display_is_linear_in_volts_with_two_decimals) {
  struct Case {
    float s, n;
    int count;
    const char* shown;  // columns 45 to 54
  };
  // The number is set right-aligned in six characters, followed by three blanks and the V in
  // column 54. Longer numbers use up those blanks: 4095.00 leaves two and 123456.70 none. Cases
  // with gain 0 show the offset alone, while count 2095 gives 0.0025 * 2095 - 0.2375 = 5.00.
  const Case cases[] = {
      {0.0025f, -0.2375f, 2095, "  5.00   V"},
      {0.0025f, -0.2375f, 0, " -0.24   V"},
      {0, -12.5f, 0, "-12.50   V"},
      {0, 999.994f, 0, "999.99   V"},
      {1, 0, 4095, "4095.00  V"},  // seven characters and more still end before the V
      {0, -123.456f, 0, "-123.46  V"},
      {0, 123456.7f, 0, "123456.70V"},
  };
  for (const Case& c : cases) {
    testing::VirtualPc bench;
    Voltdio volt{bench.pc};
    volt.date.s[3] = c.s;
    volt.date.n[3] = c.n;
    bench.signals.set(0, 3, c.count);
    // show is called without the menu, so a single F10 ends it; the 5 ms before that let channel 3
    // be drawn.
    bench.keys.pause_ms(5).function_key(10);
    EXPECT_EQ(bench.run([&] {
      volt.show();
      return 0;
    }),
              0);
    // Channel k stands in row 13 + k, so channel 3 is in row 16.
    EXPECT_SCREEN(bench.screen, 45, 16, c.shown, highlight) << c.s << " " << c.n << " " << c.count;
  }
}

TEST_F(VoltdioTest, a_key_measures_the_same_channel_again_and_only_f10_leaves) {
  give_empty_record();
  pc.keys.function_key(1).pause_ms(1).then([&] { pc.port_log.clear(); });
  // 'D' has the character code 0x44, which is also the scan code of F10, so it must not be
  // mistaken for that key here.
  pc.keys.press('D').function_key(4).pause_ms(1).then([&] {
    EXPECT_SCREEN(pc.screen, 25, 11, "     Anzeige der Spannungen    ", highlight);
  });
  pc.keys.function_key(10).pause_ms(1).then([&] { expect_main_menu(pc.screen); });
  EXPECT_FALSE(run());
  // A reading selects its channel twice. 'D' and F4, waiting together, are
  // read together and have the channel taken again once.
  std::vector<int> selected;
  // The low three bits of the word select the channel, as in 0x37 for channel 7.
  for (const sim::PortAccess& access : pc.port_log)
    if (access.kind == sim::PortAccess::Kind::outw) selected.push_back(access.value & 7);
  // Six selections are three whole readings; the indices below rely on them.
  ASSERT_GE(selected.size(), 6u);
  // Steps of two compare one reading with the next, and the modulo lets channel 0 follow 7. Had
  // the two keys each caused a repeat, selected[2] would equal selected[0].
  EXPECT_EQ(selected[2], (selected[0] + 1) % channels);
  EXPECT_EQ(selected[4], (selected[2] + 1) % channels);
}

TEST_F(VoltdioTest, a_dead_converter_shows_dashes_over_the_field_and_f10_still_leaves) {
  give_empty_record();
  pc.card.set_stuck(true);
  // All eight channels must time out within the 900 ms, at most 112.5 ms apiece; a longer timeout
  // in read_board needs a longer pause here.
  pc.keys.function_key(1).pause_ms(900).then([&] {
    for (int k = 0; k < channels; ++k) EXPECT_SCREEN(pc.screen, 45, 13 + k, "------   V", highlight);
  });
  // F10 may arrive during a reading, which first has to run into its timeout.
  pc.keys.function_key(10).pause_ms(150).then([&] { expect_main_menu(pc.screen); });
  EXPECT_FALSE(run());
}

TEST_F(VoltdioTest, the_output_and_input_screens_show_voltdios_labels_and_drive_the_card_as_rtdtemps) {
  give_empty_record();
  program.channel = 2;
  // Bit 0 is input 1, so 0b110 reads as LOW, HIGH, HIGH.
  pc.signals.set_digital(0, 0b110);
  pc.keys.function_key(3).pause_ms(30).then([&] {
    expect_texts(pc.screen, {{25, 10, "   Digitale Ausgänge    "},
                             {25, 12, "F1 : Ausgang 1 = "},
                             {43, 12, " LOW  "},
                             {25, 14, "F2 : Ausgang 2 = "},
                             {43, 14, " LOW  "},
                             {25, 16, "      Ende = F10        "}});
    // Between label and state the background shows.
    expect_texts(pc.screen, {{42, 12, " "}, {42, 14, " "}}, background);
  });
  pc.keys.function_key(1).pause_ms(30).then([&] { EXPECT_SCREEN(pc.screen, 43, 12, " HIGH ", highlight); });
  // The output screen accepts 'D' as F10, while the input screen further down stays open on it.
  pc.keys.function_key(2).press('D').pause_ms(30).then([&] { expect_main_menu(pc.screen); });
  pc.keys.function_key(4).pause_ms(30).then([&] {
    expect_texts(pc.screen, {{25, 10, "  Digitale Eingänge  "},
                             {25, 12, "Eingang 1   = "},
                             {40, 12, " LOW  "},
                             {25, 14, "Eingang 2   = "},
                             {40, 14, " HIGH "},
                             {25, 16, "Eingang 3   = "},
                             {40, 16, " HIGH "},
                             {25, 18, "      Ende = F10     "}});
    expect_texts(pc.screen, {{39, 12, " "}, {39, 14, " "}, {39, 16, " "}}, background);
  });
  pc.keys.press('D').pause_ms(30).then([&] { EXPECT_SCREEN(pc.screen, 25, 10, "  Digitale Eingänge  ", highlight); });
  pc.keys.function_key(10).pause_ms(30).then([&] { expect_main_menu(pc.screen); });
  EXPECT_FALSE(run());
  std::vector<std::string> writes;
  for (const std::string& line : pc.port_lines())
    if (line.rfind("out", 0) == 0) writes.push_back(line);
  // The low bits keep channel 2. The outputs are inverted: from 0x30, both LOW, F1 clears 0x20 and
  // leaves 0x12, then F2 clears 0x10 and leaves 0x02. The input screen adds no write.
  EXPECT_EQ(writes, (std::vector<std::string>{"outb 0x100 0x12", "outb 0x100 0x02"}));
}

TEST_F(VoltdioTest, an_end_by_termination_stores_the_record_and_ctrl_c_stores_nothing) {
  give_empty_record();
  pc.signals.set(0, 4, 1234);
  pc.keys.function_key(2).pause_ms(10).press('4');
  enter(1, "1,5");
  pc.keys.function_key(2).pause_ms(10).type("7");  // the session ends during this entry
  pc.keys.close_session();
  // A closed session ends like a normal exit, with status 0 and the record stored; the 7 lacks its
  // RETURN and is dropped.
  EXPECT_EQ(run(), 0);
  const Data stored = decode_record(pc.directory.read("VOLTDIO.DAT"));
  EXPECT_EQ(stored.y1[4], 1.5f);
  EXPECT_EQ(stored.x1[4], 1234.0f);
  EXPECT_EQ(stored.y2[4], 0.0f) << "nothing typed is taken";

  testing::VirtualPc bench;
  Voltdio volt{bench.pc};
  const std::string before(192, '\x11');
  bench.directory.write("VOLTDIO.DAT", before);
  bench.keys.function_key(2).pause_ms(10).function_key(1).type("3").press(13).pause_ms(10);
  bench.keys.function_key(10).pause_ms(10).abort_program();
  // The abort leaves main as an exception. The point entered before it exists only in memory, so
  // the unchanged file shows that nothing was stored on the way out.
  EXPECT_THROW(bench.run([&] { return volt.main(); }), ProgramAborted);
  EXPECT_EQ(bench.directory.read("VOLTDIO.DAT"), before);
}

}  // namespace
}  // namespace adc8::voltdio
