// Each program's save, killed with SIGKILL at every step and at random
// moments, and failed at every write, fsync and rename: afterwards the data
// file holds exactly the old bytes or exactly the new ones, and the old bytes
// (the previous generation) are the file or its backup NAME~, never only in
// a temporary; the next start loads the file and its next save leaves no
// temporary file behind, only the file and its backup; a save in place (a
// folder that takes no new file) killed at every step leaves the old bytes
// in the file or its backup; a failed save is
// reported as the program reports it and keeps the old file and the older
// backup.
//
// The kills are real: the save runs in a child process, which is killed
// before the n-th system call of the save (through the data-file layer's
// file calls) or after a random delay once the save has begun.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvmeter/mvmeter.h"
#include "platform/program_failure.h"
#include "platform/testing/faulty_file_calls.h"
#include "rtdtemp/rtdtemp.h"
#include "tcmeter/tcmeter.h"
#include "tests/harness/virtual_pc.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::testing {
namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Kills this process with SIGKILL before the n-th call (1: the next one)
// after arm(); the system's calls otherwise.
class KillingFileCalls final : public FileCalls {
 public:
  // `progress`, where given, counts the calls made since arm(), for the
  // process that kills this one.
  // `pace_us` is spent before each call, so that a kill at a random moment
  // lands at any step of the save alike, not mostly in its slowest call.
  // `no_new_files` makes every creation of a file fail as in a folder the
  // user may not write, so that the save writes in place.
  explicit KillingFileCalls(std::atomic<int>* progress = nullptr, int pace_us = 0, bool no_new_files = false)
      : progress_(progress), pace_us_(pace_us), no_new_files_(no_new_files) {}
  void arm(std::size_t n) {
    left_ = n;
    if (progress_) *progress_ = 0;
  }
  // Calls made since arm().
  std::size_t counted() const { return counted_; }

  int open(const char* path, int flags, mode_t mode) override {
    FileCalls& calls = step();
    if (no_new_files_ && (flags & O_CREAT)) {
      errno = EACCES;
      return -1;
    }
    return calls.open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return step().read(fd, buffer, size); }
  ssize_t write(int fd, const void* bytes, std::size_t size) override { return step().write(fd, bytes, size); }
  int fsync(int fd) override { return step().fsync(fd); }
  int ftruncate(int fd, off_t length) override { return step().ftruncate(fd, length); }
  int close(int fd) override { return step().close(fd); }
  int rename(const char* from, const char* to) override { return step().rename(from, to); }
  int unlink(const char* path) override { return step().unlink(path); }
  int link(const char* from, const char* to) override { return step().link(from, to); }
  int fstat(int fd, struct stat* status) override { return step().fstat(fd, status); }
  int lstat(const char* path, struct stat* status) override { return step().lstat(path, status); }
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override {
    return step().readlink(path, buffer, size);
  }
  int access_for_writing(const char* path) override { return step().access_for_writing(path); }
  int fchmod(int fd, mode_t mode) override { return step().fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return step().fchown(fd, owner, group); }
  int list(const char* directory, std::vector<std::string>& names) override {
    return step().list(directory, names);
  }
  int lock_directory(const char* directory) override { return step().lock_directory(directory); }
  int lock_range(int fd, int command, struct flock* range) override { return step().lock_range(fd, command, range); }
  int touch(int fd) override { return step().touch(fd); }

 private:
  FileCalls& step() {
    ++counted_;
    if (left_ > 0 && --left_ == 0) ::raise(SIGKILL);
    if (progress_) ++*progress_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pace_us_);
    while (std::chrono::steady_clock::now() < until) {
    }
    return system_file_calls();
  }
  std::atomic<int>* progress_;
  int pace_us_;
  bool no_new_files_;
  std::size_t left_ = 0;
  std::size_t counted_ = 0;
};

