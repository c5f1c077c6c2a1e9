// adc8cal on real files in a temporary folder: the starter files, files the
// programs write through their own savers, and files laid out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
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

// One run of the tool as a caller sees it. The two streams stay apart, so a test can hold an error
// to its exact lines without the output mixed in.
struct Ran {
  int status;
  std::string out, err;
};

// Runs the tool inside the test process through run(), with string streams for its three standard
// streams. `input` is what a command given "-" as its file reads.
Ran adc8cal(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run(args, in, out, err);
  return {status, out.str(), err.str()};
}

// The bytes are read in binary mode, so that line ends come through unchanged on every platform. A
// file that cannot be opened gives an empty string, not an error.
std::string example(const std::string& name) {
  std::ifstream in(fs::path(ADC8_EXAMPLES_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a text file, each with CR LF.
std::string crlf_lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string bytes;
  // The end goes after the last line too; a file without one has to have it taken off afterwards.
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// 56 lines: channel 3 as given, every other channel all "0" but its last
// line, `last`.
std::string channel_lines_file(const std::array<std::string, 7>& channel_3, const std::string& last = "",
                               const char* end = "\r\n") {
  std::vector<std::string> lines;
  // Seven lines to a channel, one channel after the other, 8 x 7 = 56 in all. Channel 3 therefore
  // fills the 22nd to the 28th line, after the 21 lines of channels 0 to 2.
  for (int k = 0; k < 8; ++k)
    for (int t = 0; t < 7; ++t) lines.push_back(k == 3 ? channel_3[t] : t < 6 ? " 0" : last);
  return crlf_lines(lines, end);
}

// Each test gets its own virtual PC and with it its own folder. The programs work on that folder
// through bench.pc and the tool by real paths, so what one writes the other reads.
class Adc8calTest : public ::testing::Test {
 protected:
  testing::VirtualPc bench;
  const fs::path& dir() const { return bench.directory.path(); }
  std::string path(const std::string& name) const { return (dir() / name).string(); }
  void write(const std::string& name, std::string_view bytes) const {
    // Names may carry a folder, as "short/VOLTDIO.DAT" does. The tool tells the kind from the file
    // name, so broken variants of one kind need folders of their own to stand side by side.
    fs::create_directories((dir() / name).parent_path());
    bench.directory.write(name, bytes);
  }
  std::string read(const std::string& name) const { return bench.directory.read(name); }

  // import(export(FILE)) into a fresh FILE beside it.
  std::string round_trip(const std::string& name) {
    // The checks here are EXPECT because the ASSERT macros return without a value, which a
    // function returning a string cannot do. After a failed export the import still runs and fails
    // in its turn.
    const Ran exported = adc8cal({"export", path(name)});
    EXPECT_EQ(exported.status, 0) << exported.err;
    fs::create_directories(dir() / "again");
    // A copy left by an earlier round trip of the same name must go: otherwise an import that
    // wrote nothing could pass on the old bytes.
    fs::remove(dir() / "again" / name);
    const Ran imported = adc8cal({"import", "-", path("again/" + name)}, exported.out);
    EXPECT_EQ(imported.status, 0) << imported.err;
    return read("again/" + name);
  }

  // Files as the programs write them, each with a calibrated channel.
  void write_files_through_the_programs() {
    // VOLTDIO.DAT is not laid down here: its block below fills the record itself and writes the
    // file without reading one first. The other four programs load their starter file and change
    // one channel of it.
    for (const char* name : {"PT100.DAT", "THERM1.DAT", "voltmtr.dat", "MVMETER.DAT"}) write(name, example(name));
    {
      rtdtemp::Rtdtemp program(bench.pc);
      // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
      // on with whatever files were written by then.
      ASSERT_EQ(program.read_datefile(), 0);
      program.date.s[2] = 0.0351f;
      program.date.n[2] = 59.75f;
      ASSERT_EQ(program.write_datefile(), 0);
    }
    {
      voltdio::Voltdio program(bench.pc);
      for (int k = 0; k < 8; ++k) program.date.x2[k] = 4095, program.date.y2[k] = 10;
      // Channel 0 is the one calibrated: 10 V over 4095 - 95 = 4000 counts is 0.0025 V per count,
      // and -95 x 0.0025 = -0.2375 V is the offset. The check test counts on channel 1 staying
      // uncalibrated.
      program.date.y1[0] = 0, program.date.x1[0] = 95, program.date.s[0] = 0.0025f, program.date.n[0] = -0.2375f;
      ASSERT_EQ(program.write_datefile(), 0);
    }
    {
      tcmeter::Tcmeter program(bench.pc);
      program.load_calibration();
      program.zero_mv[1] = 0, program.full_mv[1] = 50, program.zero_count[1] = 100, program.full_count[1] = 3000;
      program.type_code[1] = "3";
      // Gain and offset come from the points just set, so this must run before the save. 50 mV
      // over 3000 - 100 = 2900 counts gives about 0.017241 mV per count, and -100 times that is
      // the offset, about -1.7241 mV.
      ASSERT_EQ(program.compute_calibration(1), LineOutcome::computed);
      program.save_calibration();
    }
    {
      voltmtr::Voltmtr program(bench.pc);
      program.load_calibration();
      program.zero_volts[4] = 0, program.full_volts[4] = 10, program.zero_count[4] = 2048;
      program.full_count[4] = 4094;
      // 10 V over 4094 - 2048 = 2046 counts gives about 0.0048876 V per count and an offset of
      // about -10.0098 V. The show and diff tests look for the values that follow from these.
      program.compute_calibration();
      program.save_calibration();
    }
    {
      mvmeter::Mvmeter program(bench.pc);
      bench.keys.press(' ');
      ASSERT_TRUE(program.load_calibration());
      program.zero_mv[6] = 0, program.full_mv[6] = 1000, program.zero_count[6] = 0, program.full_count[6] = 4000;
      // Gain and offset are set by hand here, to agree with the points: 1000 mV over 4000 counts
      // is 0.25, which a binary number holds exactly, so the import test can name it as it stands.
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
    // The round trip works on a copy in the test's folder, so the starter files themselves are not
    // touched.
    write(name, example(name));
    EXPECT_EQ(round_trip(name), example(name)) << name;
    EXPECT_EQ(adc8cal({"show", path(name)}).status, 0) << name;
    ++starters;
  }
  // Without this count a wrong or empty examples folder would let the test pass with nothing
  // compared.
  EXPECT_EQ(starters, 5);
  // These files take the place of the starter copies of the same names, so the loop over the
  // starters has to be done first.
  write_files_through_the_programs();
  for (const char* name : {"PT100.DAT", "VOLTDIO.DAT", "THERM1.DAT", "voltmtr.dat", "MVMETER.DAT"})
    EXPECT_EQ(round_trip(name), read(name)) << name;
}

TEST_F(Adc8calTest, files_laid_out_otherwise_than_the_programs_write_them_come_back_as_they_were) {
  std::string pt100_one_line;
  // Sixteen words, two for each of the 8 channels, all on one line between tabs and blanks and
  // each with a comma inside; a word more than needed and a bare LF follow.
  for (int i = 0; i < 16; ++i) pt100_one_line += "\t0.035,5  ";
  pt100_one_line += "17th word\n";
  // Eight bytes more than the 192 a calibration takes; the export has to carry the surplus along.
  std::string voltdio_longer(200, '\x01');
  std::string therm1 = channel_lines_file({"1.0", " 50", "100", " 3000", "0.0172", "-1.7", "3"}, "1", "\n");
  therm1.pop_back();  // no end to the last line
  // Put on the last line of the seven channels other than 3, far longer than a usual entry. The
  // same file has words where channel 3's gain and offset stand, a letter outside ASCII and a
  // surplus line ending in a lone CR.
  std::string long_spare(300, 'x');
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
  EXPECT_NE(pt100.out.find("0        3.500000E-02  6.000000E+01  -100.89  82.07    275.65\n"), std::string::npos)
      << pt100.out;
  EXPECT_NE(pt100.out.find("2        3.510000E-02  5.975000E+01"), std::string::npos) << pt100.out;

  const Ran csv = adc8cal({"show", "--format", "csv", path("VOLTDIO.DAT"), path("THERM1.DAT"), path("voltmtr.dat"),
                           path("MVMETER.DAT")});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // Joining an empty name leaves the folder with its closing slash, the beginning of every path in
  // the rows below.
  const std::string at = path("");
  // The three values near the end of a row are those at counts 0, 2048 and 4095. For VOLTDIO.DAT:
  // -0.2375 shows as -0.24, 2048 x 0.0025 - 0.2375 = 4.8825 as 4.88, and 4095 x 0.0025 - 0.2375 as
  // 10.00.
  for (const std::string& line : {
           // 0 V at count 95 and 10 V at 4095: 2095 would show 5.00.
           at + "VOLTDIO.DAT,VOLTDIO.DAT,0,0.00249999994,-0.237499997,0 @ 95,10 @ 4095,,V,-0.24,4.88,10.00,\n",
           // 0 mV at 100 and 50 mV at 3000, type 3, the junction at 0 degrees.
           at + "THERM1.DAT,THERM1.DAT,1,1.724137924611568E-002,-1.724137902259827,0 @ 100,50 @ 3000,3 NiCr-Ni,"
                "°C,-44,808,1822,\n",
           at + "THERM1.DAT,THERM1.DAT,2,2.499999944120646E-003,0,0 @ 0,10 @ 4000,3 NiCr-Ni,°C,0,128,253,\n",
           at + "voltmtr.dat,voltmtr.dat,4,4.887585528194904E-003,-10.00977516174316,0 @ 2048,10 @ 4094,,V,-10.0,"
                "0.0,10.0,\n",
           at + "MVMETER.DAT,MVMETER.DAT,6,0.25,0,0 @ 0,1000 @ 4000,,mV,0.0,512.0,1023.8,\n",
       })
    EXPECT_NE(csv.out.find(line), std::string::npos) << line << "in\n" << csv.out;

  // The format is given here as one word with "=", above as two; both ways must be taken.
  const Ran json = adc8cal({"show", "--format=json", path("THERM1.DAT")});
  EXPECT_EQ(json.status, 0);
  const auto shown = nlohmann::json::parse(json.out);
  EXPECT_EQ(shown[0]["channels"][1]["type"], "3 NiCr-Ni");
  // The third entry of "at" is the value at 4095 counts, the same 1822 as in the CSV row.
  EXPECT_EQ(shown[0]["channels"][1]["at"][2]["shown"], "1822");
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
      // A new machine for each count, apart from the fixture's bench, so no keys, screen or file
      // of an earlier run can show in this one.
      testing::VirtualPc pc;
      pc.directory.write(display.file_name, example(display.file_name));
      for (int input = 0; input < 8; ++input) pc.signals.set(0, input, shown_counts[i]);
      // tcmeter's degrees without the reference junction: compensation off.
      if (std::string(display.file_name) == "THERM1.DAT")
        pc.keys.function_key(4).pause_ms(10).function_key(2).pause_ms(10).function_key(10).pause_ms(10);
      // Counted inside the callback and checked after the run: if the callback were not reached,
      // its comparisons would be skipped without a failure.
      int compared = 0;
      // The screen is read while the program is still running, after 3 seconds in which its
      // display can settle on the counts set above.
      pc.keys.function_key(1).pause_ms(3000).then([&] {
        for (int k = 0; k < channels; ++k, ++compared) {
          std::string value = pc.screen.text_at(display.column, display.first_row + k, display.width);
          // Both sides are trimmed because the programs pad the field. A blank field is safe to
          // trim: the first erase empties it, the second then starts at 0, and the comparison
          // fails instead of throwing.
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

TEST_F(Adc8calTest, check_tells_sound_marked_and_unusable_files_by_its_status) {
  write_files_through_the_programs();
  write("blank/voltmtr.dat", channel_lines_file({" 0", " 0", " 0", " 0", " 0", " 0", ""}));
  write("sound/PT100.DAT", example("PT100.DAT"));
  write("short/VOLTDIO.DAT", std::string(191, '\0'));
  // 188 zero bytes and these 4 make exactly 192, so the length is right and only the value can be
  // at fault. The explicit 4 is needed because the literal begins with zero bytes, where a C
  // string would end.
  write("nan/VOLTDIO.DAT", std::string(188, '\0') + std::string("\0\0\xc0\x7f", 4));  // n[7] is NaN
  write("short/MVMETER.DAT", std::string(335, '\0'));
  write("short/THERM1.DAT", "1\r\n2\r\n");
  // The largest single is about 3.4e38, so 1e39 reads as a number but does not fit.
  write("wide/PT100.DAT", " 1e39 0");
  write("other.dat", "x");
  const struct {
    std::vector<std::string> files;
    int status;
    std::string said;
  } cases[] = {
      {{"sound/PT100.DAT"}, 0, "sound\n"},
      {{"VOLTDIO.DAT"}, 1, "channel 1 uncalibrated"},
      {{"sound/PT100.DAT", "blank/voltmtr.dat"}, 1, "voltmtr.dat: channel 0 uncalibrated; channel 1 uncalibrated"},
      {{"nan/VOLTDIO.DAT"}, 2, "holds a value that is not a finite number"},
      {{"short/VOLTDIO.DAT"}, 2, "VOLTDIO.DAT: holds 191 bytes, fewer than the 192 of a calibration\n"},
      {{"short/MVMETER.DAT"}, 2, "335 bytes, fewer than the 336"},
      {{"short/THERM1.DAT"}, 2, "Error 62: ends after 2 lines; it needs 56"},
      {{"wide/PT100.DAT", "sound/PT100.DAT"}, 2, "beyond the range of a single"},
      {{"other.dat"}, 2, "not a calibration file name"},
      {{"missing/PT100.DAT"}, 2, "no such file"},
  };
  // The worst file decides the status, whatever its place: a marked file after a sound one gives
  // 1, an unusable file before a sound one gives 2.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check"};
    for (const std::string& f : c.files) args.push_back(path(f));
    const Ran ran = adc8cal(args);
    EXPECT_EQ(ran.status, c.status) << c.files[0];
    EXPECT_NE((ran.out + ran.err).find(c.said), std::string::npos) << c.files[0] << ":\n" << ran.out << ran.err;
  }
}

TEST_F(Adc8calTest, suspicious_channels_are_marked) {
  const struct {
    const char* name;
    std::array<std::string, 7> channel_3;
    std::string mark;
  } cases[] = {
      {"THERM1.DAT", {" 0", " 50", " 100", " 100", " 1", " 0", "3"}, "both points at the same count"},
      {"THERM1.DAT", {" 5", " 5", " 100", " 3000", " 1", " 0", "3"}, "both points at the same value"},
      {"THERM1.DAT", {" 0", " 50", " 100", " 3000", " 0", " 2", "3"}, "zero gain"},
      {"THERM1.DAT", {" 0", " 50", " 100", " 3000", " 1", " 0", "9"}, "type code \"9\" names no thermocouple type"},
      {"THERM1.DAT", {" 0", " 50", " 100", " 3000", " 1", " 0", ""}, "no thermocouple type"},
      {"voltmtr.dat", {" 0", " 10", " 100", " 5000", " 1", " 0", ""}, "a point's count the card's 0-4095 cannot give"},
      {"voltmtr.dat", {" 0", " 10", " 100", " 200.5", " 1", " 0", ""}, "a point's count the card's 0-4095 cannot give"},
  };
  for (const auto& c : cases) {
    // The other seven channels are all zeros and are marked as uncalibrated themselves, so status
    // 1 alone says nothing about channel 3; the search for its own mark does.
    write(c.name, channel_lines_file(c.channel_3));
    const Ran ran = adc8cal({"check", path(c.name)});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("channel 3 " + c.mark), std::string::npos) << c.mark << ":\n" << ran.out;
  }
}

TEST_F(Adc8calTest, diff_names_the_channels_that_changed_with_their_values_before_and_after) {
  write_files_through_the_programs();
  write("old/voltmtr.dat", example("voltmtr.dat"));
  Ran same = adc8cal({"diff", path("voltmtr.dat"), path("voltmtr.dat")});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  Ran changed = adc8cal({"diff", path("old/voltmtr.dat"), path("voltmtr.dat")});
  EXPECT_EQ(changed.status, 1);
  // Only members that differ are listed. The points' 0 V and 10 V are missing from the list
  // because the program set them to what the starter file already holds.
  EXPECT_EQ(changed.out,
            "channel 4: at 0 0.0 -> -10.0, at 4095 10.2 -> 10.0 V (zero_count, full_count, gain, offset changed)\n");

  std::string lf = example("voltmtr.dat");
  // Takes out the CR of each pair until no pair is left, which leaves the same lines with bare LF
  // ends.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  write("lf/voltmtr.dat", lf);
  Ran layout = adc8cal({"diff", path("old/voltmtr.dat"), path("lf/voltmtr.dat")});
  // A difference in layout alone still counts as a difference in the status, though the text says
  // that the channels agree.
  EXPECT_EQ(layout.status, 1);
  EXPECT_NE(layout.out.find("every channel is the same"), std::string::npos);

  // Status 2 is for files that cannot be compared, of two kinds or missing, and so stays apart
  // from 1, files that differ.
  EXPECT_EQ(adc8cal({"diff", path("voltmtr.dat"), path("THERM1.DAT")}).status, 2);
  EXPECT_EQ(adc8cal({"diff", path("voltmtr.dat"), path("nothing/voltmtr.dat")}).status, 2);
}

TEST_F(Adc8calTest, import_refuses_a_text_that_would_not_give_back_its_values_and_keeps_the_file) {
  write_files_through_the_programs();
  const std::string before = read("MVMETER.DAT");
  const std::string json = adc8cal({"export", path("MVMETER.DAT")}).out;
  // Parses the export afresh for each case, so that a case carries its own change and none of the
  // others'.
  const auto edited = [&](const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto j = nlohmann::ordered_json::parse(json);
    edit(j);
    return j.dump();
  };
  // The misspelt member is added beside the right one, which stays; the refusal is thus for the
  // unknown name and not for a missing gain.
  const struct {
    const char* what;
    std::string text;
    std::string said;
  } cases[] = {
      {"a value changed without its bytes", edited([](auto& j) { j["channels"][6]["gain"]["value"] = 0.5; }),
       "channel 6 gain: the value 0.5 is not what mvmeter reads from its bytes (0.25)"},
      {"bytes of the wrong size", edited([](auto& j) { j["channels"][0]["spare"]["bytes"] = "00"; }),
       "spare: 1 bytes, not 6"},
      {"another kind", edited([](auto& j) { j["kind"] = "VOLTDIO.DAT"; }), "describes VOLTDIO.DAT, not MVMETER.DAT"},
      {"a misspelt member", edited([](auto& j) { j["channels"][2]["gian"] = j["channels"][2]["gain"]; }),
       "unknown member \"gian\""},
      {"a channel missing", edited([](auto& j) { j["channels"].erase(7); }), "must list the 8 channels"},
      {"not JSON", "{", "not JSON"},
  };
  for (const auto& c : cases) {
    const Ran ran = adc8cal({"import", "-", path("MVMETER.DAT")}, c.text);
    EXPECT_EQ(ran.status, 1) << c.what;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << c.what << ": " << ran.err;
    // One line end means one line of error, even where the cause is a parser's message.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_EQ(read("MVMETER.DAT"), before) << c.what;
  }

  // A text file's text with a line end in it would make another file.
  auto lines = nlohmann::ordered_json::parse(adc8cal({"export", path("voltmtr.dat")}).out);
  // With this text channel 0 would fill eight lines instead of seven, and everything after it
  // would be read one line too late.
  lines["channels"][0]["spare"]["text"] = "one\r\ntwo";
  const Ran ran = adc8cal({"import", "-", path("voltmtr.dat")}, lines.dump());
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("line end"), std::string::npos) << ran.err;
}

TEST_F(Adc8calTest, import_replaces_the_file_keeping_the_old_one_as_its_backup_and_restore_puts_that_back) {
  write_files_through_the_programs();
  ::chmod(path("voltmtr.dat").c_str(), 0640);
  const std::string calibrated = read("voltmtr.dat");
  // Exported from the starter file, so importing it over the calibrated one changes the contents
  // and leaves two different files to tell apart.
  write("starter.json", adc8cal({"export", (fs::path(ADC8_EXAMPLES_DIR) / "voltmtr.dat").string()}).out);
  ASSERT_EQ(adc8cal({"import", path("starter.json"), path("VOLTMTR.DAT")}).status, 0);
  EXPECT_EQ(read("voltmtr.dat"), example("voltmtr.dat"));  // found in any case, kept under its name
  EXPECT_EQ(read("voltmtr.dat~"), calibrated);
  struct stat status {};
  ::stat(path("voltmtr.dat").c_str(), &status);
  // The mask drops the file type bits and keeps the permissions. The new file must have the 0640
  // set above and not the default for a new file.
  EXPECT_EQ(status.st_mode & 07777, 0640u);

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
  // Nothing has been imported into this folder, so there is no backup beside the file.
  write("fresh/PT100.DAT", example("PT100.DAT"));
  Ran none = adc8cal({"restore", path("fresh/PT100.DAT")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "adc8cal: " + path("fresh/PT100.DAT~") + ": no such file\n");
}

TEST_F(Adc8calTest, a_wrong_command_line_is_one_error_line_and_status_2) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"show"}, {"show", "--format", "xml", "PT100.DAT"}, {"show", "--colour", "PT100.DAT"},
           {"diff", "PT100.DAT"}, {"export"}, {"import", "x.json"}, {"restore", "-x", "PT100.DAT"}}) {
    const Ran ran = adc8cal(args);
    // The first case has no arguments at all, and args[0] must not be read there.
    EXPECT_EQ(ran.status, 2) << (args.empty() ? "" : args[0]);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the tool's name.
    EXPECT_EQ(ran.err.rfind("adc8cal: ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find("\nTry 'adc8cal --help'.\n"), std::string::npos) << ran.err;
  }
  EXPECT_EQ(adc8cal({"--help"}).status, 0);
  // Help is given after a command too, before the missing file is complained of.
  EXPECT_NE(adc8cal({"check", "--help"}).out.find("Usage: adc8cal COMMAND"), std::string::npos);
  EXPECT_EQ(adc8cal({"--version"}).out, std::string("adc8cal ") + ADC8_VERSION + "\n");
}

}  // namespace
}  // namespace adc8::adc8cal
