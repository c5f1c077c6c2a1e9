// adc8cal on real files in a temporary folder: the starter files, files the
// programs write through their own savers, and files laid out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "mvmeter/mvmeter.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "tests/harness/virtual_pc.h"
#include "tools/adc8cal/commands.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::adc8cal {
namespace {

namespace fs = std::filesystem;

// What one run of the tool gave back. The two streams are kept apart because the tests hold
// results and complaints to different rules.
struct Ran {
  int status;
  std::string out, err;
};

// Runs the tool inside the test process, with string streams in place of the terminal. `args`
// starts at the command, without a program name, and `input` is what the tool reads where a file
// is given as "-".
Ran adc8cal(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run(args, in, out, err);
  return {status, out.str(), err.str()};
}

// Reads in binary mode so that CR LF and high bytes arrive unchanged. A file that cannot be opened
// gives an empty string, not a failure, so a wrong name shows up only in the comparison that
// follows.
std::string example(const std::string& name) {
  std::ifstream in(fs::path(ADC8_EXAMPLES_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a text file, each with CR LF.
std::string crlf_lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string bytes;
  // The end follows the last line too; a test that wants the last line open has to take it off
  // again. `end` replaces CR LF where other line ends are wanted.
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// 56 lines: channel 3 as given, every other channel all "0" but its last
// line, `last`.
std::string channel_lines_file(const std::array<std::string, 7>& channel_3, const std::string& last = "",
                               const char* end = "\r\n") {
  std::vector<std::string> lines;
  for (int k = 0; k < 8; ++k)
    for (int t = 0; t < 7; ++t) lines.push_back(k == 3 ? channel_3[t] : t < 6 ? " 0" : last);
  return crlf_lines(lines, end);
}

// Gives each test a virtual PC of its own, whose temporary directory is both the folder the
// programs save in and the one the tool is pointed at. A file saved by a program is therefore
// found again under path(name), and nothing is left over from one test to the next.
class Adc8calTest : public ::testing::Test {
 protected:
  testing::VirtualPc bench;
  const fs::path& dir() const { return bench.directory.path(); }
  std::string path(const std::string& name) const { return (dir() / name).string(); }
  void write(const std::string& name, std::string_view bytes) const {
    // Names such as "short/VOLTDIO.DAT" carry a folder, which has to exist before the file is
    // written. A plain name has the directory itself as its parent, and creating that again does
    // nothing.
    fs::create_directories((dir() / name).parent_path());
    bench.directory.write(name, bytes);
  }
  std::string read(const std::string& name) const { return bench.directory.read(name); }

  // import(export(FILE)) into a fresh FILE beside it.
  std::string round_trip(const std::string& name) {
    const Ran exported = adc8cal({"export", path(name)});
    EXPECT_EQ(exported.status, 0) << exported.err;
    fs::create_directories(dir() / "again");
    // With the target gone, the import has no current file to take anything from, so the bytes
    // read back below come from the JSON alone. The same name is used in the other folder because
    // the tool tells the kind of file by its name.
    fs::remove(dir() / "again" / name);
    const Ran imported = adc8cal({"import", "-", path("again/" + name)}, exported.out);
    EXPECT_EQ(imported.status, 0) << imported.err;
    return read("again/" + name);
  }

  // The export of `name` as `edit` leaves it, as a person edits it by hand.
  std::string edited(const std::string& name, const std::function<void(nlohmann::ordered_json&)>& edit) const {
    // The export runs when this is called. Tables of cases built with it therefore hold JSON of
    // the files as they stood before the first import of the loop. An ordered_json keeps the
    // members in the order in which export wrote them.
    auto j = nlohmann::ordered_json::parse(adc8cal({"export", path(name)}).out);
    edit(j);
    return j.dump();
  }

  // Files as the programs write them, each with a calibrated channel.
  void write_files_through_the_programs() {
    // These four programs load their file before they save it, so the starter is laid down first
    // and the channels not touched below keep its values. VOLTDIO.DAT is not among them: its
    // program below fills a record and writes it without loading one.
    for (const char* name : {"PT100.DAT", "THERM1.DAT", "voltmtr.dat", "MVMETER.DAT"}) write(name, example(name));
    {
      rtdtemp::Rtdtemp program(bench.pc);
      ASSERT_EQ(program.read_datefile(), 0);
      program.date.s[2] = 0.0351f;
      program.date.n[2] = 59.75f;
      ASSERT_EQ(program.write_datefile(), 0);
    }
    {
      voltdio::Voltdio program(bench.pc);
      // The numbers set here for channel 0 lie on one line: 95 × 0.0025 − 0.2375 is 0, and 4095 ×
      // 0.0025 − 0.2375 is 10. Channels 1 to 7 get no such line, and the test of check relies on
      // finding them uncalibrated.
      for (int k = 0; k < 8; ++k) program.date.x2[k] = 4095, program.date.y2[k] = 10;
      program.date.y1[0] = 0, program.date.x1[0] = 95, program.date.s[0] = 0.0025f, program.date.n[0] = -0.2375f;
      ASSERT_EQ(program.write_datefile(), 0);
    }
    {
      tcmeter::Tcmeter program(bench.pc);
      program.load_calibration();
      // The program works out gain and offset itself from these two points: 50 mV over 2900 counts
      // is 0.01724138 mV per count, and 100 counts of that make the offset −1.7241379. The test of
      // show expects exactly these digits.
      program.zero_mv[1] = 0, program.full_mv[1] = 50, program.zero_count[1] = 100, program.full_count[1] = 3000;
      program.type_code[1] = "3";
      ASSERT_EQ(program.compute_calibration(1), LineOutcome::computed);
      program.save_calibration();
    }
    {
      voltmtr::Voltmtr program(bench.pc);
      program.load_calibration();
      // Ten volts over 4094 − 2048 = 2046 counts give a gain of 0.0048875855, and 2048 counts of
      // it an offset of −10.009775. The tests of show and diff look for both numbers.
      program.zero_volts[4] = 0, program.full_volts[4] = 10, program.zero_count[4] = 2048;
      program.full_count[4] = 4094;
      program.compute_calibration();
      program.save_calibration();
    }
    {
      mvmeter::Mvmeter program(bench.pc);
      bench.keys.press(' ');
      ASSERT_TRUE(program.load_calibration());
      program.zero_mv[6] = 0, program.full_mv[6] = 1000, program.zero_count[6] = 0, program.full_count[6] = 4000;
      // Gain and offset are set directly here, not computed by the program, and they fit the
      // points: 1000 mV over 4000 counts is 0.25 mV per count.
      program.gain[6] = 0.25, program.offset[6] = 0;
      program.save_calibration();
    }
  }
};

TEST_F(Adc8calTest, the_starter_files_and_files_the_programs_write_come_back_byte_for_byte_from_their_json) {
  int starters = 0;
  for (const auto& entry : fs::directory_iterator(ADC8_EXAMPLES_DIR)) {
    const std::string name = entry.path().filename().string();
    // examples/ also holds the recorder's starter options.
    if (entry.path().extension() != ".DAT" && entry.path().extension() != ".dat") continue;
    write(name, example(name));
    EXPECT_EQ(round_trip(name), example(name)) << name;
    EXPECT_EQ(adc8cal({"show", path(name)}).status, 0) << name;
    ++starters;
  }
  // Without this count, a wrong or empty examples folder would let the loop above pass with
  // nothing tested. It has to be changed when a starter calibration file is added.
  EXPECT_EQ(starters, 5);
  // Overwrites the starter files just tested, so the second pass over the same names sees what the
  // programs' own savers produce.
  write_files_through_the_programs();
  for (const char* name : {"PT100.DAT", "VOLTDIO.DAT", "THERM1.DAT", "voltmtr.dat", "MVMETER.DAT"})
    EXPECT_EQ(round_trip(name), read(name)) << name;
}

TEST_F(Adc8calTest, files_laid_out_otherwise_than_the_programs_write_them_come_back_as_they_were) {
  // Sixteen words on one line, each with a comma inside and with tabs and blanks around it, and
  // then two more words. Neither the odd spacing nor the text behind the sixteenth value may be
  // lost on the way through JSON.
  std::string pt100_one_line;
  for (int i = 0; i < 16; ++i) pt100_one_line += "\t0.035,5  ";
  pt100_one_line += "17th word\n";
  // Eight bytes more than the 192 of the record; the surplus has to come back as well.
  std::string voltdio_longer(200, '\x01');
  std::string therm1 = channel_lines_file({"1.0", " 50", "100", " 3000", "0.0172", "-1.7", "3"}, "1", "\n");
  therm1.pop_back();  // no end to the last line
  std::string long_spare(300, 'x');
  // The names are in other cases than the programs write, so finding the kind must not depend on
  // case. The "ß" stands in this source as two bytes, which code page 437 shows as two characters;
  // the round trip has to return those same two bytes. The text after the 56th line ends in a lone
  // CR.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"pt100.dat", pt100_one_line},
      {"VOLTDIO.DAT", voltdio_longer},
      {"Therm1.Dat", therm1},
      {"VOLTMTR.DAT", channel_lines_file({" 0", " 10", " 2048", " 4094", "x", "y", "Meßstelle 3"}, long_spare) +
                          "a 57th line\r"},
      {"MVMETER.DAT", std::string(336, '\0') + "tail"},
  };
  for (const auto& file : files) {
    write(file.name, file.bytes);
    EXPECT_EQ(round_trip(file.name), file.bytes) << file.name;
  }
}

TEST_F(Adc8calTest, show_gives_each_channel_its_line_points_type_and_values_as_the_program_shows_them) {
  write_files_through_the_programs();
  const Ran pt100 = adc8cal({"show", path("PT100.DAT")});
  EXPECT_EQ(pt100.status, 0);
  // 60 ohms at count 0 and 0.035 ohms per count, through the Pt100 polynomial.
  EXPECT_NE(pt100.out.find("\n0   0.035   60      -100.89  82.07    275.65\n"), std::string::npos) << pt100.out;
  // Channel 2 was saved with 0.0351 and 59.75, so at count 4095 the program sees 59.75 + 143.73 =
  // 203.48 ohms, which it shows as 276.10 degrees. The line feed at the start of the text looked
  // for pins the row to the beginning of a line.
  EXPECT_NE(pt100.out.find("\n2   0.0351  59.75   -101.51  81.95    276.10\n"), std::string::npos) << pt100.out;

  const Ran csv = adc8cal({"show", "--format", "csv", path("VOLTDIO.DAT"), path("THERM1.DAT"), path("voltmtr.dat"),
                           path("MVMETER.DAT")});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string at = path("");
  // The last three figures of a row are the values at counts 0, 2048 and 4095, rounded as the
  // program rounds them. For MVMETER.DAT, 4095 × 0.25 is 1023.75 and appears as 1023.8; for
  // VOLTDIO.DAT, 2048 × 0.0025 − 0.2375 is 4.8825 and appears as 4.88. The remark about the table
  // holds commas and so stands in quotes.
  for (const std::string& line : {
           // 0 V at count 95 and 10 V at 4095: 2095 would show 5.00.
           at + "VOLTDIO.DAT,VOLTDIO.DAT,0,0.0025,-0.2375,0 @ 95,10 @ 4095,,V,-0.24,4.88,10.00,\n",
           // 0 mV at 100 and 50 mV at 3000, type 3, the junction at 0 degrees:
           // 1822 degrees at count 4095 is more than a NiCr-Ni delivers.
           at + "THERM1.DAT,THERM1.DAT,1,0.01724138,-1.7241379,0 @ 100,50 @ 3000,3 NiCr-Ni,°C,-44,808,1822,"
                "\"at count 4095 1822 °C, beyond NiCr-Ni's table, -270 to 1372 °C\"\n",
           at + "THERM1.DAT,THERM1.DAT,2,0.0025,0,0 @ 0,10 @ 4000,3 NiCr-Ni,°C,0,128,253,\n",
           at + "voltmtr.dat,voltmtr.dat,4,0.0048875855,-10.009775,0 @ 2048,10 @ 4094,,V,-10.0,0.0,10.0,\n",
           at + "MVMETER.DAT,MVMETER.DAT,6,0.25,0,0 @ 0,1000 @ 4000,,mV,0.0,512.0,1023.8,\n",
       })
    EXPECT_NE(csv.out.find(line), std::string::npos) << line << "in\n" << csv.out;

  // The format is given with an equals sign here and as a separate argument in other tests; both
  // forms have to work.
  const Ran json = adc8cal({"show", "--format=json", path("THERM1.DAT")});
  EXPECT_EQ(json.status, 0);
  const auto shown = nlohmann::json::parse(json.out);
  EXPECT_EQ(shown[0]["channels"][1]["type"], "3 NiCr-Ni");
  // Index 2 is count 4095, the third of the counts shown. The value is a string because it holds
  // the characters of the display, not a number to calculate with.
  EXPECT_EQ(shown[0]["channels"][1]["at"][2]["shown"], "1822");
  // A channel with nothing to complain of still has the member, as an empty list, so a reader of
  // the JSON need not test for it.
  EXPECT_EQ(shown[0]["channels"][0]["marks"], nlohmann::json::array());
}

// Each program's live display of its starter file with every input at one
// count, where channel 0's value stands, its width and the row of each
// further channel.
struct LiveDisplay {
  const char* file_name;
  std::function<int(Pc&)> run;
  int column, first_row, width;
};

TEST_F(Adc8calTest, the_values_shown_at_0_2048_and_4095_counts_are_those_each_program_displays) {
  // The three numbers are the screen column of channel 0's value, its row and the width of the
  // field. They follow each program's screen layout and have to move with it.
  const LiveDisplay displays[] = {
      {"PT100.DAT", rtdtemp::run, 42, 10, 8},  {"VOLTDIO.DAT", voltdio::run, 45, 13, 6},
      {"THERM1.DAT", tcmeter::run, 43, 7, 4},  {"voltmtr.dat", voltmtr::run, 39, 9, 6},
      {"MVMETER.DAT", mvmeter::run, 35, 8, 7},
  };
  for (const LiveDisplay& display : displays) {
    const std::string starter = (fs::path(ADC8_EXAMPLES_DIR) / display.file_name).string();
    const auto shown = nlohmann::json::parse(adc8cal({"show", "--format", "json", starter}).out)[0]["channels"];
    for (std::size_t i = 0; i < shown_counts.size(); ++i) {
      SCOPED_TRACE(std::string(display.file_name) + " at count " + std::to_string(shown_counts[i]));
      // A new PC for each count, so that keys, screen and files of the previous run cannot reach
      // this one.
      testing::VirtualPc pc;
      pc.directory.write(display.file_name, example(display.file_name));
      for (int input = 0; input < 8; ++input) pc.signals.set(0, input, shown_counts[i]);
      // tcmeter's degrees without the reference junction: compensation off.
      if (std::string(display.file_name) == "THERM1.DAT")
        pc.keys.function_key(4).pause_ms(10).function_key(2).pause_ms(10).function_key(10).pause_ms(10);
      // Counts the channels really compared. The comparison sits in a callback, and if that did
      // not run, the test would otherwise pass without having looked at anything.
      int compared = 0;
      // F1 is pressed last, after any keys that switch compensation off, and the screen is read
      // three seconds later while the program is still running.
      pc.keys.function_key(1).pause_ms(3000).then([&] {
        for (int k = 0; k < channels; ++k, ++compared) {
          std::string value = pc.screen.text_at(display.column, display.first_row + k, display.width);
          // Strips the padding of the fixed-width field. A field of blanks becomes empty without a
          // special case: npos as the length erases everything, and npos + 1 in the next line is
          // 0.
          value.erase(0, value.find_first_not_of(' '));
          value.erase(value.find_last_not_of(' ') + 1);
          EXPECT_EQ(value, shown[static_cast<std::size_t>(k)]["at"][i]["shown"]) << "channel " << k << "\n"
                                                                                  << pc.screen.dump();
        }
      });
      EXPECT_FALSE(pc.run([&] { return display.run(pc.pc); }));
      EXPECT_EQ(compared, channels);
    }
  }
}

TEST_F(Adc8calTest, check_answers_as_a_monitoring_check_with_its_verdict_first_and_the_programs_own_refusals) {
  write_files_through_the_programs();
  write("blank/voltmtr.dat", channel_lines_file({" 0", " 0", " 0", " 0", " 0", " 0", ""}));
  write("sound/PT100.DAT", example("PT100.DAT"));
  // One byte short of the 192 that voltdio needs, the closest a file can come to being long
  // enough. The 335 bytes for MVMETER.DAT below do the same for its 336.
  write("short/VOLTDIO.DAT", std::string(191, '\0'));
  write("nan/VOLTDIO.DAT", std::string(188, '\0') + std::string("\0\0\xc0\x7f", 4));  // n[7] is NaN
  write("short/MVMETER.DAT", std::string(335, '\0'));
  write("short/THERM1.DAT", "1\r\n2\r\n");
  // The largest single is about 3.4e38, so 1e39 does not fit. The file also has far fewer than 16
  // values, but the message expected below is the one about the range.
  write("wide/PT100.DAT", " 1e39 0");
  write("other.dat", "x");
  // A picture under the name: rtdtemp finds too few numbers in it.
  write("png/PT100.DAT", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(190, '\xff'));
  // mvmeter opens its file for writing too: a read-only one it refuses.
  write("readonly/MVMETER.DAT", example("MVMETER.DAT"));
  // fs::permissions replaces the whole mode by default, so this takes the write permission from
  // everyone.
  fs::permissions(dir() / "readonly/MVMETER.DAT", fs::perms::owner_read | fs::perms::group_read);
  // voltdio reads its record of 192 bytes, whatever follows.
  write("huge/VOLTDIO.DAT", example("VOLTDIO.DAT"));
  // Stretches the file to 1 GiB, with zeros after the starter's bytes. Only the first 192 bytes
  // count, so the verdict must be the same as for the short file.
  fs::resize_file(dir() / "huge/VOLTDIO.DAT", std::uintmax_t{1} << 30);
  write("options/adc8log.options", "output = stdout\n");
  write("options/PT100.DAT", example("PT100.DAT"));
  // The worst file decides the status: 0 when the files are sound, 1 when one is marked, 2 when
  // one cannot be used. A marked file beside a sound one gives 1, and an unusable one beside a
  // sound one gives 2, with both counted in the first line. A file that is passed over is not
  // counted.
  const struct {
    std::vector<std::string> files;
    int status;
    std::string first_line, said;
  } cases[] = {
      {{"sound/PT100.DAT"}, 0, "OK: 1 file sound", "PT100.DAT: sound\n"},
      {{"huge/VOLTDIO.DAT"}, 0, "OK: 1 file sound", "VOLTDIO.DAT: sound\n"},
      {{"options/PT100.DAT", "options/adc8log.options"}, 0, "OK: 1 file sound", "passed over"},
      {{"VOLTDIO.DAT"}, 1, "WARNING: 1 of 1 file marked", "  channels 1-7: uncalibrated\n"},
      {{"sound/PT100.DAT", "blank/voltmtr.dat"}, 1, "WARNING: 1 of 2 files marked",
       "voltmtr.dat: marked\n  channels 0-7: uncalibrated\n"},
      {{"nan/VOLTDIO.DAT"}, 2, "CRITICAL: 1 of 1 file cannot be used", "holds a value that is not a finite number"},
      {{"short/VOLTDIO.DAT"}, 2, "CRITICAL: 1 of 1 file cannot be used", "fewer than the 192 of a calibration\n"},
      {{"short/MVMETER.DAT"}, 2, "CRITICAL", "335 bytes, fewer than the 336"},
      {{"short/THERM1.DAT"}, 2, "CRITICAL", "Error 62: ends after 2 lines; it needs 56"},
      {{"wide/PT100.DAT", "sound/PT100.DAT"}, 2, "CRITICAL: 1 of 2 files cannot be used", "beyond the range of a single"},
      {{"png/PT100.DAT"}, 2, "CRITICAL", "png/PT100.DAT: cannot be used\n  holds 4 values"},
      {{"readonly/MVMETER.DAT"}, 2, "CRITICAL", "may not be written, and mvmeter opens it for writing too"},
      {{"other.dat"}, 2, "CRITICAL", "other.dat: cannot be used\n  not a calibration file's name (see --help)\n"},
      {{"missing/PT100.DAT"}, 2, "CRITICAL", "no such file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check"};
    for (const std::string& f : c.files) args.push_back(path(f));
    const Ran ran = adc8cal(args);
    EXPECT_EQ(ran.status, c.status) << c.files[0];
    // rfind with position 0 tests whether the output begins with the text. The verdict has to come
    // first, because a monitoring system commonly shows just the first line.
    EXPECT_EQ(ran.out.rfind(c.first_line, 0), 0u) << c.files[0] << ":\n" << ran.out;
    EXPECT_NE(ran.out.find(c.said), std::string::npos) << c.files[0] << ":\n" << ran.out << ran.err;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u + 20) << line;  // paths aside
  }
  // A wrong command line is 3, not a broken calibration; "-h" after "--" is a file.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check"}, {"check", "--frobnicate", path("VOLTDIO.DAT")}}) {
    const Ran ran = adc8cal(args);
    EXPECT_EQ(ran.status, 3) << ran.err;
    // The verdict goes to standard output even when the command line is wrong, so the monitoring
    // system has a line to show.
    EXPECT_EQ(ran.out.rfind("UNKNOWN: ", 0), 0u) << ran.out;
  }
  // After "--" an argument is a file name even if it looks like an option. The answer is therefore
  // status 2 for a file that is no calibration, neither the help text nor the 3 of a wrong command
  // line.
  const Ran dash_h = adc8cal({"check", "--", "-h"});
  EXPECT_EQ(dash_h.status, 2);
  EXPECT_NE(dash_h.out.find("\n-h: cannot be used\n  not a calibration file's name"), std::string::npos)
      << dash_h.out;
  EXPECT_EQ(adc8cal({"diff", "--bogus"}).status, 2);  // the other commands keep 2
}

TEST_F(Adc8calTest, suspicious_channels_are_marked_and_the_file_stays_usable) {
  std::string pt100_far;  // 60 ohms less 4000: far below any Pt100 at count 0
  for (int k = 0; k < 8; ++k) pt100_far += " 3.500000E-02 \r\n" + std::string(k == 3 ? " -4.0E+03" : " 6.0E+01") + " \r\n";
  std::string mvmeter_falling = example("MVMETER.DAT");
  const auto gain_125 = mvmeter::encode_six_byte_real(-125);
  // A record of MVMETER.DAT is 8 channels of 7 six-byte reals, 336 bytes in all. Channel 3's gain
  // is the fifth real of its channel, number 3 × 7 + 4 = 25 counted from 0, and so begins at byte
  // 150.
  std::copy(gain_125->begin(), gain_125->end(), mvmeter_falling.begin() + (3 * 7 + 4) * 6);
  // Each case puts one oddity into channel 3, except the one with a sound channel 3, where the
  // seven zero channels are to be reported as a group. In the files built from lines those other
  // channels are zero throughout, so a mark looked for has to name channel 3 itself.
  const struct {
    const char* name;
    std::string bytes;
    std::string mark;
  } cases[] = {
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 100", " 1", " 0", "3"}), "both points at the same count"},
      {"THERM1.DAT", channel_lines_file({" 5", " 5", " 100", " 3000", " 1", " 0", "3"}), "both points at the same value"},
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 0", " 2", "3"}), "zero gain"},
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 1", " 0", "9"}),
       "type code \"9\" names no thermocouple type"},
      // A code that reads as type 0 shows 0 degrees at every count.
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 1", " 0", "0"}),
       "type code \"0\" names no thermocouple type"},
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 1", " 0", "0.4"}),
       "type code \"0.4\" names no thermocouple type"},
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 1", " 0", ""}), "no thermocouple type"},
      // 10 mV per count: the masked display shows "%15231.5…", the table ends at 1372.
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 10", " 0", "3"}), "at count 4095 %4334658781184 °C, beyond"},
      {"THERM1.DAT", channel_lines_file({" 0", " 50", " 100", " 3000", " 0.0025", " 0", "3"}) , "channels 0-2, 4-7: uncalibrated"},
      {"voltmtr.dat", channel_lines_file({" 0", " 10", " 100", " 5000", " 1", " 0", ""}),
       "a point's count the card's 0-4095 cannot give"},
      {"voltmtr.dat", channel_lines_file({" 0", " 10", " 100", " 200.5", " 1", " 0", ""}),
       "a point's count the card's 0-4095 cannot give"},
      {"voltmtr.dat", channel_lines_file({" 0", " 10", " 100", " 3000", " x1", " 0", ""}),
       "gain \" x1\" is no number, read as 0"},
      {"PT100.DAT", pt100_far, "at count 0 -69301.30 °C, beyond Pt100's table, -200 to 850 °C"},
      {"MVMETER.DAT", mvmeter_falling, "falling line"},
  };
  for (const auto& c : cases) {
    write(c.name, c.bytes);
    const Ran ran = adc8cal({"check", path(c.name)});
    EXPECT_EQ(ran.status, 1) << c.mark << ran.out;
    // A group of channels stands on a line of its own that begins with "channels"; any other mark
    // follows the number of its channel.
    const std::string channel = c.mark.rfind("channels", 0) == 0 ? "  " : "  channel 3: ";
    EXPECT_NE(ran.out.find(channel + c.mark), std::string::npos) << c.mark << ":\n" << ran.out;
    // A mark is a warning and not a refusal: check ends with 1, but show still prints the file and
    // ends with 0.
    EXPECT_EQ(adc8cal({"show", path(c.name)}).status, 0) << c.mark;
  }
}