// One program as it saves: it loads its data file, its calibration is
// changed, and `save` stores it; 0 when stored, else the failure's number
// (255 for rtdtemp and voltdio, whose main ends with it).
struct ProgramSave {
  std::string program;
  std::string file_name;
  std::string old_bytes;
  std::function<std::function<int()>(Pc&)> load_and_change;
};

void PrintTo(const ProgramSave& save, std::ostream* out) { *out << save.program; }

template <typename Program>
int failure_number(Program& program, void (Program::*save)()) {
  try {
    (program.*save)();
    return 0;
  } catch (const ProgramFailure& failure) {
    return failure.number;
  }
}

std::vector<ProgramSave> programs() {
  std::vector<ProgramSave> all;
  const auto example = [](const char* name) {
    return read_bytes(std::filesystem::path(ADC8_EXAMPLES_DIR) / name);
  };
  all.push_back({"rtdtemp", "PT100.DAT", example("PT100.DAT"), [](Pc& pc) {
                   auto program = std::make_shared<rtdtemp::Rtdtemp>(pc);
                   if (program->read_datefile() != 0) throw std::runtime_error("PT100.DAT does not load");
                   program->date.s[0] = 0.5f;
                   program->date.n[3] = -7.25f;
                   return std::function<int()>([program] { return program->write_datefile() == 0 ? 0 : 255; });
                 }});
  rtdtemp::Data record;
  for (int k = 0; k < rtdtemp::channels; ++k) record.s[k] = 0.01f * k, record.x2[k] = 4000;
  all.push_back({"voltdio", "VOLTDIO.DAT", voltdio::encode_record(record), [](Pc& pc) {
                   auto program = std::make_shared<voltdio::Voltdio>(pc);
                   if (program->read_datefile() != 0) throw std::runtime_error("VOLTDIO.DAT does not load");
                   program->date.y1[2] = 1.5f;
                   return std::function<int()>([program] { return program->write_datefile() == 0 ? 0 : 255; });
                 }});
  all.push_back({"tcmeter", "THERM1.DAT", example("THERM1.DAT"), [](Pc& pc) {
                   auto program = std::make_shared<tcmeter::Tcmeter>(pc);
                   program->load_calibration();
                   program->zero_mv[2] = 12.5f;
                   return std::function<int()>(
                       [program] { return failure_number(*program, &tcmeter::Tcmeter::save_calibration); });
                 }});
  all.push_back({"voltmtr", "voltmtr.dat", example("voltmtr.dat"), [](Pc& pc) {
                   auto program = std::make_shared<voltmtr::Voltmtr>(pc);
                   program->load_calibration();
                   program->zero_volts[1] = 2.5f;
                   return std::function<int()>(
                       [program] { return failure_number(*program, &voltmtr::Voltmtr::save_calibration); });
                 }});
  all.push_back({"mvmeter", "MVMETER.DAT", example("MVMETER.DAT"), [](Pc& pc) {
                   auto program = std::make_shared<mvmeter::Mvmeter>(pc);
                   if (!program->load_calibration()) throw std::runtime_error("MVMETER.DAT does not load");
                   program->zero_mv[0] = 5.0;
                   return std::function<int()>(
                       [program] { return failure_number(*program, &mvmeter::Mvmeter::save_calibration); });
                 }});
  return all;
}

// A folder for the data file, on a RAM disk where there is one: the kills
// then spread over every step of the save instead of mostly its fsync.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "adc8-crash-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~WorkFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// A program's PC whose data files lie in `folder` behind `calls`.
struct SavingPc {
  SavingPc(const std::filesystem::path& folder, FileCalls& calls) : files(folder, calls) {
    for (int i = 0; i < 4; ++i) bench.keys.press(' ');  // for a message that waits for a key
  }
  VirtualPc bench;
  DirectoryFiles files;
  Pc pc{bench.screen, bench.keys, bench.clock, bench.ports, files};
};

