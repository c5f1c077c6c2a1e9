/*
 * Runs the whole program on prepared THERM1.DAT files and checks what load_calibration makes of
 * them: the texts held, the numbers read from them, or the error number that ends the run. The
 * file has to be in place before the run, because start-up loads it ahead of the main menu. Where
 * loading succeeds, a queued F10 leaves the menu; where it fails, no key is needed.
 */
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

TEST_F(TcmeterTest, loading_keeps_the_texts_as_read_and_reads_the_numbers_from_them) {
  FileChannels lines;
  lines[5] = {"10", " 1.5D1", "abc", " 4000", "0.0172", "-2.5E-1", " 3"};
  give_file(lines);
  // F10 in the main menu ends the program without a save, which would renew "abc" as " 0".
  pc.keys.function_key(10);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(program.zero_mv[5], 10.0f);
  EXPECT_EQ(program.full_mv[5], 15.0f);
  EXPECT_EQ(program.zero_count[5], 0.0f);
  EXPECT_EQ(program.full_count[5], 4000.0f);
  EXPECT_EQ(program.gain[5], 0.0172f);
  EXPECT_EQ(program.offset[5], -0.25f);
  EXPECT_EQ(program.zero_count_text[5], "abc");
  EXPECT_EQ(program.gain_text[5], "0.0172");
  EXPECT_EQ(program.type_code[5], " 3");
}

TEST_F(TcmeterTest, files_with_linux_line_ends_or_without_a_last_line_end_load_the_same) {
  FileChannels lines;
  // Channel 7 is the last in the file, so its type is the line that loses its line end in the
  // second variant.
  lines[7] = {" 0", " 50", " 100", " 3000", " 1.724137924611568E-002", "-1.724137902259827", "3"};
  std::string crlf = therm_file(lines);
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf += c;
  for (const std::string& bytes : {lf, crlf.substr(0, crlf.size() - 2)}) {
    testing::VirtualPc fresh;
    fresh.directory.write(file_name, bytes);
    Tcmeter tcmeter(fresh.pc);
    fresh.keys.function_key(10);
    EXPECT_EQ(fresh.run([&] { return tcmeter.main(); }), 0);
    EXPECT_EQ(tcmeter.type_code[7], "3");
    EXPECT_FLOAT_EQ(tcmeter.gain[7], 0.017241379f);
  }
}

TEST_F(TcmeterTest, a_file_one_line_short_ends_with_error_62) {
  std::string bytes = therm_file({});
  bytes.resize(bytes.size() - 2);
  bytes.resize(bytes.rfind("\r\n") + 2);  // 55 lines
  pc.directory.write(file_name, bytes);
  const ProgramFailure failure = run_to_failure();
  EXPECT_EQ(failure.number, 62);
  EXPECT_NE(failure.what_failed.find("after 55 lines"), std::string::npos) << failure.what_failed;
  EXPECT_SCREEN(pc.screen, 1, 1, "Error 62", normal);
}

// Kept as an infinity, such a value would be stored as " Inf" and read back
// as 0; the file is refused and stays as it was.
TEST_F(TcmeterTest, a_number_beyond_the_range_of_a_single_ends_with_error_6) {
  FileChannels lines;
  lines[1].zero_mv = "1e39";
  const std::string bytes = therm_file(lines);
  pc.directory.write(file_name, bytes);
  const ProgramFailure failure = run_to_failure();
  EXPECT_EQ(failure.number, 6);
  EXPECT_NE(failure.what_failed.find("THERM1.DAT line 8: \"1e39\""), std::string::npos) << failure.what_failed;
  EXPECT_SCREEN(pc.screen, 1, 1, "Error 6", normal);
  EXPECT_EQ(pc.directory.read(file_name), bytes);
}

TEST_F(TcmeterTest, a_file_that_cannot_be_read_ends_with_error_75) {
  // A directory under the file's name exists but gives no bytes, whatever rights the test runs
  // with.
  std::filesystem::create_directory(pc.directory.path() / file_name);
  EXPECT_EQ(run_to_failure().number, 75);
}

}  // namespace
}  // namespace adc8::tcmeter
