// adc8log killed with SIGKILL at 200 random moments of a run as fast as the
// card converts, each run appending to the same file: every line in it is
// the header or a whole row. (A kill in the middle of a write may leave the
// beginning of a row at the very end, where the kernel stopped the write
// between two pages; the next run cuts it off before its first row.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace {

TEST(Adc8logKilled, leaves_only_whole_rows_at_every_moment) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("adc8log-kill-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(ADC8_EXAMPLES_DIR) / "voltmtr.dat", folder / "voltmtr.dat");
  const std::string rows_path = (folder / "rows.csv").string();

  const auto record = [&](const char* count) {
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(100);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      setenv("TZ", "UTC", 1);
      execl(ADC8_CARDSIM, "cardsim", "--conversion-us", "0", "adc8log", "voltmtr", "--interval", "0", "--output",
            "rows.csv", "--quiet", "--count", count, static_cast<char*>(nullptr));
      _exit(101);
    }
    return child;
  };
  std::mt19937 random(20261224);
  // From before the recorder has started to well into its rows.
  std::uniform_int_distribution<int> moment_us(0, 30'000);
  int killed_while_running = 0;
  for (int run = 0; run < 200; ++run) {
    const pid_t child = record("1000000000");
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    killed_while_running += WIFSIGNALED(status) ? 1 : 0;
  }
  EXPECT_EQ(killed_while_running, 200);
  // One more run to its end.
  int status = 0;
  waitpid(record("1"), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream file(rows_path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z(,-?[0-9.e+-]+){8})");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,ch0_volts,ch1_volts,ch2_volts,ch3_volts,ch4_volts,ch5_volts,ch6_volts,ch7_volts");
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    ASSERT_TRUE(std::regex_match(line, row)) << "line " << rows + 1 << ": " << line;
  }
  EXPECT_GT(rows, 200u);  // most runs got as far as their rows
  std::filesystem::remove_all(folder);
}

}  // namespace
