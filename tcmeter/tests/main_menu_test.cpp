/*
 * Plays scripted keys to the program on a virtual PC and checks what start-up, the main menu and
 * the end leave on the screen, in the port log and in THERM1.DAT. The keys are queued before
 * run(), and the then() callbacks look at the screen at their place in that script. The last two
 * tests call read_channel directly, without a data file.
 */
#include <filesystem>

#include "platform/installed_files.h"
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

void expect_main_menu(const TextScreen& screen) {
  EXPECT_SCREEN(screen, 32, 5, "Hauptmenü", normal);
  EXPECT_SCREEN(screen, 1, 6, ruler_text(), normal);
  EXPECT_SCREEN(screen, 23, 8, " Temperaturen anzeigen     =  F1 ", inverse);
  EXPECT_SCREEN(screen, 23, 10, " Thermospannungen anzeigen =  F2 ", inverse);
  EXPECT_SCREEN(screen, 23, 12, " Thermoelemente eichen     =  F3 ", inverse);
  EXPECT_SCREEN(screen, 23, 14, " Vergleichsstelle Ein/Aus  =  F4 ", inverse);
  EXPECT_SCREEN(screen, 23, 16, " Messung beenden           = F10 ", inverse);
  EXPECT_SCREEN(screen, 23, 9, std::string(33, ' '), normal);
}

TEST_F(TcmeterTest, without_its_file_the_program_ends_with_error_53_naming_the_file_and_the_starter) {
  const ProgramFailure failure = run_to_failure();
  EXPECT_EQ(failure.number, 53);
  // The starter file by its path in full (from the build, the sources' copy).
  EXPECT_EQ(failure.report(), "Error 53: THERM1.DAT: not in " + std::filesystem::current_path().string() +
                                  "; to begin, copy the starter file " + starter_files_folder() +
                                  "THERM1.DAT there");
  // Checked apart because the report above names the sources' copy. The folder must end in a
  // slash, as the file name is joined on without one.
  EXPECT_EQ(installed_examples_folder.front(), '/');
  EXPECT_TRUE(installed_examples_folder.ends_with("/share/doc/adc8/examples/")) << installed_examples_folder;
  EXPECT_SCREEN(pc.screen, 1, 1, "Error 53 ", normal);
  // start_up loads the file before anything reads the card, so a failed load leaves the ports
  // untouched.
  EXPECT_TRUE(pc.port_log.empty());
}

TEST_F(TcmeterTest, the_menu_acts_only_on_its_function_keys_and_f10_ends_leaving_the_menu_visible) {
  give_file();
  pc.keys.pause_ms(10).then([&] {
    expect_main_menu(pc.screen);
    EXPECT_EQ(pc.screen.cursor_shape(), CursorShape::hidden);
  });
  // Letters, digits and the characters that share codes with F1 and F10,
  // F5 to F9 and the cursor keys.
  pc.keys.type("a1;D").function_key(5).function_key(9).press(0).press(72).pause_ms(50).then([&] {
    // ';' is 59 and 'D' is 68, the scan codes of F1 and F10; a menu that mixed up plain and
    // extended keys would have left by now.
    expect_main_menu(pc.screen);
  });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  expect_main_menu(pc.screen);
  EXPECT_TRUE(pc.port_log.empty());
  EXPECT_EQ(pc.directory.read(file_name), therm_file({})) << "the end does not write the file";
}

TEST_F(TcmeterTest, after_a_screen_returns_the_menu_is_drawn_again_on_a_cleared_screen) {
  give_file();
  pc.keys.function_key(4).pause_ms(10).function_key(10).pause_ms(10).then([&] {
    expect_main_menu(pc.screen);
    EXPECT_SCREEN(pc.screen, 1, 4, std::string(80, ' '), normal);
    // The 22 columns left of the first entry, which starts at column 23.
    EXPECT_SCREEN(pc.screen, 1, 8, std::string(22, ' '), normal);
  });
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
}

TEST_F(TcmeterTest, the_end_of_the_session_ends_the_program_normally_from_every_screen) {
  for (int key : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(key);
    testing::VirtualPc fresh;
    fresh.directory.write(file_name, therm_file({}));
    Tcmeter tcmeter(fresh.pc);
    if (key != 0) fresh.keys.function_key(key);
    fresh.keys.pause_ms(20).close_session().pause_ms(1000);
    EXPECT_EQ(fresh.run([&] { return tcmeter.main(); }), 0);
    // The scripted pauses add up to 1.02 s, so a screen that lingers after the session closes
    // exceeds the bound.
    EXPECT_LT(fresh.clock.peek_us(), 1'100'000u);
  }
}

TEST_F(TcmeterTest, read_channel_writes_the_channel_byte_twice_and_takes_one_result) {
  // With no conversion time the first status read already shows ready, which keeps the port log
  // exact.
  pc.card.set_conversion_us(0);
  pc.signals.set(0, 8, 576);
  pc.signals.set(0, 3, 0xABC);
  EXPECT_TRUE(program.read_channel(8));
  EXPECT_TRUE(program.read_channel(3));
  EXPECT_EQ(program.raw_count[8], 576.0f);
  EXPECT_EQ(program.raw_count[3], 0xABC);
  const std::vector<std::string> expected = {
      "outb 0x100 0x08", "outb 0x100 0x08", "inb 0x101 0x12", "inb 0x100 0x40", "inb 0x101 0x12",
      "outb 0x100 0x03", "outb 0x100 0x03", "inb 0x101 0x1a", "inb 0x100 0xbc", "inb 0x101 0x1a",
  };
  // 576 is 0x240: the status byte is ready 0x10 plus the high bits 2, giving 0x12, and the low
  // byte is 0x40.
  EXPECT_EQ(pc.port_lines(), expected);
}

TEST_F(TcmeterTest, a_dead_converter_gives_no_reading_and_keeps_the_last_count) {
  program.raw_count[2] = 1234;
  pc.card.set_stuck(true);
  EXPECT_FALSE(program.read_channel(2));
  EXPECT_EQ(program.raw_count[2], 1234.0f);
}

}  // namespace
}  // namespace adc8::tcmeter
