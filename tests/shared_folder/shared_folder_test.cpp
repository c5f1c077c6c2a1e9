// Calibration files in a folder that the operators of one group share, as a
// site keeps them: saves by two members in turn (real user ids), a running
// program's file refused to adc8cal, a folder that takes no new file, and
// many imports at once into one folder.
//
// The users are real: a forked child gives up root for the member's user
// and group ids before it runs adc8cal or a program's save. Without root
// those tests are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/faulty_file_calls.h"
#include "rtdtemp/rtdtemp.h"
#include "tests/harness/virtual_pc.h"
#include "tools/adc8cal/commands.h"
#include "tools/adc8log/program_reading.h"

namespace adc8::testing {
namespace {

namespace fs = std::filesystem;

constexpr gid_t site_group = 4321;
constexpr uid_t first_owner = 1111;

struct Member {
  uid_t uid;
  gid_t gid;  // the member's own group; the site's is a supplementary one
};
constexpr Member member_a{2222, 2222};
constexpr Member member_b{3333, 3333};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct stat status_of(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

// PT100.DAT of generation `n`: channel 0's offset is n.
std::string generation(int n) {
  rtdtemp::Data date{};
  for (int k = 0; k < rtdtemp::channels; ++k) date.s[k] = 0.035f, date.n[k] = 60;
  date.n[0] = static_cast<float>(n);
  return rtdtemp::encode_date_file(date);
}

// adc8cal's JSON of generation `n`, by its own export.
std::string generation_json(const fs::path& scratch, int n) {
  fs::create_directories(scratch);
  write_bytes(scratch / "PT100.DAT", generation(n));
  std::istringstream in;
  std::ostringstream out, err;
  if (adc8cal::run({"export", (scratch / "PT100.DAT").string()}, in, out, err) != 0)
    throw std::runtime_error("export failed: " + err.str());
  return out.str();
}

// A folder tree that every user may enter, removed at the end; on a RAM disk
// where there is one, so that the saves' flushes to the disk take no time,
// unless the test wants the disk's pace.
class SiteFolder {
 public:
  explicit SiteFolder(bool on_disk = false) {
    fs::path base = "/dev/shm";
    if (on_disk || !fs::is_directory(base) || ::access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path();
    std::string pattern = (base / "adc8-site-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }
  ~SiteFolder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

struct Ran {
  int status = -1;
  std::string err;
};

// Runs `body` in a child process as `member` (with the site's group as a
// supplementary one), or as root when none is given; its exit status and
// what it wrote on stderr.
Ran in_child(const Member* member, const std::function<int()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    if (member) {
      const gid_t groups[] = {site_group};
      if (::setgroups(1, groups) != 0 || ::setresgid(member->gid, member->gid, member->gid) != 0 ||
          ::setresuid(member->uid, member->uid, member->uid) != 0)
        ::_exit(120);
    }
    ::_exit(body());
  }
  ::close(pipe_fds[1]);
  Ran ran;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) ran.err.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

// A copy of the built adc8cal that every user may run: the build tree may
// lie in a folder only root can enter (a package build's scratch folder).
const std::string& adc8cal_for_everyone() {
  static const SiteFolder folder;
  static const std::string copy = [] {
    const fs::path path = folder.root() / "adc8cal";
    fs::copy_file(ADC8_ADC8CAL, path);
    ::chmod(path.c_str(), 0755);
    return path.string();
  }();
  return copy;
}

// The adc8cal program itself with `args`.
Ran adc8cal_as(const Member* member, const std::vector<std::string>& args) {
  const std::string& program = adc8cal_for_everyone();
  return in_child(member, [&] {
    std::vector<char*> argv;
    std::string name = "adc8cal";
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 127;
  });
}

// rtdtemp on a PC whose data files lie in `folder`.
struct ProgramOn {
  explicit ProgramOn(const fs::path& folder) : files(folder) {}
  VirtualPc bench;
  DirectoryFiles files;
  Pc pc{bench.screen, bench.keys, bench.clock, bench.ports, files};
};

// rtdtemp's run as `member`: it loads PT100.DAT, channel 0's offset becomes
// `offset` and it saves; 0 when saved.
int rtdtemp_save_as(const Member& member, const fs::path& folder, float offset) {
  return in_child(&member, [&] {
           ProgramOn on(folder);
           rtdtemp::Rtdtemp program(on.pc);
           if (program.read_datefile() != 0) return 2;
           program.date.n[0] = offset;
           return program.write_datefile() == 0 ? 0 : 3;
         }).status;
}

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "two real users need root to become them";
    ::umask(022);
    shared = site.root() / "s";
    fs::create_directory(shared);
    ::chown(shared.c_str(), 0, site_group);
    ::chmod(shared.c_str(), 0775);
    for (int n = 1; n <= 4; ++n) {
      const fs::path json = site.root() / ("gen" + std::to_string(n) + ".json");
      write_bytes(json, generation_json(site.root() / "scratch", n));
      ::chmod(json.c_str(), 0644);
    }
  }
  std::string json(int n) const { return (site.root() / ("gen" + std::to_string(n) + ".json")).string(); }
  std::string file() const { return (shared / "PT100.DAT").string(); }
  void expect_owned(uid_t uid, gid_t gid, mode_t mode) const {
    const struct stat status = status_of(file());
    EXPECT_EQ(status.st_uid, uid);
    EXPECT_EQ(status.st_gid, gid);
    EXPECT_EQ(status.st_mode & 07777, mode);
  }

  SiteFolder site;
  fs::path shared;
};

TEST_F(SharedFolderTest, members_save_in_turn_and_the_file_keeps_its_group_and_mode) {
  write_bytes(file(), generation(0));
  ::chown(file().c_str(), first_owner, site_group);
  ::chmod(file().c_str(), 0664);

  Ran a = adc8cal_as(&member_a, {"import", json(1), file()});
  ASSERT_EQ(a.status, 0) << a.err;
  expect_owned(member_a.uid, site_group, 0664);
  Ran b = adc8cal_as(&member_b, {"import", json(2), file()});
  ASSERT_EQ(b.status, 0) << b.err;
  expect_owned(member_b.uid, site_group, 0664);
  EXPECT_EQ(read_bytes(file()), generation(2));
  EXPECT_EQ(read_bytes(file() + "~"), generation(1));

  // A program's save by a member alike, and the other member's after it.
  EXPECT_EQ(rtdtemp_save_as(member_a, shared, 7), 0);
  expect_owned(member_a.uid, site_group, 0664);
  EXPECT_EQ(rtdtemp_save_as(member_b, shared, 8), 0);
  expect_owned(member_b.uid, site_group, 0664);
  EXPECT_EQ(read_bytes(file() + "~"), generation(7));
  Ran restored = adc8cal_as(&member_a, {"restore", file()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_bytes(file()), generation(7));
  expect_owned(member_a.uid, site_group, 0664);
}

TEST_F(SharedFolderTest, in_a_folder_that_takes_no_new_file_the_backup_is_the_previous_generation_or_not_restored) {
  // The folder is root's alone; the file and its backup may be written by
  // the group.
  ::chmod(shared.c_str(), 0755);
  write_bytes(file(), generation(1));
  write_bytes(file() + "~", generation(0));
  for (const std::string& path : {file(), file() + "~"}) {
    ::chown(path.c_str(), first_owner, site_group);
    ::chmod(path.c_str(), 0664);
  }
  Ran a = adc8cal_as(&member_a, {"import", json(2), file()});
  ASSERT_EQ(a.status, 0) << a.err;
  Ran b = adc8cal_as(&member_b, {"import", json(3), file()});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(read_bytes(file()), generation(3));
  EXPECT_EQ(read_bytes(file() + "~"), generation(2));  // rewritten in place, not left at 0
  expect_owned(first_owner, site_group, 0664);

  // A backup the member may not rewrite stays as it was: it is older than
  // the file and restore refuses it.
  ::chmod((file() + "~").c_str(), 0644);
  wait_past_change_of(file() + "~");
  ASSERT_EQ(adc8cal_as(&member_a, {"import", json(4), file()}).status, 0);
  EXPECT_EQ(read_bytes(file() + "~"), generation(2));
  Ran restore = adc8cal_as(&member_a, {"restore", file()});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(read_bytes(file()), generation(4));
  EXPECT_EQ(std::count(restore.err.begin(), restore.err.end(), '\n'), 1) << restore.err;
  EXPECT_NE(restore.err.find("older than the file"), std::string::npos) << restore.err;
}

TEST_F(SharedFolderTest, import_and_restore_refuse_a_file_a_running_program_will_write_back) {
  write_bytes(file(), generation(1));
  write_bytes(file() + "~", generation(0));
  std::string own_name;
  std::getline(std::ifstream("/proc/self/comm"), own_name);
  {
    ProgramOn on(shared);
    rtdtemp::Rtdtemp running(on.pc);
    ASSERT_EQ(running.read_datefile(), 0);
    const std::string refusal = file() + ": " + own_name + " (pid " + std::to_string(::getpid()) +
                                ") has it loaded and will write it back; the previous file is unchanged\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"import", json(2), file()}, {"restore", file()}}) {
      const Ran ran = adc8cal_as(nullptr, args);
      EXPECT_EQ(ran.status, 1) << args[0];
      EXPECT_EQ(ran.err, "adc8cal: " + refusal) << args[0];
      EXPECT_EQ(read_bytes(file()), generation(1));
    }
    // The program's own save keeps its hold on the file it puts in place.
    running.date.n[0] = 5;
    ASSERT_EQ(running.write_datefile(), 0);
    EXPECT_EQ(adc8cal_as(nullptr, {"import", json(2), file()}).status, 1);
    EXPECT_EQ(read_bytes(file()), generation(5));
  }
  // Once it has ended, the import goes.
  const Ran ran = adc8cal_as(nullptr, {"import", json(2), file()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_bytes(file()), generation(2));
}

TEST_F(SharedFolderTest, the_recorder_only_reads_and_keeps_no_import_out) {
  const fs::path example = fs::path(ADC8_EXAMPLES_DIR) / "voltmtr.dat";
  fs::copy_file(example, shared / "voltmtr.dat");
  std::istringstream in;
  std::ostringstream text, err;
  ASSERT_EQ(adc8cal::run({"export", example.string()}, in, text, err), 0) << err.str();
  write_bytes(site.root() / "voltmtr.json", text.str());
  VirtualPc bench;
  DirectoryFiles files(shared);
  recorder::Options options;
  options.program = "voltmtr";
  const auto reading = recorder::make_program_reading(options, bench.ports, bench.clock, files);
  ASSERT_EQ(reading->load(), "");
  const Ran ran =
      adc8cal_as(nullptr, {"import", (site.root() / "voltmtr.json").string(), (shared / "voltmtr.dat").string()});
  EXPECT_EQ(ran.status, 0) << ran.err;
}

// The system's calls, which note under the folder's lock, at the rename that
// puts a save's new file in place, what the file held, what the backup holds
// and what the new file holds, as one line of a shared log.
class NotingFileCalls final : public FileCalls {
 public:
  NotingFileCalls(fs::path file, fs::path log) : file_(std::move(file)), log_(std::move(log)) {}
  int rename(const char* from, const char* to) override {
    if (fs::path(to) == file_) {
      const std::string line = offset_of(read_bytes(file_)) + " " + offset_of(read_bytes(file_.string() + "~")) +
                               " " + offset_of(read_bytes(from)) + "\n";
      const int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(121);
      ::close(fd);
    }
    return system_.rename(from, to);
  }
  int open(const char* path, int flags, mode_t mode) override { return system_.open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return system_.read(fd, buffer, size); }
  ssize_t write(int fd, const void* bytes, std::size_t size) override { return system_.write(fd, bytes, size); }
  int fsync(int fd) override { return system_.fsync(fd); }
  int ftruncate(int fd, off_t length) override { return system_.ftruncate(fd, length); }
  int close(int fd) override { return system_.close(fd); }
  int unlink(const char* path) override { return system_.unlink(path); }
  int link(const char* from, const char* to) override { return system_.link(from, to); }
  int fstat(int fd, struct stat* status) override { return system_.fstat(fd, status); }
  int lstat(const char* path, struct stat* status) override { return system_.lstat(path, status); }
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override {
    return system_.readlink(path, buffer, size);
  }
  int access_for_writing(const char* path) override { return system_.access_for_writing(path); }
  int fchmod(int fd, mode_t mode) override { return system_.fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return system_.fchown(fd, owner, group); }
  int list(const char* directory, std::vector<std::string>& names) override {
    return system_.list(directory, names);
  }
  int lock_directory(const char* directory) override { return system_.lock_directory(directory); }
  int lock_range(int fd, int command, struct flock* range) override { return system_.lock_range(fd, command, range); }
  int touch(int fd) override { return system_.touch(fd); }

 private:
  // A generation by its channel 0 offset; "-" for no file.
  static std::string offset_of(const std::string& bytes) {
    if (bytes.empty()) return "-";
    rtdtemp::Data date{};
    if (rtdtemp::decode_date_file(bytes, date)) return "?";
    return std::to_string(static_cast<int>(date.n[0]));
  }
  FileCalls& system_ = system_file_calls();
  fs::path file_;
  fs::path log_;
};

constexpr int writers = 4;
constexpr int saves_each = 250;

// What the folder holds besides the file and its backup.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != "PT100.DAT" && name != "PT100.DAT~") names.push_back(name);
  }
  return names;
}

TEST(ConcurrentSaves, a_thousand_saves_from_four_processes_each_back_up_the_one_before_it) {
  SiteFolder site;
  const fs::path folder = site.root() / "s";
  fs::create_directory(folder);
  const fs::path file = folder / "PT100.DAT";
  const fs::path log = site.root() / "saves.log";
  write_bytes(file, generation(0));
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    if (child == 0) {
      NotingFileCalls calls(file, log);
      DirectoryFiles files(folder, calls);
      for (int i = 0; i < saves_each; ++i)
        if (!files.save("PT100.DAT", generation(1 + w * saves_each + i)).saved()) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // One chain: each save replaced the file the save before it put in place,
  // which was then the backup; every generation was in place once.
  std::istringstream lines(read_bytes(log));
  std::string before, backup, after, last = "0", last_before = "-";
  std::set<std::string> placed;
  int saves = 0;
  while (lines >> before >> backup >> after) {
    ++saves;
    EXPECT_EQ(before, last) << "save " << saves;
    EXPECT_EQ(backup, before) << "save " << saves << ": the backup is not the file replaced";
    EXPECT_TRUE(placed.insert(after).second) << after << " put in place twice";
    last_before = before;
    last = after;
  }
  EXPECT_EQ(saves, writers * saves_each);
  EXPECT_EQ(read_bytes(file), generation(std::stoi(last)));
  EXPECT_EQ(read_bytes(file.string() + "~"), generation(std::stoi(last_before)));
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

TEST(ConcurrentSaves, a_thousand_imports_from_four_processes_all_succeed_each_after_the_other) {
  // On the disk: its flushes make the saves overlap as they do at a site.
  SiteFolder site(true);
  const fs::path folder = site.root() / "s";
  fs::create_directory(folder);
  const std::string file = (folder / "PT100.DAT").string();
  write_bytes(file, generation(0));
  std::vector<std::string> texts;
  for (int w = 0; w < writers; ++w) {
    texts.push_back((site.root() / ("gen" + std::to_string(w) + ".json")).string());
    write_bytes(texts.back(), generation_json(site.root() / "scratch", w + 1));
  }
  // Each process imports its generation again and again, as a loop in a
  // shell would. No program holds the file, so nothing may refuse them: each
  // waits for the one before it.
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (int w = 0; w < writers; ++w) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      int failed = 0;
      for (int i = 0; i < saves_each; ++i) {
        const Ran ran = adc8cal_as(nullptr, {"import", texts[static_cast<std::size_t>(w)], file});
        if (ran.status == 0 && ran.err.empty()) continue;
        ++failed;
        const std::string line = std::to_string(ran.status) + " " + ran.err;
        if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(2);
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    ::close(fds[1]);
    children.push_back(child);
    pipes.push_back(fds[0]);
  }
  int failures = 0;
  for (std::size_t w = 0; w < children.size(); ++w) {
    std::string said;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipes[w], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipes[w]);
    int status = 0;
    ::waitpid(children[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    failures += static_cast<int>(std::count(said.begin(), said.end(), '\n'));  // a line each
  }
  std::printf("concurrent imports: %d of %d failed\n", failures, writers * saves_each);
  std::set<std::string> generations;
  for (int w = 1; w <= writers; ++w) generations.insert(generation(w));
  EXPECT_TRUE(generations.count(read_bytes(file)));
  EXPECT_TRUE(generations.count(read_bytes(file + "~")));
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace adc8::testing
