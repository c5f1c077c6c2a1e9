/*
 * Covers the start of the program and its main menu: loading MVMETER.DAT, the ways that can fail,
 * and the keys the menu acts on. Each run is scripted in advance; run() gives the exit status if
 * the program ended and nothing if it was still waiting for a key when the script ran out. That is
 * why EXPECT_FALSE(run()) stands for a program still in its menu, not for status 0.
 */
#include <filesystem>
#include <vector>

#include "mvmeter/tests/mvmeter_fixture.h"

namespace adc8::mvmeter {
namespace {

class MainMenuTest : public MvmeterTest {};

// Row 9 lies between two menu lines and must be blank over its full width, and the current
// attribute must be back to normal after the inverse lines.
void expect_main_menu(const TextScreen& screen) {
  EXPECT_SCREEN(screen, 15, 4, "HAUPTMENÜ", bright);
  EXPECT_SCREEN(screen, 15, 8, " Spannungen anzeigen    =  F1 ", inverse);
  EXPECT_SCREEN(screen, 15, 10, " Meßeingänge eichen     =  F2 ", inverse);
  EXPECT_SCREEN(screen, 15, 12, " Messung beenden        = F10 ", inverse);
  EXPECT_SCREEN(screen, 1, 9, std::string(80, ' '), normal);
  EXPECT_EQ(screen.attribute(), normal);
}

TEST_F(MainMenuTest, start_resets_the_card_loads_the_file_and_shows_the_menu) {
  give_empty_calibration();
  EXPECT_FALSE(run());
  expect_main_menu(pc.screen);
  // The whole port log is this one write, so starting up does not touch the converter in any other
  // way.
  EXPECT_EQ(pc.port_lines(), std::vector<std::string>{"outb 0x100 0x00"});
}

TEST_F(MainMenuTest, the_title_is_the_starting_colours_made_bright) {
  give_empty_calibration();
  // 0x97 is blink (0x80), background 1 and foreground 7. Without the blink it is 0x17, and the
  // bright bit 0x08 makes the title 0x1F.
  pc.screen.set_attribute(0x97);  // blinking at the start: the blink is dropped
  EXPECT_FALSE(run());
  EXPECT_SCREEN(pc.screen, 15, 4, "HAUPTMENÜ", 0x1F);
  EXPECT_SCREEN(pc.screen, 1, 1, " ", 0x17);
}

TEST_F(MainMenuTest, f10_clears_the_screen_and_ends_with_status_0_without_writing_the_file) {
  // A save writes 336 bytes, so a file of 400 that comes back unchanged shows that F10 here did
  // not write it.
  const std::string longer(400, '\0');
  pc.directory.write("MVMETER.DAT", longer);
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_SCREEN(pc.screen, 1, row, std::string(80, ' '), normal);
  EXPECT_EQ(pc.directory.read("MVMETER.DAT"), longer);
}

TEST_F(MainMenuTest, only_a_zero_byte_opens_the_choice_and_then_only_59_60_or_68_act) {
  struct Keys {
    const char* name;
    std::vector<int> codes;
    bool ends;
  };
  // 'D', ';' and '<' have the codes 68, 59 and 60, the same as the second codes of F10, F1 and F2,
  // so they show that the preceding zero byte is what matters. In the fifth case the 45 is passed
  // over and the choice stays open, so a plain 'D' ends the program.
  const Keys cases[] = {
      {"ordinary_keys_do_nothing", {'D', ';', '<', 13, 27}, false},
      {"f10_at_once", {0, 68}, true},
      {"f10_after_ordinary_keys", {'x', '1', 0, 68}, true},
      {"other_extended_keys_are_passed_over", {0, 61, 0, 72, 0, 68}, true},
      {"after_a_zero_byte_a_plain_D_chooses_like_f10", {0, 45, 'D'}, true},
      {"an_extended_key_alone_waits", {0, 62}, false},
  };
  for (const Keys& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualPc fresh;
    fresh.directory.write("MVMETER.DAT", std::string(336, '\0'));
    Mvmeter menu_program(fresh.pc);
    for (int code : c.codes) fresh.keys.press(code);
    const std::optional<int> status = fresh.run([&] { return menu_program.main(); });
    // The presence of a status tells whether the program ended; otherwise the menu must still be
    // intact.
    EXPECT_EQ(status.has_value(), c.ends);
    if (!c.ends) expect_main_menu(fresh.screen);
  }
}

// The message waits for a single key and then the program ends with no_file_status, leaving the
// screen cleared and creating no file.
TEST_F(MainMenuTest, a_missing_file_gives_the_message_one_key_and_the_end) {
  pc.keys.then([&] {
    EXPECT_SCREEN(pc.screen, 10, 10, "Datei  MVMETER.DAT  nicht gefunden.", normal);
    EXPECT_SCREEN(pc.screen, 10, 12, "Beenden des Programms mit beliebiger Taste.", normal);
    EXPECT_SCREEN(pc.screen, 1, 4, std::string(80, ' '));
  });
  pc.keys.function_key(1);  // both codes are read, so nothing is left behind
  EXPECT_EQ(run(), no_file_status);
  EXPECT_EQ(pc.keys.pending(), 0u);
  EXPECT_SCREEN(pc.screen, 10, 10, std::string(40, ' '));
  EXPECT_FALSE(pc.directory.exists("MVMETER.DAT"));
}

TEST_F(MainMenuTest, a_read_only_file_gives_the_missing_file_message_and_is_left_alone) {
  const std::string calibration(336, '\x01');
  // Non-zero content, so that a file replaced by empty tables would be noticed.
  pc.directory.write("MVMETER.DAT", calibration);
  std::filesystem::permissions(pc.directory.path() / "MVMETER.DAT", std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::group_read);
  pc.keys.then([&] { EXPECT_SCREEN(pc.screen, 10, 10, "Datei  MVMETER.DAT  nicht gefunden.", normal); });
  pc.keys.press('x');
  EXPECT_EQ(run(), no_file_status);
  EXPECT_EQ(pc.directory.read("MVMETER.DAT"), calibration);
}

TEST_F(MainMenuTest, the_file_is_found_whatever_its_case) {
  pc.directory.write("mvmeter.dat", std::string(336, '\0'));
  EXPECT_FALSE(run());
  expect_main_menu(pc.screen);
}

TEST_F(MainMenuTest, a_file_shorter_than_336_bytes_ends_with_io_error_100) {
  // One byte too few is enough: the program must fail rather than start with a partly filled last
  // table.
  pc.directory.write("MVMETER.DAT", std::string(335, '\0'));
  const std::optional<ProgramFailure> failure = run_to_failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, 100);
  EXPECT_EQ(failure->report(), "Error 100: MVMETER.DAT: I/O error reading: it holds 335 bytes, fewer than the 336 of a calibration (read past the end)");
}

}  // namespace
}  // namespace adc8::mvmeter
