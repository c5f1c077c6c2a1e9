/*
 * Checks the main menu: what it draws, which keys act in it, and how the program starts and ends
 * around it. The expected menu is held in one helper, so a test can compare the screen before,
 * between and after other steps. Most tests use the fixture's PC; the last builds a fresh one for
 * each session it closes.
 */
#include "voltmtr/tests/voltmtr_fixture.h"

namespace adc8::voltmtr {
namespace {

void expect_main_menu(const TextScreen& screen) {
  EXPECT_SCREEN(screen, 1, 5, std::string(31, ' ') + "Hauptmenü" + std::string(40, ' '), normal);
  EXPECT_SCREEN(screen, 1, 6, ruler() + " ", normal);
  EXPECT_SCREEN(screen, 23, 10, " Spannungen anzeigen       =  F1 ", inverse);
  EXPECT_SCREEN(screen, 23, 12, " Meßeingänge eichen        =  F2 ", inverse);
  EXPECT_SCREEN(screen, 23, 14, " Messung beenden           = F10 ", inverse);
  // The blanks on both sides of the inverse field complete the 80 columns, so remains of another
  // screen beside an entry would fail the test.
  for (int row : {10, 12, 14}) {
    EXPECT_SCREEN(screen, 1, row, std::string(22, ' '), normal);
    EXPECT_SCREEN(screen, 56, row, std::string(25, ' '), normal);
  }
  for (int row : {1, 2, 3, 4, 7, 8, 9, 11, 13, 15, 20, 25}) EXPECT_SCREEN(screen, 1, row, std::string(80, ' '), normal);
}

TEST_F(VoltmtrTest, the_main_menu_ends_on_f10_leaving_screen_and_file_as_they_are) {
  // A calibrated channel with text in its spare line makes the byte comparison below sensitive to
  // a file that is rewritten with other contents.
  give_calibration(0, example_channel());
  const std::string file_before = pc.directory.read("voltmtr.dat");
  pc.keys.pause_ms(10).then([&] {
    expect_main_menu(pc.screen);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
  });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  // Checked again after the end, since F10 must not clear the screen.
  expect_main_menu(pc.screen);
  EXPECT_EQ(pc.directory.read("voltmtr.dat"), file_before);
  EXPECT_TRUE(pc.port_log.empty());
}

TEST_F(VoltmtrTest, only_f1_f2_and_f10_act_in_the_main_menu) {
  give_calibration();
  // Ordinary keys, among them the characters of the function keys' scan
  // codes (';' is 59, 'D' 68), and the other extended keys.
  pc.keys.type(";<D1a ").press(13).press(27).press(8);
  // An extended key arrives as 0 followed by its scan code. 61 to 67 are F3 to F9, 72, 75 and 80
  // are cursor keys, and 30 is Alt+A.
  for (int scan_code : {61, 62, 63, 64, 65, 66, 67, 72, 75, 80, 30}) pc.keys.press(0).press(scan_code);
  pc.keys.pause_ms(100);
  EXPECT_FALSE(run());
  expect_main_menu(pc.screen);
  EXPECT_TRUE(pc.port_log.empty());
}

TEST_F(VoltmtrTest, each_screen_returns_to_a_freshly_drawn_main_menu) {
  give_calibration();
  pc.keys.function_key(1).pause_ms(10).then(
      [&] { EXPECT_SCREEN(pc.screen, 25, 4, " Anzeige der Eingangsspannungen ", inverse); });
  // The full comparison also catches anything the display left behind in the rows it covers.
  pc.keys.function_key(10).pause_ms(10).then([&] { expect_main_menu(pc.screen); });
  pc.keys.function_key(2).pause_ms(10).then(
      [&] { EXPECT_SCREEN(pc.screen, 24, 11, " Nullabgleich            =  F1 ", inverse); });
  pc.keys.function_key(10).pause_ms(10).then([&] { expect_main_menu(pc.screen); });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
}

TEST_F(VoltmtrTest, without_its_file_the_program_ends_with_error_53_before_the_menu) {
  std::string what_failed;
  EXPECT_EQ(run_to_failure(&what_failed), 53);
  EXPECT_SCREEN(pc.screen, 1, 1, "Error 53" + std::string(72, ' '), normal);
  // Blank rows show that the failure came before the menu was drawn.
  for (int row = 2; row <= 25; ++row) EXPECT_SCREEN(pc.screen, 1, row, std::string(80, ' '), normal);
  EXPECT_NE(what_failed.find("voltmtr.dat"), std::string::npos) << what_failed;
  // The failed start must not leave a new, empty file behind.
  EXPECT_FALSE(pc.directory.exists("voltmtr.dat"));
}

TEST_F(VoltmtrTest, an_ending_session_ends_the_program_from_any_screen_with_status_0) {
  for (int screen_key : {1, 2}) {
    // A closed session cannot be used again, so each key gets its own PC and program, and its own
    // calibration file.
    testing::VirtualPc session;
    Voltmtr voltmtr{session.pc};
    session.directory.write("voltmtr.dat", calibration_file({}));
    session.keys.function_key(screen_key).pause_ms(10).close_session();
    EXPECT_EQ(session.run([&] { return voltmtr.main(); }), 0) << "F" << screen_key;
  }
}

}  // namespace
}  // namespace adc8::voltmtr
