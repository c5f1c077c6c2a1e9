// The card's lock: one holder at a time, named to the one refused, and free
// again the moment its holder ends, however it ends; the launcher asks for it
// before anything else.
#include "launchers/hardware/card_lock.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "launchers/hardware/run_on_card.h"

namespace adc8::launch {
namespace {

// A folder for the lock files of one test, with the process id in its name so that test programs
// running side by side keep apart; the destructor removes it with all its files.
struct LockFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("adc8-lock-test-" + std::to_string(getpid()));
  LockFolder() { std::filesystem::create_directories(path); }
  ~LockFolder() { std::filesystem::remove_all(path); }
  std::string read() const {
    std::ifstream file(card_lock_path(path, 0x100));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST(CardLock, one_holder_at_a_time_named_to_the_one_refused_and_free_once_it_ends) {
  LockFolder folder;
  EXPECT_EQ(card_lock_path(folder.path, 0x100), folder.path.string() + "/adc8-0x100.lock");
  std::string error;
  {
    std::unique_ptr<CardLock> first = CardLock::take(folder.path, 0x100, "tcmeter", error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(folder.read(), "tcmeter " + std::to_string(getpid()) + "\n");
    // Another holder of the file (flock locks belong to the open file).
    EXPECT_EQ(CardLock::take(folder.path, 0x100, "rtdtemp", error), nullptr);
    EXPECT_EQ(error, "the card at 0x100 is in use by tcmeter, pid " + std::to_string(getpid()));
    // Another card is another lock.
    EXPECT_NE(CardLock::take(folder.path, 0x300, "rtdtemp", error), nullptr);
  }
  // The end of the block closed the first lock, but its file stays, and the next holder writes its
  // own name over the old one. The text outlives this lock too, which ends with the statement.
  EXPECT_NE(CardLock::take(folder.path, 0x100, "mvmeter", error), nullptr) << error;
  EXPECT_EQ(folder.read(), "mvmeter " + std::to_string(getpid()) + "\n");

  // A holder killed outright leaves the lock free at once.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string child_error;
    auto lock = CardLock::take(folder.path, 0x100, "voltmtr", child_error);
    // The byte goes out only after take has returned, so the parent's blocking read ends once the
    // lock is settled, and '1' says it is held.
    [[maybe_unused]] const ssize_t n = write(ready[1], lock ? "1" : "0", 1);
    // Keeps the lock until the kill. _exit runs no destructors, so the child would not remove the
    // folder the parent still uses.
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, '1');
  EXPECT_EQ(CardLock::take(folder.path, 0x100, "rtdtemp", error), nullptr);
  EXPECT_EQ(error, "the card at 0x100 is in use by voltmtr, pid " + std::to_string(child));
  kill(child, SIGKILL);
  // kill only sends the signal. Waiting until the child has ended makes sure its descriptor, and
  // the lock with it, is gone before the next take.
  waitpid(child, nullptr, 0);
  EXPECT_NE(CardLock::take(folder.path, 0x100, "rtdtemp", error), nullptr) << error;
  close(ready[0]);
  close(ready[1]);

  // A holder's name that is no plain name is not repeated.
  {
    auto holder = CardLock::take(folder.path, 0x100, "tcmeter", error);
    // The advisory lock does not stop this write. The text begins with an escape character, which
    // the scan set in holder_of does not accept, so the scan yields no name.
    std::ofstream(card_lock_path(folder.path, 0x100)) << "\x1b[2J 99\n";
    EXPECT_EQ(CardLock::take(folder.path, 0x100, "rtdtemp", error), nullptr);
    EXPECT_EQ(error, "the card at 0x100 is in use by another program");
  }

  // No folder for the lock: refused, saying so.
  EXPECT_EQ(CardLock::take(folder.path / "none", 0x100, "rtdtemp", error), nullptr);
  // With the folder absent, creating the file fails with ENOENT too, not EEXIST, so open_lock_file
  // gives up on its first attempt and errno still holds the reason.
  EXPECT_EQ(error, "cannot lock the card at 0x100: " + (folder.path / "none").string() +
                       "/adc8-0x100.lock: No such file or directory");
}

// Whatever another user puts in the lock's place, the program is refused in
// one line at once: it never waits on the open, whoever runs it. Taken in a
// child (as an ordinary user where the test runs as root, whom no file mode
// stops), which an alarm ends should the open hang.
TEST(CardLock, anything_but_a_regular_file_in_its_place_is_refused_at_once) {
  LockFolder folder;
  std::filesystem::permissions(folder.path, std::filesystem::perms::all);
  const std::string lock = card_lock_path(folder.path, 0x100);
  const std::string target = (folder.path / "elsewhere").string();
  std::ofstream(target) << "kept\n";
  struct Hostile {
    const char* what;
    std::function<void()> make;
    std::string error;
  };
  const std::string refused = "cannot lock the card at 0x100: " + lock + ": ";
  const std::vector<Hostile> cases = {
      {"a FIFO only readable", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0444), 0); }, refused + "not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); }, refused + "not a regular file"},
      {"a symbolic link", [&] { std::filesystem::create_symlink(target, lock); },
       refused + "a symbolic link, not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(lock); }, refused + "Is a directory"},
  };
  for (const Hostile& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    std::filesystem::remove_all(lock);
    hostile.make();
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    if (child == 0) {
      alarm(5);
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      std::string error;
      const bool taken = CardLock::take(folder.path, 0x100, "rtdtemp", error) != nullptr;
      const std::string said = (taken ? "taken" : error);
      [[maybe_unused]] const ssize_t n = write(answer[1], said.data(), said.size());
      _exit(0);
    }
    close(answer[1]);
    std::string said;
    char text[256];
    for (ssize_t n; (n = read(answer[0], text, sizeof text)) > 0;) said.append(text, static_cast<std::size_t>(n));
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child hung or failed: " << status;
    EXPECT_EQ(said, hostile.error);
  }
  // The link's target is left as it was.
  std::ifstream kept(target);
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "kept");
}

TEST(CardLock, its_own_folder_where_there_is_one_else_the_shared_one) {
  LockFolder folder;
  const std::string own = (folder.path / "adc8").string(), shared = (folder.path / "lock").string();
  EXPECT_EQ(card_lock_folder(own, shared), shared);
  std::filesystem::create_directory_symlink(folder.path, own);
  EXPECT_EQ(card_lock_folder(own, shared), shared);  // a link to a folder is not the folder
  std::filesystem::remove(own);
  std::filesystem::create_directory(own);
  EXPECT_EQ(card_lock_folder(own, shared), own);
}

struct NoCard final : PortBus {
  std::uint8_t inb(std::uint16_t) override { return 0xFF; }
  std::uint16_t inw(std::uint16_t) override { return 0xFFFF; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}
};

TEST(CardLock, a_card_in_use_is_refused_in_one_line_before_the_terminal_or_any_file) {
  LockFolder folder;
  std::string error;
  auto holder = CardLock::take(folder.path, 0x100, "tcmeter", error);
  ASSERT_NE(holder, nullptr);
  std::vector<std::string> steps;
  // Each step but the lock adds its name to steps, which then shows the order the launcher called
  // them in.
  CardRun run{
      [&](std::string&) -> std::unique_ptr<PortBus> {
        steps.push_back("take ports");
        return std::make_unique<NoCard>();
      },
      [&](std::string&) { return steps.push_back("drop capabilities"), true; },
      [&](PortBus&, const Program&) { return steps.push_back("run"), 0; },
      [&](const char* program, std::string& why) { return CardLock::take(folder.path, 0x100, program, why); },
  };
  for (bool with_terminal : {true, false}) {
    testing::internal::CaptureStderr();
    const auto record = [&](PortBus&, Clock&) { return steps.push_back("record"), 0; };
    const int status = with_terminal ? run_on_card("voltmtr", [](Pc&) { return 0; }, run) : use_card("adc8log", record, run);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(with_terminal ? "voltmtr" : "adc8log") + ": the card at 0x100 is in use by tcmeter, pid " +
                  std::to_string(getpid()) + "\n");
  }
  // One entry for each of the two launches: the ports were taken, then the lock was refused, and
  // no later step ran.
  EXPECT_EQ(steps, (std::vector<std::string>{"take ports", "take ports"}));
  steps.clear();
  holder.reset();
  // 7 differs from the refusal's 1, which shows that the result of record is handed back.
  EXPECT_EQ(use_card("adc8log", [&](PortBus&, Clock&) { return steps.push_back("record"), 7; }, run), 7);
  EXPECT_EQ(steps, (std::vector<std::string>{"take ports", "drop capabilities", "record"}));
}

}  // namespace
}  // namespace adc8::launch