class CrashConsistencyTest : public ::testing::TestWithParam<ProgramSave> {
 protected:
  ~CrashConsistencyTest() override { ::munmap(progress, sizeof(std::atomic<int>)); }

  void SetUp() override {
    write_old_file();
    // The bytes the save writes, and the number of file calls it makes.
    KillingFileCalls counting;
    SavingPc saving(folder.path(), counting);
    const std::function<int()> save = GetParam().load_and_change(saving.pc);
    const std::size_t before = counting.counted();
    ASSERT_EQ(save(), 0);
    save_calls = counting.counted() - before;
    new_bytes = read_bytes(folder.path() / GetParam().file_name);
    ASSERT_NE(new_bytes, GetParam().old_bytes);
    ASSERT_EQ(read_bytes(folder.path() / backup()), GetParam().old_bytes);
    write_old_file();
  }

  std::string backup() const { return GetParam().file_name + "~"; }
  // The backup before the save: a generation older than the old file.
  static constexpr std::string_view older_bytes = "an older generation\r\n";
  // What the folder holds besides the file and its backup.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names = folder.names();
    std::erase_if(names, [&](const std::string& name) { return name == GetParam().file_name || name == backup(); });
    return names;
  }

  void write_old_file() {
    for (const std::string& name : folder.names()) std::filesystem::remove(folder.path() / name);
    write_bytes(folder.path() / GetParam().file_name, GetParam().old_bytes);
    write_bytes(folder.path() / backup(), older_bytes);
  }

  // Runs the save in a child process; `kill` decides how it ends. True when
  // the child died of SIGKILL.
  bool killed_save(const std::function<void(pid_t child, int started)>& kill, std::size_t kill_before_call,
                   int pace_us = 0) {
    int started[2];
    if (::pipe(started) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(started[0]);
      KillingFileCalls calls(progress, pace_us, in_place);
      SavingPc saving(folder.path(), calls);
      const std::function<int()> save = GetParam().load_and_change(saving.pc);
      calls.arm(kill_before_call);
      if (::write(started[1], "s", 1) != 1) ::_exit(3);
      ::_exit(save() == 0 ? 0 : 2);
    }
    ::close(started[1]);
    kill(child, started[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(started[0]);  // only now: the child's write to it must not fail
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // After a kill: the old bytes or the new ones; then the next start loads
  // the file and its save leaves the one file. False when the file was
  // damaged.
  bool file_whole_after_kill() {
    const std::string bytes = read_bytes(folder.path() / GetParam().file_name);
    const bool whole = bytes == GetParam().old_bytes || bytes == new_bytes;
    // The previous generation is the file, or NAME~ once the new file is in
    // place; the older backup, if still there, is NAME~ alone.
    const std::string backup_bytes = read_bytes(folder.path() / backup());
    if (bytes == new_bytes) EXPECT_EQ(backup_bytes, GetParam().old_bytes) << "the previous generation is lost";
    else EXPECT_TRUE(backup_bytes.empty() || backup_bytes == older_bytes || backup_bytes == GetParam().old_bytes);
    // Killed after the file got its second name and before the new file
    // was put in place: between the save's steps.
    between_steps += bytes == GetParam().old_bytes && backup_bytes == GetParam().old_bytes;
    SavingPc next(folder.path(), system_file_calls());
    EXPECT_EQ(GetParam().load_and_change(next.pc)(), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "a temporary file is left";
    EXPECT_EQ(read_bytes(folder.path() / GetParam().file_name), new_bytes);
    // The next save kept the file it replaced, whichever it was.
    const std::string kept = read_bytes(folder.path() / backup());
    EXPECT_TRUE(kept == GetParam().old_bytes || kept == new_bytes);
    write_old_file();
    return whole;
  }

  WorkFolder folder;
  // The calls a killed save had begun, shared with the child.
  std::atomic<int>* progress = static_cast<std::atomic<int>*>(
      ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::string new_bytes;
  std::size_t save_calls = 0;
  int between_steps = 0;
  bool in_place = false;  // the folder takes no new file
};

// The figures for the report, summed over the programs.
struct Figures {
  int kills = 0;
  int damaged = 0;
  int faults = 0;
  int damaged_by_faults = 0;
  ~Figures() {
    if (kills > 0) std::printf("crash consistency: %d kills inside a save, %d damaged files\n", kills, damaged);
    if (faults > 0)
      std::printf("crash consistency: %d failed calls of a save, %d damaged files\n", faults, damaged_by_faults);
  }
};
Figures figures;

TEST_P(CrashConsistencyTest, a_save_killed_before_any_of_its_system_calls_leaves_the_old_or_the_new_file) {
  ASSERT_GT(save_calls, 4u);
  int kills = 0;
  for (std::size_t n = 1; n <= save_calls; ++n) {
    const bool killed = killed_save([](pid_t, int) {}, n);
    EXPECT_TRUE(killed) << "not killed before call " << n;
    kills += killed;
    const bool whole = file_whole_after_kill();
    EXPECT_TRUE(whole) << "killed before call " << n;
    figures.damaged += !whole;
  }
  EXPECT_GT(between_steps, 0) << "no kill fell between the backup's second name and the new file's rename";
  figures.kills += kills;
}

TEST_P(CrashConsistencyTest, a_save_killed_at_random_moments_leaves_the_old_or_the_new_file) {
  constexpr int pace_us = 100;
  std::minstd_rand random(12345);
  std::uniform_int_distribution<long> delay_us(0, static_cast<long>(save_calls + 1) * pace_us);
  constexpr int kills_wanted = 200;
  int kills = 0;
  std::set<int> steps;  // how many calls the killed saves had begun
  for (int attempt = 0; kills < kills_wanted && attempt < 4 * kills_wanted; ++attempt) {
    const long delay = delay_us(random);
    const bool killed = killed_save(
        [delay](pid_t child, int started_pipe) {
          char byte;
          if (::read(started_pipe, &byte, 1) != 1) return;  // the child failed before its save
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay);
          while (std::chrono::steady_clock::now() < until) {
          }
          ::kill(child, SIGKILL);
        },
        0, pace_us);
    kills += killed;
    if (killed) steps.insert(*progress);
    const bool whole = file_whole_after_kill();
    EXPECT_TRUE(whole) << "killed " << delay << " us into the save";
    figures.damaged += !whole;
  }
  EXPECT_EQ(kills, kills_wanted);
  figures.kills += kills;
  std::printf("%s: %d kills at random moments, in %zu of the %zu steps of its save\n", GetParam().program.c_str(),
              kills, steps.size(), save_calls + 1);
}

TEST_P(CrashConsistencyTest, a_save_in_place_killed_before_any_of_its_system_calls_keeps_the_previous_generation) {
  // Where the folder takes no new file the backup is rewritten first, then
  // the file: whichever is cut short, the other holds the old bytes.
  std::size_t calls_in_place = 0;
  {
    KillingFileCalls counting(nullptr, 0, true);
    SavingPc saving(folder.path(), counting);
    const std::function<int()> save = GetParam().load_and_change(saving.pc);
    const std::size_t before = counting.counted();
    ASSERT_EQ(save(), 0);
    calls_in_place = counting.counted() - before;
  }
  ASSERT_EQ(read_bytes(folder.path() / GetParam().file_name), new_bytes);
  ASSERT_EQ(read_bytes(folder.path() / backup()), GetParam().old_bytes);
  write_old_file();
  in_place = true;
  for (std::size_t n = 1; n <= calls_in_place; ++n) {
    EXPECT_TRUE(killed_save([](pid_t, int) {}, n)) << "not killed before call " << n;
    const std::string bytes = read_bytes(folder.path() / GetParam().file_name);
    const std::string kept = read_bytes(folder.path() / backup());
    EXPECT_TRUE(bytes == GetParam().old_bytes || kept == GetParam().old_bytes)
        << "killed before call " << n << ": the previous generation is lost";
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "killed before call " << n;
    write_old_file();
  }
}

// What the program reports for a save whose call failed with `error_number`
// (0: a write cut short): the number its run ends with.
int expected_number(const std::string& program, int error_number) {
  if (program == "rtdtemp" || program == "voltdio") return 255;
  if (program == "mvmeter") return error_number == 0 || error_number == ENOSPC ? 101 : error_number;
  return error_number == 0 || error_number == ENOSPC ? 61 : 75;
}

TEST_P(CrashConsistencyTest, every_failed_write_fsync_and_rename_of_a_save_is_reported_and_keeps_the_old_file) {
  // The calls of a save as it goes.
  std::vector<FileCall> calls_of_save;
  {
    FaultyFileCalls calls;
    SavingPc saving(folder.path(), calls);
    const std::function<int()> save = GetParam().load_and_change(saving.pc);
    const std::size_t before = calls.made().size();
    ASSERT_EQ(save(), 0);
    calls_of_save.assign(calls.made().begin() + static_cast<long>(before), calls.made().end());
    write_old_file();
  }
  // The last rename puts the new file in place (the first moves the older
  // backup aside).
  const auto rename = std::find(calls_of_save.rbegin(), calls_of_save.rend(), FileCall::rename);
  ASSERT_NE(rename, calls_of_save.rend());
  const auto renamed_at = static_cast<std::size_t>(calls_of_save.rend() - rename - 1);

  struct Fault {
    FileCall call;
    int error_number;
  };
  const Fault faults[] = {{FileCall::open, ENOSPC}, {FileCall::write, ENOSPC}, {FileCall::write, 0},
                          {FileCall::write, EIO},   {FileCall::fsync, EIO},    {FileCall::close, EIO},
                          {FileCall::rename, EIO},  {FileCall::rename, EXDEV}};
  int tried = 0;
  for (const Fault& fault : faults) {
    for (std::size_t i = 0; i < calls_of_save.size(); ++i) {
      if (calls_of_save[i] != fault.call) continue;
      const std::string what = "call " + std::to_string(i + 1) + " of the save failing with " +
                               std::to_string(fault.error_number);
      FaultyFileCalls calls;
      SavingPc saving(folder.path(), calls);
      const std::function<int()> save = GetParam().load_and_change(saving.pc);
      calls.fail_call(i + 1, fault.error_number);
      const int number = save();
      const std::string bytes = read_bytes(folder.path() / GetParam().file_name);
      ++tried;
      if (i > renamed_at) {
        // The new file is in place; only making the rename durable failed.
        EXPECT_EQ(number, 0) << what;
        EXPECT_EQ(bytes, new_bytes) << what;
        figures.damaged_by_faults += bytes != new_bytes;
      } else {
        EXPECT_EQ(number, expected_number(GetParam().program, fault.error_number)) << what;
        EXPECT_EQ(bytes, GetParam().old_bytes) << what;
        EXPECT_EQ(read_bytes(folder.path() / backup()), older_bytes) << what << ": the older backup is lost";
        figures.damaged_by_faults += bytes != GetParam().old_bytes;
        if (number == 255) {
          const char* message = fault.call == FileCall::open ? " Fehler beim Öffnen der Abgleichdatei ! "
                                                             : " Fehler beim Schreiben der Abgleichdaten ! ";
          EXPECT_SCREEN(saving.bench.screen, 20, 10, message) << what;
        }
      }
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << what << ": a temporary is left";
      write_old_file();
    }
  }
  EXPECT_GE(tried, 5);
  figures.faults += tried;
}

INSTANTIATE_TEST_SUITE_P(Programs, CrashConsistencyTest, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.program; });

}  // namespace
}  // namespace adc8::testing