TEST_F(Adc8calTest, diff_prints_each_changed_number_in_shows_words_old_to_new) {
  write_files_through_the_programs();
  write("old/voltmtr.dat", example("voltmtr.dat"));
  // As with the usual diff, status 0 and no output mean that the files are the same, 1 that they
  // differ and 2 that they could not be compared.
  Ran same = adc8cal({"diff", path("voltmtr.dat"), path("voltmtr.dat")});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  Ran changed = adc8cal({"diff", path("old/voltmtr.dat"), path("voltmtr.dat")});
  EXPECT_EQ(changed.status, 1);
  // The whole output is compared, so it also proves what is left out: the seven channels that did
  // not change, and the points' values, which stay 0 and 10. The old display at count 4095 is 4095
  // × 0.0025 = 10.2375, shown as 10.2.
  EXPECT_EQ(changed.out,
            "channel 4: at 0 0.0 → -10.0, at 4095 10.2 → 10.0 V\n"
            "  point 1 count 0 → 2048\n  point 2 count 4000 → 4094\n"
            "  gain 0.0025 → 0.0048875855\n  offset 0 → -10.009775\n");

  // A count that changes nothing shown, and a text that changes no value.
  voltdio::Data date = voltdio::decode_record(example("VOLTDIO.DAT"));
  date.x1[2] = 5;
  write("x1/VOLTDIO.DAT", voltdio::encode_record(date));
  // Puts the starter in place of the file the program wrote, so that the two files differ in the
  // one count changed above and in nothing else.
  write("VOLTDIO.DAT", example("VOLTDIO.DAT"));
  std::string pt100 = example("PT100.DAT");
  // 12 is the length of the number replaced. The search stops at the first match, which is channel
  // 0's gain; 3.5E-2 is the same number written shorter.
  pt100.replace(pt100.find("3.500000E-02"), 12, "3.5E-2");
  write("text/PT100.DAT", pt100);
  write("PT100.DAT", example("PT100.DAT"));
  // In both cases the displayed values are alike before and after, and the channel must be listed
  // all the same, with status 1.
  const struct {
    std::string old_file, new_file, said;
  } cases[] = {
      {"VOLTDIO.DAT", "x1/VOLTDIO.DAT", "channel 2: at 0 0.00 → 0.00, at 4095 10.24 → 10.24 V\n  point 1 count 0 → 5\n"},
      {"PT100.DAT", "text/PT100.DAT",
       "channel 0: at 0 -100.89 → -100.89, at 4095 275.65 → 275.65 °C\n"
       "  gain 0.035, text only: \"3.500000E-02\" → \"3.5E-2\"\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = adc8cal({"diff", path(c.old_file), path(c.new_file)});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, c.said);
  }

  std::string lf = example("voltmtr.dat");
  // Takes the CR out of one CR LF per turn and ends when none is found. What remains differs from
  // the starter in its line ends alone.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  write("lf/voltmtr.dat", lf);
  Ran layout = adc8cal({"diff", path("old/voltmtr.dat"), path("lf/voltmtr.dat")});
  EXPECT_EQ(layout.status, 1);
  EXPECT_NE(layout.out.find("every channel is the same"), std::string::npos);

  // Files of two kinds have no channels that could be set side by side, so this is an error like
  // the missing file below, not a difference.
  EXPECT_EQ(adc8cal({"diff", path("voltmtr.dat"), path("THERM1.DAT")}).status, 2);
  EXPECT_EQ(adc8cal({"diff", path("voltmtr.dat"), path("nothing/voltmtr.dat")}).status, 2);
}

TEST_F(Adc8calTest, diff_of_one_file_compares_its_backup_with_it_also_through_a_link) {
  write("site/PT100.DAT", example("PT100.DAT"));
  std::string edited = example("PT100.DAT");
  edited.replace(edited.find("6.000000E+01"), 12, "6.100000E+01");
  fs::create_directories(dir() / "work");
  // A relative link is resolved from the folder it lies in, so this one leads from work to site.
  fs::create_symlink("../site/PT100.DAT", dir() / "work" / "PT100.DAT");
  const Ran none = adc8cal({"diff", path("work/PT100.DAT")});
  EXPECT_EQ(none.status, 2);
  // The backup is looked for beside the file the link leads to, not beside the link. That is where
  // import puts it, so the message has to name the site folder.
  EXPECT_NE(none.err.find("site/PT100.DAT~: no such file"), std::string::npos) << none.err;
  // The edited bytes are first saved under the name PT100.DAT in a folder of their own, because
  // export takes the kind from the name. The file under test is not touched until the import.
  write("edited.json", [&] {
    write("scratch/PT100.DAT", edited);
    return adc8cal({"export", path("scratch/PT100.DAT")}).out;
  }());
  ASSERT_EQ(adc8cal({"import", path("edited.json"), path("work/PT100.DAT")}).status, 0);
  ASSERT_TRUE(fs::exists(dir() / "site" / "PT100.DAT~"));
  for (const std::string file : {"work/PT100.DAT", "site/PT100.DAT"}) {
    const Ran ran = adc8cal({"diff", path(file)});
    EXPECT_EQ(ran.status, 1) << file << ran.err;
    EXPECT_EQ(ran.out, "channel 0: at 0 -100.89 → -98.40, at 4095 275.65 → 278.44 °C\n  offset 60 → 61\n") << file;
  }
}

TEST_F(Adc8calTest, import_takes_a_number_edited_by_hand_as_value_or_as_text) {
  write_files_through_the_programs();
  // When value and text disagree, the file being replaced tells which one was edited. In the
  // second case the value 0.0351 is still the file's own, so the new text stands; in the third the
  // bytes are the file's own, so the new value is encoded afresh. Numbers written anew take the
  // form of the program's own saver, such as "-.125" without a zero and " 1.5" with a blank in
  // front.
  const struct {
    const char* what;
    const char* name;
    std::string json;
    int channel;
    const char* field;
    std::string written;  // its text or bytes after the import
  } cases[] = {
      // Typed as people write it: the same single as the text.
      {"a value typed short", "PT100.DAT", edited("PT100.DAT", [](auto& j) { j["channels"][2]["s"]["value"] = 0.0351; }),
       2, "s", "3.510000E-02"},
      {"a text changed, its old value left", "PT100.DAT",
       edited("PT100.DAT", [](auto& j) { j["channels"][2]["s"]["text"] = "3.6E-02"; }), 2, "s", "3.6E-02"},
      {"a value changed, its old bytes left", "MVMETER.DAT",
       edited("MVMETER.DAT", [](auto& j) { j["channels"][6]["gain"]["value"] = 0.5; }), 6, "gain",
       "80 00 00 00 00 00"},
      {"a value changed, its old text left", "voltmtr.dat",
       edited("voltmtr.dat", [](auto& j) { j["channels"][0]["offset"]["value"] = -0.125; }), 0, "offset", "-.125"},
      {"a value given alone", "THERM1.DAT",
       edited("THERM1.DAT", [](auto& j) { j["channels"][0]["offset"] = {{"value", 1.5}}; }), 0, "offset", " 1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran ran = adc8cal({"import", "-", path(c.name)}, c.json);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Exports the file again instead of trusting the message of the import, so the comparison is
    // with what really stands in the file.
    const auto back = nlohmann::json::parse(adc8cal({"export", path(c.name)}).out)["channels"][c.channel][c.field];
    EXPECT_EQ(back.contains("text") ? back["text"] : back["bytes"], c.written);
    // A text that the program reads as another number gets a mark with these words, so their
    // absence shows that text and value agree after the import.
    EXPECT_EQ(adc8cal({"check", path(c.name)}).out.find(" reads as "), std::string::npos);
  }
}

TEST_F(Adc8calTest, import_refuses_a_text_that_would_not_give_back_its_values_and_keeps_the_file) {
  write_files_through_the_programs();
  // In the first case the file holds 0.035, the JSON text 0.036 and its value 0.04. Neither of the
  // two is the file's own, so there is no telling which was meant, and the import is refused with
  // both named.
  const struct {
    const char* what;
    const char* name;
    std::string text;
    std::string said;
  } cases[] = {
      {"text and value both changed and disagreeing", "PT100.DAT", edited("PT100.DAT", [](auto& j) {
         j["channels"][0]["s"] = {{"value", 0.04}, {"text", "3.6E-02"}};
       }),
       "channel 0 s: its text \"3.6E-02\" read as 0.036 in rtdtemp, its value is 0.04"},
      {"a text the program reads otherwise", "voltmtr.dat",
       edited("voltmtr.dat", [](auto& j) { j["channels"][1]["gain"]["text"] = "2,5E-3"; }),
       "channel 1 gain: its text \"2,5E-3\" reads as 2 in voltmtr, not 0.0025"},
      {"bytes of the wrong size", "MVMETER.DAT",
       edited("MVMETER.DAT", [](auto& j) { j["channels"][0]["spare"]["bytes"] = "00"; }), "spare: 1 bytes, not 6"},
      {"another kind", "MVMETER.DAT", edited("MVMETER.DAT", [](auto& j) { j["kind"] = "VOLTDIO.DAT"; }),
       "describes VOLTDIO.DAT, not MVMETER.DAT"},
      {"a misspelt member", "MVMETER.DAT",
       edited("MVMETER.DAT", [](auto& j) { j["channels"][2]["gian"] = j["channels"][2]["gain"]; }),
       "unknown member \"gian\""},
      {"a channel missing", "MVMETER.DAT", edited("MVMETER.DAT", [](auto& j) { j["channels"].erase(7); }),
       "must list the 8 channels"},
      {"not JSON", "MVMETER.DAT", "{", "not JSON"},
      // A text file's text with a line end in it would make another file.
      {"a line end in a text", "voltmtr.dat",
       edited("voltmtr.dat", [](auto& j) { j["channels"][0]["spare"]["text"] = "one\r\ntwo"; }), "line end"},
  };
  for (const auto& c : cases) {
    // Read anew for each case because several share one file; a refusal has to leave the bytes
    // exactly as they were.
    const std::string before = read(c.name);
    const Ran ran = adc8cal({"import", "-", path(c.name)}, c.text);
    EXPECT_EQ(ran.status, 1) << c.what;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << c.what << ": " << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_EQ(read(c.name), before) << c.what;
  }
}

TEST_F(Adc8calTest, import_replaces_the_file_keeping_the_old_one_as_its_backup_and_restore_puts_that_back) {
  write_files_through_the_programs();
  ::chmod(path("voltmtr.dat").c_str(), 0640);
  const std::string calibrated = read("voltmtr.dat");
  // The JSON comes from the untouched starter in the examples folder, so the import below takes
  // the calibrated file back to the starter's bytes.
  write("starter.json", adc8cal({"export", (fs::path(ADC8_EXAMPLES_DIR) / "voltmtr.dat").string()}).out);
  ASSERT_EQ(adc8cal({"import", path("starter.json"), path("VOLTMTR.DAT")}).status, 0);
  EXPECT_EQ(read("voltmtr.dat"), example("voltmtr.dat"));  // found in any case, kept under its name
  EXPECT_EQ(read("voltmtr.dat~"), calibrated);
  // The word struct is needed because stat is also the name of a function.
  struct stat status {};
  ::stat(path("voltmtr.dat").c_str(), &status);
  // The replaced file keeps the 0640 set above; a file newly created with default rights would
  // usually fail here.
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Restore exchanges the file and its backup, so neither version is lost and the same command can
  // be given again to go back.
  EXPECT_EQ(adc8cal({"restore", path("voltmtr.dat")}).status, 0);
  EXPECT_EQ(read("voltmtr.dat"), calibrated);
  EXPECT_EQ(read("voltmtr.dat~"), example("voltmtr.dat"));  // a second restore undoes the first

  // A backup its program would not load is not put back, nor a missing one.
  write("THERM1.DAT~", "short\r\n");
  const std::string therm1 = read("THERM1.DAT");
  Ran refused = adc8cal({"restore", path("THERM1.DAT")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error 62"), std::string::npos) << refused.err;
  EXPECT_EQ(read("THERM1.DAT"), therm1);
  write("fresh/PT100.DAT", example("PT100.DAT"));
  Ran none = adc8cal({"restore", path("fresh/PT100.DAT")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "adc8cal: " + path("fresh/PT100.DAT~") + ": no such file\n");
}

// The characters of a UTF-8 line, as a terminal's columns.
std::size_t columns_of(const std::string& line) {
  // The bytes left out are UTF-8 continuation bytes, 10xxxxxx. "°C" is three bytes but counts as
  // 2.
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Adc8calTest, show_gives_the_value_the_program_reads_and_marks_a_text_that_says_otherwise) {
  std::string pt100 = example("PT100.DAT");
  // Once this is replaced, the same search finds channel 1's gain in the next step. The texts may
  // change in length because the values are found as words, not at fixed places.
  pt100.replace(pt100.find("3.500000E-02"), 12, "3,5E-02");  // channel 0's gain
  // Channel 1's gain, 33 characters: rtdtemp keeps 29 of them.
  pt100.replace(pt100.find("3.500000E-02"), 12, "3.5" + std::string(26, '0') + "E+01");
  // Channel 2's offset behind a NUL.
  const std::size_t offset_2 = pt100.find("6.000000E+01", pt100.find("6.000000E+01", pt100.find("6.000000E+01") + 1) + 1);
  // The length 1 is needed: built from the literal alone, the string would end at the NUL and be
  // empty. The program finds no number before the NUL and reads 0.
  pt100.replace(offset_2, 12, std::string("\0", 1) + "6.0E+01");
  // The comma ends the number, so the gain is 2 and not 0.0025. The display then gives 2 × 2048 =
  // 4096 and 2 × 4095 = 8190, and the row expected below has to show these values, not the ones a
  // person would take from the text.
  std::string voltmtr = channel_lines_file({" 0", " 10", " 0", " 4000", "2,5E-3", " 0", ""});
  std::string therm1 = channel_lines_file({" 0", " 10", " 0", " 4000", " .0025", " 0", "\x1b[2J3"});
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> said;
  } cases[] = {
      {"PT100.DAT", pt100,
       {"\n0   3      60      -100.89  296823.77  2159725.54\n",
        "  channel 0: gain \"3,5E-02\" reads as 3 in rtdtemp, not 0.035\n",
        "  channel 1: gain \"3.5000000000000…\" reads as 3.5 in rtdtemp, not 35\n",
        "  channel 2: offset \"\\x006.0E+01\" is no number, read as 0\n"}},
      {"voltmtr.dat", voltmtr,
       {"\n3   2     0       0 @ 0    10 @ 4000  0.0   4096     8190\n",
        "  channel 3: gain \"2,5E-3\" reads as 2 in voltmtr, not 0.0025\n"}},
      // A control character in a text is shown as its escape, never raw.
      {"THERM1.DAT", therm1, {"\\x1b[2J3", "type code \"\\x1b[2J3\" names no thermocouple type"}},
  };
  for (const auto& c : cases) {
    write(c.name, c.bytes);
    for (const char* command : {"show", "check"}) {
      const Ran ran = adc8cal({command, path(c.name)});
      // Line feeds aside, no control character may reach the output. Where char is signed, the
      // bytes of UTF-8 characters are negative; `b >= 0` keeps them from being counted as control
      // characters.
      EXPECT_EQ(std::count_if(ran.out.begin(), ran.out.end(), [](char b) { return b >= 0 && b < 0x20 && b != '\n'; }), 0)
          << ran.out;
      if (std::string(command) == "check") continue;
      EXPECT_EQ(ran.status, 0) << ran.err;
      for (const std::string& said : c.said) EXPECT_NE(ran.out.find(said), std::string::npos) << said << "in\n" << ran.out;
    }
  }
}

TEST_F(Adc8calTest, everything_fits_80_columns_and_csv_or_json_carry_the_rest) {
  // Values and texts that no narrow column holds.
  write("wide/THERM1.DAT", channel_lines_file({" -1.234567E+030", " 3.402823E+38", " 4095", " 0", " -1.234567E+030",
                                               " 3.402823E+38", std::string(200, '7')},
                                              "1"));
  write("wide/voltmtr.dat", channel_lines_file({" 0", " 10", " 0", " 4000", " .0025", " 0", std::string(250, 'x')}));
  for (const auto& entry : fs::directory_iterator(ADC8_EXAMPLES_DIR))
    write("examples/" + entry.path().filename().string(), example(entry.path().filename().string()));
  std::vector<std::string> outputs = {adc8cal({"--help"}).out,
                                      adc8cal({"show", path("wide/THERM1.DAT"), path("wide/voltmtr.dat")}).out,
                                      adc8cal({"check", path("wide/THERM1.DAT")}).out,
                                      adc8cal({"show", "nothing.txt"}).err};
  // The older file needs the same name to be of the same kind, so it goes into a folder below.
  write("wide/old/THERM1.DAT", example("THERM1.DAT"));
  outputs.push_back(adc8cal({"diff", path("wide/old/THERM1.DAT"), path("wide/THERM1.DAT")}).out);
  const std::string cut = path("");  // the temporary folder's name is not the program's
  for (const std::string& out : outputs) {
    for (std::string line : lines_of(out)) {
      // Takes the temporary folder out before measuring, since its length depends on the machine
      // and not on the tool.
      if (line.find(cut) != std::string::npos) line.replace(line.find(cut), cut.size(), "");
      EXPECT_LE(columns_of(line), 80u) << line;
    }
  }
  const auto json = nlohmann::json::parse(adc8cal({"show", "--format", "json", path("wide/THERM1.DAT")}).out);
  // The tables cut the long type code to fit, but JSON and CSV must hold its 200 characters in
  // full.
  EXPECT_EQ(json[0]["channels"][3]["type_code"], std::string(200, '7'));
  EXPECT_NE(adc8cal({"show", "--format", "csv", path("wide/THERM1.DAT")}).out.find(std::string(200, '7')),
            std::string::npos);

  // A folder of starter files holds the recorder's options and web
  // configuration too: each passed over in one line.
  const std::set<std::string> calibration_files = {"PT100.DAT", "VOLTDIO.DAT", "THERM1.DAT", "voltmtr.dat",
                                                   "MVMETER.DAT"};
  std::vector<std::string> starters = {"show"};
  std::string passed_over;
  // A directory iterator gives the files in no fixed order. The expected messages are therefore
  // collected in the same loop as the arguments, and the two match whatever the order is.
  for (const auto& entry : fs::directory_iterator(dir() / "examples")) {
    starters.push_back(entry.path().string());
    if (!calibration_files.contains(entry.path().filename().string()))
      passed_over += "adc8cal: " + entry.path().string() + ": passed over, not the name of a calibration file\n";
  }
  // Makes sure that there was something to pass over; with no such file the comparison below would
  // prove nothing.
  ASSERT_NE(passed_over, "");
  const Ran shown = adc8cal(starters);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, passed_over);
}

TEST_F(Adc8calTest, bad_input_is_one_short_line_naming_the_file_and_nothing_unreadable_is_written) {
  write_files_through_the_programs();
  const std::string pt100 = read("PT100.DAT");
  const std::string json = adc8cal({"export", path("PT100.DAT")}).out;
  auto with_after = nlohmann::ordered_json::parse(json);
  // 2 MiB of blanks after the record stay well under the 16 MiB allowed for the JSON, so the text
  // is read and understood. It is the file it would make that is too long to be read back, and
  // that has to be found before anything is replaced.
  with_after["layout"] = {{"separators", nlohmann::json::array()}, {"after", std::string(2 << 20, ' ')}};
  for (int i = 0; i < 16; ++i) with_after["layout"]["separators"].push_back(i == 0 ? " " : " \r\n ");
  write("after.json", with_after.dump());
  write("huge.json", std::string(17 << 20, ' '));
  // Short enough to be read, but its kind is 10 million characters long. The message quotes the
  // kind and must cut it.
  write("long-kind.json", "{\"kind\": \"" + std::string(10 << 20, 'k') + "\"}");
  // Broken JSON with a raw CR LF inside a string; the error must not carry that line end into its
  // one line.
  write("crlf.json", "{\"kind\": \"PT100.DAT\r\nx\"");
  // The first mkfifo fails while the folder is missing; the folder is then made and the call
  // repeated. Opening a FIFO that has no writer would normally wait for one, so the tool has to
  // look at the kind of file before it reads, or this test would hang.
  ASSERT_EQ(::mkfifo(path("fifo/PT100.DAT").c_str(), 0600) == 0 || (fs::create_directories(dir() / "fifo"),
                                                                     ::mkfifo(path("fifo/PT100.DAT").c_str(), 0600) == 0),
            true);
  const struct {
    std::vector<std::string> args;
    std::string input, said;
  } cases[] = {
      {{"import", path("after.json"), path("PT100.DAT")}, "", "more than adc8cal reads back"},
      {{"import", "-", path("PT100.DAT")}, std::string((16 << 20) + 1, '\0'), "standard input: longer than 16 MiB"},
      {{"import", path("huge.json"), path("PT100.DAT")}, "", "huge.json: longer than 16 MiB"},
      {{"import", path("long-kind.json"), path("PT100.DAT")}, "", "long-kind.json: it describes kkkk"},
      {{"import", path("crlf.json"), path("PT100.DAT")}, "", "crlf.json: not JSON"},
      {{"import", path("fifo/PT100.DAT"), path("PT100.DAT")}, "", "fifo/PT100.DAT: a FIFO, not a file"},
      {{"show", path("fifo/PT100.DAT")}, "", "fifo/PT100.DAT: a FIFO, not a file"},
      {{"show", path("nothing/PT100.DAT")}, "", "nothing/PT100.DAT: no such file"},
  };
  for (const auto& c : cases) {
    const Ran ran = adc8cal(c.args, c.input);
    EXPECT_EQ(ran.status, 1) << c.said;
    // Only the beginning is printed on failure, since a message that was not cut could be
    // megabytes long.
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << c.said << ": " << ran.err.substr(0, 300);
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err.substr(0, 300);
    // 200 characters and the line feed, which is counted here as well.
    EXPECT_LE(columns_of(ran.err), 201u) << c.said;
    EXPECT_EQ(read("PT100.DAT"), pt100) << c.said;
  }

  // A folder that is not UTF-8 still gives JSON, for a file and for an error.
  const std::string odd = "odd\xff\xfe";
  // The bytes FF and FE occur nowhere in UTF-8, and nlohmann's dump throws by default on a string
  // that is not UTF-8. The path must be escaped before it goes into the JSON, for the file that is
  // read and for the one that is missing.
  write(odd + "/PT100.DAT", pt100);
  for (const std::string& file : {odd + "/PT100.DAT", odd + "/missing/PT100.DAT"}) {
    const Ran ran = adc8cal({"show", "--format", "json", path(file)});
    const auto shown = nlohmann::json::parse(ran.out);
    EXPECT_NE(shown[0]["file"].get<std::string>().find("odd\\xff\\xfe/"), std::string::npos);
  }
}

TEST_F(Adc8calTest, a_wrong_command_line_is_one_error_line_and_status_2) {
  // Covers no command, an unknown one, missing files, too many files, an unknown format and
  // unknown options. None of the files named needs to exist, because the command line is refused
  // first.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"show"}, {"show", "--format", "xml", "PT100.DAT"}, {"show", "--colour", "PT100.DAT"},
           {"diff", "a", "b", "PT100.DAT"}, {"export"}, {"import", "x.json"}, {"restore", "-x", "PT100.DAT"}}) {
    const Ran ran = adc8cal(args);
    EXPECT_EQ(ran.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(ran.err.rfind("adc8cal: ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find("\nTry 'adc8cal --help'.\n"), std::string::npos) << ran.err;
  }
  EXPECT_EQ(adc8cal({"--help"}).status, 0);
  // Help asked for after a command gives the general usage text, and the missing files of check
  // are no error then.
  EXPECT_NE(adc8cal({"check", "--help"}).out.find("Usage: adc8cal COMMAND"), std::string::npos);
  EXPECT_EQ(adc8cal({"--version"}).out, std::string("adc8cal (adc8) ") + ADC8_VERSION + "\n");
}

}  // namespace
}  // namespace adc8::adc8cal
