#include "sim/input_signals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace adc8::sim {
namespace {

TEST(InputsTextTest, GoodTexts) {
  InputSettings s;
  ASSERT_EQ(parse_inputs_text("# bench setup\n0 1234\n\n  7\t4095   # full scale\r\n8 580\ndin 5\n3 0", s), "");
  EXPECT_EQ(s.counts[0], 1234);
  EXPECT_EQ(s.counts[7], 4095);
  EXPECT_EQ(s.counts[8], 580);
  EXPECT_EQ(s.counts[3], 0);
  EXPECT_FALSE(s.counts[1]);
  EXPECT_EQ(s.digital_inputs, 5);
  // Empty and comment-only texts name nothing; a later line wins.
  ASSERT_EQ(parse_inputs_text("", s), "");
  EXPECT_TRUE(s.empty());
  ASSERT_EQ(parse_inputs_text("#\n2 10\n2 20\n", s), "");
  EXPECT_EQ(s.counts[2], 20);
}

TEST(InputsTextTest, BadLinesNameTheLineAndChangeNothing) {
  for (const char* text : {"9 100", "0 4096", "0 -1", "din 8", "din", "0 100 200", "x 1", "0 0x10", "0 1.5",
                           "1 1\nfoo\n"}) {
    SCOPED_TRACE(text);
    InputSettings s;
    s.counts[4] = 77;
    std::string error = parse_inputs_text(text, s);
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(s.counts[4], 77);
    EXPECT_FALSE(s.counts[1]);
  }
  InputSettings s;
  EXPECT_EQ(parse_inputs_text("0 1\n\n# ok\n3 99999\n", s).rfind("line 4: ", 0), 0u);
}

struct InputsFileTest : ::testing::Test {
  InputsFileTest() {
    dir = std::filesystem::temp_directory_path() /
          ("sim_inputs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    path = (dir / "inputs.txt").string();
  }
  ~InputsFileTest() override { std::filesystem::remove_all(dir); }
  void write(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

  std::filesystem::path dir;
  std::string path;
};

TEST_F(InputsFileTest, ChangesShowWithin100msAndBadOnesAreIgnored) {
  write("0 100\ndin 3\n");
  InputSettings base;
  base.counts[5] = 555;  // from the command line
  base.counts[0] = 1;
  std::string error;
  auto signals = FileSignals::open(path, base, error);
  ASSERT_TRUE(signals) << error;
  std::uint64_t t = 1'000'000;
  EXPECT_EQ(signals->count(0, t), 100);  // the file wins over the command line
  EXPECT_EQ(signals->count(5, t), 555);
  EXPECT_EQ(signals->count(1, t), 0);
  EXPECT_EQ(signals->digital_inputs(t), 3);

  // Same size, written at once: seen by content, not by time stamp.
  write("0 200\ndin 4\n");
  EXPECT_EQ(signals->count(0, t + 10'000), 100);  // not looked at yet
  EXPECT_EQ(signals->count(0, t + 100'000), 200);
  EXPECT_EQ(signals->digital_inputs(t + 100'000), 4);

  // A bad change keeps the last good settings until it is mended.
  t += 100'000;
  write("0 300\n5 oops\n");
  EXPECT_EQ(signals->count(0, t + 100'000), 200);
  EXPECT_NE(signals->last_error().find("line 2"), std::string::npos);
  EXPECT_EQ(signals->count(0, t + 200'000), 200);
  EXPECT_NE(signals->last_error(), "");
  write("7 4095\n");
  EXPECT_EQ(signals->count(7, t + 300'000), 4095);
  EXPECT_EQ(signals->count(0, t + 300'000), 1);  // no longer named: the command line's value
  EXPECT_EQ(signals->digital_inputs(t + 300'000), 0);
  EXPECT_EQ(signals->last_error(), "");

  // A file that has gone keeps the settings too.
  std::filesystem::remove(path);
  EXPECT_EQ(signals->count(7, t + 400'000), 4095);
}

TEST_F(InputsFileTest, BadOrMissingFileAtStartIsOneLine) {
  std::string error;
  EXPECT_FALSE(FileSignals::open(path, {}, error));
  EXPECT_NE(error.find(path), std::string::npos);
  write("0 100\n1 5000\n");
  EXPECT_FALSE(FileSignals::open(path, {}, error));
  EXPECT_NE(error.find(path + ": line 2: "), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// What may stand in the file's place: a folder, a FIFO (opening it for
// reading would wait for a writer for ever) and a file over the size limit.
struct NotAnInputsFile {
  const char* what;
  std::function<void(const std::string& path)> make;
  const char* says;
};

std::vector<NotAnInputsFile> not_inputs_files() {
  return {
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "is not a regular file"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
      {"huge",
       [](const std::string& p) {
         std::ofstream out(p, std::ios::binary);
         out << "0 4000\n";
         out << std::string(FileSignals::max_file_bytes, '#');
       },
       "is larger than 1024 KiB"},
  };
}

TEST_F(InputsFileTest, OnlyABoundedRegularFileIsTakenAtStart) {
  for (const NotAnInputsFile& bad : not_inputs_files()) {
    SCOPED_TRACE(bad.what);
    std::filesystem::remove_all(path);
    bad.make(path);
    std::string error;
    EXPECT_FALSE(FileSignals::open(path, {}, error));
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // Just at the limit is fine.
  write("0 4000\n" + std::string(FileSignals::max_file_bytes - 7, '#'));
  std::string error;
  auto signals = FileSignals::open(path, {}, error);
  ASSERT_TRUE(signals) << error;
  EXPECT_EQ(signals->count(0, 0), 4000);
}

TEST_F(InputsFileTest, WhatTakesTheFilesPlaceWhileRunningKeepsTheLastGoodSettings) {
  std::uint64_t t = 0;
  for (const NotAnInputsFile& bad : not_inputs_files()) {
    SCOPED_TRACE(bad.what);
    std::filesystem::remove_all(path);
    write("0 123\n");
    std::string error;
    auto signals = FileSignals::open(path, {}, error);
    ASSERT_TRUE(signals) << error;
    EXPECT_EQ(signals->count(0, t), 123);
    std::filesystem::remove_all(path);
    bad.make(path);
    t += 100'000;
    EXPECT_EQ(signals->count(0, t), 123);  // returns at once, settings kept
    EXPECT_NE(signals->last_error().find(bad.says), std::string::npos) << signals->last_error();
  }
}

TEST(LivelySignalsTest, PlausibleVaryingAndDeterministic) {
  LivelySignals lively(1);
  int min[9], max[9];
  std::fill(std::begin(min), std::end(min), 4095);
  std::fill(std::begin(max), std::end(max), 0);
  std::set<int> digital;
  int digital_changes = 0;
  int last_digital = lively.digital_inputs(0);
  // Ten minutes, a look every 100 ms.
  for (std::uint64_t t = 0; t < 600'000'000; t += 100'000) {
    for (int i = 0; i < 9; ++i) {
      int c = lively.count(i, t);
      min[i] = std::min(min[i], c);
      max[i] = std::max(max[i], c);
    }
    int d = lively.digital_inputs(t);
    digital.insert(d);
    digital_changes += d != last_digital;
    last_digital = d;
  }
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(min[i], 400);  // mid-range: not at the rails
    EXPECT_LT(max[i], 3700);
    EXPECT_GT(max[i] - min[i], 10);  // it drifts...
    EXPECT_LT(max[i] - min[i], 150);  // ...slowly, a few degrees
  }
  // The reference-junction sensor: 0.33 degrees per count from -170 degrees.
  EXPECT_GT(-170 + 0.33 * min[8], 17.0);
  EXPECT_LT(-170 + 0.33 * max[8], 27.0);
  EXPECT_GT(max[8] - min[8], 2);
  // Channels differ from each other.
  EXPECT_EQ(std::set<int>({lively.count(0, 0), lively.count(3, 0), lively.count(5, 0), lively.count(7, 0)}).size(), 4u);
  // Digital inputs change now and then, every combination in ten minutes.
  EXPECT_EQ(digital.size(), 8u);
  EXPECT_GT(digital_changes, 30);
  EXPECT_LT(digital_changes, 600);
  // Slightly noisy: neighbouring microseconds differ by a count or two only.
  int a = lively.count(2, 5'000'000), b = lively.count(2, 5'000'001);
  EXPECT_LE(std::abs(a - b), 4);
  bool noisy = false;
  for (std::uint64_t t = 0; t < 20 && !noisy; ++t) noisy = lively.count(2, 5'000'000 + t) != a;
  EXPECT_TRUE(noisy);

  // The same seed gives the same inputs, another seed others.
  LivelySignals again(1), other(2);
  int same = 0, differ = 0;
  for (std::uint64_t t = 0; t < 10'000'000; t += 1'000'000) {
    same += again.count(4, t) == lively.count(4, t);
    differ += other.count(4, t) != lively.count(4, t);
  }
  EXPECT_EQ(same, 10);
  EXPECT_GT(differ, 5);
}

}  // namespace
}  // namespace adc8::sim
