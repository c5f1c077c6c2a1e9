// The data files on a real temporary directory; the disk's failures through
// the faulty file calls.
#include "platform/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/testing/faulty_file_calls.h"
#include "tests/harness/virtual_pc.h"

namespace adc8 {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileCalls;
using testing::FileCall;
using testing::wait_past_change_of;

// Each test gets a directory, a fault injector and a DirectoryFiles of its own, so files and
// injected failures do not carry over from one test to another.
class DataFilesTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  FaultyFileCalls calls;
  // Holds a reference to `calls` and is built from `dir`, so it must stay declared after both:
  // members are initialised in the order of declaration. A failure set on `calls` later in a test
  // reaches it through that reference.
  DirectoryFiles files{dir.path(), calls};

  fs::path path(const std::string& name) const { return dir.path() / name; }
  // Uses lstat, so a symbolic link is not followed. The mask drops the file type bits: 0100640
  // becomes 0640.
  mode_t mode_of(const std::string& name) const {
    // Zeroed first, so that a failed lstat gives mode 0 and not stray memory.
    struct stat status {};
    ::lstat(path(name).c_str(), &status);
    return status.st_mode & 07777;
  }
  // Tells a file written in place, which keeps its inode, from one replaced by a rename, which
  // brings the inode of the temporary.
  ino_t inode_of(const std::string& name) const {
    struct stat status {};
    ::lstat(path(name).c_str(), &status);
    return status.st_ino;
  }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    // The directory iterator promises no order, hence the sort by bytes: names with a leading dot
    // come first and lower-case ones such as "shared" last. Hidden names are included, so a
    // forgotten temporary shows up; subdirectories are not entered.
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir.path())) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
};

TEST_F(DataFilesTest, find_a_file_regardless_of_case_and_replace_it_whole) {
  EXPECT_EQ(files.load("PT100.DAT").status, LoadStatus::missing);
  dir.write("Pt100.Dat", "old");
  LoadResult loaded = files.load("PT100.DAT");
  EXPECT_EQ(loaded.status, LoadStatus::loaded);
  EXPECT_EQ(loaded.bytes, "old");
  EXPECT_TRUE(files.save("PT100.DAT", "new").saved());
  EXPECT_EQ(dir.read("Pt100.Dat"), "new");
  // The save must go to the existing spelling; a second file under the requested one would show
  // here.
  EXPECT_FALSE(dir.exists("PT100.DAT"));
}

TEST_F(DataFilesTest, of_several_spellings_the_exact_one_or_else_the_first_in_byte_order_is_taken) {
  dir.write("pt100.dat", "lower");
  dir.write("Pt100.dat", "mixed");
  dir.write("PT100.DAT", "upper");
  EXPECT_EQ(files.load("pt100.dat").bytes, "lower");
  // No file is spelt this way, so byte order decides: after the equal "P", "T" (0x54) comes before
  // "t" (0x74).
  EXPECT_EQ(files.load("pT100.Dat").bytes, "upper");
  EXPECT_TRUE(files.save("pT100.Dat", "new").saved());
  EXPECT_EQ(dir.read("PT100.DAT"), "new");
  EXPECT_EQ(dir.read("Pt100.dat"), "mixed");
  EXPECT_EQ(dir.read("pt100.dat"), "lower");
}

TEST_F(DataFilesTest, a_new_file_gets_the_usual_permissions_and_a_replaced_one_keeps_its_own) {
  // The umask belongs to the whole process, so it is fixed for the test and put back at the end.
  // With 022 a new file gets 0666 less 022, which is 0644. The checks are EXPECT and not ASSERT,
  // so a failing one still reaches the restoring call.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(files.save("PT100.DAT", "new").saved());
  EXPECT_EQ(mode_of("PT100.DAT"), 0644u);
  ::chmod(path("PT100.DAT").c_str(), 0640);
  // 0640 is not what the umask would give, so the mode can only come from the file replaced.
  EXPECT_TRUE(files.save("PT100.DAT", "again").saved());
  EXPECT_EQ(mode_of("PT100.DAT"), 0640u);
  ::umask(mask);
}

TEST_F(DataFilesTest, saved_by_the_administrator_a_file_keeps_its_owner_and_group) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  dir.write("PT100.DAT", "old");
  // The numbers need not belong to existing accounts. ASSERT, as the checks below mean nothing if
  // the owner was not changed.
  ASSERT_EQ(::chown(path("PT100.DAT").c_str(), 1234, 5678), 0);
  EXPECT_TRUE(files.save("PT100.DAT", "new").saved());
  struct stat status {};
  ::stat(path("PT100.DAT").c_str(), &status);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
  EXPECT_EQ(dir.read("PT100.DAT"), "new");
}

TEST_F(DataFilesTest, a_read_only_file_is_not_replaced) {
  struct Case {
    const char* what;
    mode_t mode;
    int access_error;  // the writing check fails with this (0: not made to fail)
  };
  const Case cases[] = {
      {"mode 0444", 0444, 0},
      {"read-only mount", 0644, EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ends the failure set by the previous case. The chmod after it makes the file left at 0444
    // writable again for the rewrite; on the first pass there is no file yet and its failure is
    // ignored.
    calls.heal();
    ::chmod(path("PT100.DAT").c_str(), 0644);
    dir.write("PT100.DAT", "old");
    ::chmod(path("PT100.DAT").c_str(), c.mode);
    if (c.access_error) calls.fail(FileCall::access_for_writing, c.access_error);
    SaveResult result = files.save("PT100.DAT", "new");
    EXPECT_EQ(result.status, SaveStatus::cannot_create);
    EXPECT_EQ(result.failure, SaveFailure::not_permitted);
    // With mode 0444 no call is made to fail, yet EACCES is expected, for root as well.
    EXPECT_EQ(result.error_number, c.access_error ? c.access_error : EACCES);
    EXPECT_EQ(dir.read("PT100.DAT"), "old");
    EXPECT_EQ(mode_of("PT100.DAT"), c.mode);
    EXPECT_EQ(names(), std::vector<std::string>{"PT100.DAT"});
  }
}

TEST_F(DataFilesTest, a_writable_file_in_a_directory_that_takes_no_new_file_is_written_in_place) {
  dir.write("PT100.DAT", "a longer old calibration");
  ::chmod(path("PT100.DAT").c_str(), 0640);
  const ino_t inode = inode_of("PT100.DAT");
  // The last two arguments let 0 calls succeed and then fail 1, so the second open, that of the
  // file itself, goes through.
  calls.fail(FileCall::open, EACCES, 0, 1);  // the temporary file's, not the file's own
  SaveResult result = files.save("PT100.DAT", "new");
  ASSERT_TRUE(result.saved()) << result.error_number;
  // The old content has 24 bytes and the new one 3, so a tail left by a missing truncation would
  // show.
  EXPECT_EQ(dir.read("PT100.DAT"), "new");
  EXPECT_EQ(inode_of("PT100.DAT"), inode);
  EXPECT_EQ(mode_of("PT100.DAT"), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"PT100.DAT"});

  // Without a file to write in place, the refusal stands.
  calls.fail(FileCall::open, EACCES);
  result = files.save("NEW.DAT", "new");
  EXPECT_EQ(result.status, SaveStatus::cannot_create);
  EXPECT_EQ(result.failure, SaveFailure::not_permitted);
  EXPECT_FALSE(dir.exists("NEW.DAT"));
}

TEST_F(DataFilesTest, a_directory_the_user_may_not_write_still_takes_the_file_in_place) {
  if (::geteuid() == 0) GTEST_SKIP() << "the administrator may write any directory";
  dir.write("PT100.DAT", "old");
  ::chmod(dir.path().c_str(), 0555);
  // The result is kept and the directory made writable again before anything is checked, since
  // entries cannot be removed from a 0555 directory.
  SaveResult result = files.save("PT100.DAT", "new");
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_TRUE(result.saved());
  EXPECT_EQ(dir.read("PT100.DAT"), "new");
}

TEST_F(DataFilesTest, written_in_place_the_file_leaves_its_previous_generation_in_the_backup_or_none_to_restore) {
  EXPECT_TRUE(files.save("PT100.DAT", "first").saved());
  EXPECT_TRUE(files.save("PT100.DAT", "second").saved());
  const ino_t backup_inode = inode_of("PT100.DAT~");
  calls.fail(FileCall::open, EACCES, 0, 1);  // the folder takes no new file
  SaveResult result = files.save("PT100.DAT", "third");
  ASSERT_TRUE(result.saved()) << result.error_number;
  EXPECT_TRUE(result.backup_kept);
  EXPECT_EQ(dir.read("PT100.DAT"), "third");
  EXPECT_EQ(dir.read("PT100.DAT~"), "second");
  EXPECT_EQ(inode_of("PT100.DAT~"), backup_inode);
  // That backup is the generation before the file: it may be restored.
  DirectoryFiles tool(dir.path());
  EXPECT_TRUE(tool.save("PT100.DAT", "second", SaveRule::restoring_backup).saved());
  EXPECT_EQ(dir.read("PT100.DAT~"), "third");

  // A backup that may not be written, or that is a second name of another
  // file, is left as it is; it is older than the file and no restore takes
  // it.
  for (const char* how : {"read-only", "linked"}) {
    SCOPED_TRACE(how);
    dir.write("PT100.DAT~", "stale");
    if (how == std::string("read-only")) ::chmod(path("PT100.DAT~").c_str(), 0444);
    else ASSERT_EQ(::link(path("PT100.DAT~").c_str(), path("mine.dat").c_str()), 0);
    wait_past_change_of(path("PT100.DAT~"));
    calls.fail(FileCall::open, EACCES, 0, 1);
    result = files.save("PT100.DAT", "fourth");
    ASSERT_TRUE(result.saved());
    EXPECT_FALSE(result.backup_kept);
    EXPECT_EQ(dir.read("PT100.DAT~"), "stale");
    const SaveResult restored = tool.save("PT100.DAT", "stale", SaveRule::restoring_backup);
    EXPECT_EQ(restored.status, SaveStatus::refused);
    EXPECT_EQ(restored.refusal, SaveRefusal::backup_older);
    EXPECT_EQ(dir.read("PT100.DAT"), "fourth");
    ::chmod(path("PT100.DAT~").c_str(), 0644);
  }
  EXPECT_EQ(dir.read("mine.dat"), "stale");
}

TEST_F(DataFilesTest, a_file_loaded_with_a_hold_is_refused_to_an_import_until_its_program_ends) {
  std::string own_name;
  std::getline(std::ifstream("/proc/self/comm"), own_name);
  DirectoryFiles tool(dir.path());
  const std::string held_line =
      own_name + " (pid " + std::to_string(::getpid()) + ") has it loaded and will write it back";
  // A program that found no file holds the one its first save makes.
  EXPECT_EQ(files.load_and_hold("PT100.DAT").status, LoadStatus::missing);
  EXPECT_TRUE(tool.save("PT100.DAT", "imported", SaveRule::unless_held).saved());
  EXPECT_TRUE(files.save("PT100.DAT", "the program's").saved());
  for (const char* step : {"first save", "second save"}) {
    SCOPED_TRACE(step);
    const SaveResult refused = tool.save("PT100.DAT", "imported", SaveRule::unless_held);
    EXPECT_EQ(refused.status, SaveStatus::refused);
    EXPECT_EQ(refused.refusal, SaveRefusal::held);
    EXPECT_EQ(save_failure_reason(refused), held_line);
    EXPECT_TRUE(files.save("PT100.DAT", "the program's again").saved());
  }
  // Another program's save is not refused; the import is, once the program
  // has loaded the file again, until it ends.
  EXPECT_TRUE(tool.save("PT100.DAT", "another program's").saved());
  ASSERT_EQ(files.load_and_hold("PT100.DAT").bytes, "another program's");
  EXPECT_EQ(tool.save("PT100.DAT", "imported", SaveRule::unless_held).status, SaveStatus::refused);
  files.release("PT100.DAT");
  EXPECT_TRUE(tool.save("PT100.DAT", "imported", SaveRule::unless_held).saved());
  // A file this user may not write is never written back: no hold.
  ::chmod(path("PT100.DAT").c_str(), 0444);
  EXPECT_EQ(files.load_and_hold("PT100.DAT").status, LoadStatus::loaded);
  ::chmod(path("PT100.DAT").c_str(), 0644);
  EXPECT_TRUE(tool.save("PT100.DAT", "imported again", SaveRule::unless_held).saved());
}

TEST_F(DataFilesTest, a_failed_save_leaves_the_old_file_and_no_temporary_and_says_why) {
  struct Case {
    const char* what;
    FileCall call;
    // How many calls of this kind go through before the failing one.
    std::size_t succeeding;
    int error_number;
    SaveStatus status;
    SaveFailure failure;
  };
  // The status tells how far the save came: a failed open of the temporary is cannot_create, while
  // a failure once it exists is write_failed. The case with error 0 stands for a short write,
  // which leaves no error number to report.
  const Case cases[] = {
      {"no room for the temporary", FileCall::open, 0, ENOSPC, SaveStatus::cannot_create, SaveFailure::no_space},
      {"disk full while writing", FileCall::write, 0, ENOSPC, SaveStatus::write_failed, SaveFailure::no_space},
      {"quota used up", FileCall::write, 0, EDQUOT, SaveStatus::write_failed, SaveFailure::no_space},
      {"a write that takes nothing", FileCall::write, 0, 0, SaveStatus::write_failed, SaveFailure::short_write},
      {"no room when flushing", FileCall::fsync, 0, ENOSPC, SaveStatus::write_failed, SaveFailure::no_space},
      {"input/output error on close", FileCall::close, 0, EIO, SaveStatus::write_failed, SaveFailure::other},
      {"rename refused", FileCall::rename, 0, EPERM, SaveStatus::write_failed, SaveFailure::not_permitted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.heal();
    dir.write("PT100.DAT", "old");
    calls.fail(c.call, c.error_number, c.succeeding);
    SaveResult result = files.save("PT100.DAT", "new");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.error_number, c.error_number);
    calls.heal();
    EXPECT_EQ(dir.read("PT100.DAT"), "old");
    // Neither a temporary nor a backup may remain, even when the failure comes as late as the
    // rename.
    EXPECT_EQ(names(), std::vector<std::string>{"PT100.DAT"});
  }
}

TEST_F(DataFilesTest, the_file_replaced_is_kept_as_one_backup_with_its_mode_and_a_failed_save_keeps_the_backup) {
  EXPECT_TRUE(files.save("PT100.DAT", "first").saved());
  EXPECT_EQ(names(), std::vector<std::string>{"PT100.DAT"});  // nothing was replaced
  ::chmod(path("PT100.DAT").c_str(), 0640);
  EXPECT_TRUE(files.save("pt100.dat", "second").saved());
  EXPECT_TRUE(files.save("PT100.DAT", "third").saved());
  EXPECT_EQ(names(), (std::vector<std::string>{"PT100.DAT", "PT100.DAT~"}));
  // Three saves leave "third" in the file and "second" in the backup; "first" is gone, as only one
  // generation is kept.
  EXPECT_EQ(dir.read("PT100.DAT~"), "second");
  EXPECT_EQ(mode_of("PT100.DAT~"), 0640u);
  EXPECT_EQ(files.backup_of("pt100.dat"), path("PT100.DAT~"));

  // A save that fails at its last step leaves file and backup as they were.
  calls.fail(FileCall::rename, EIO);
  EXPECT_FALSE(files.save("PT100.DAT", "fourth").saved());
  calls.heal();
  EXPECT_EQ(dir.read("PT100.DAT"), "third");
  EXPECT_EQ(dir.read("PT100.DAT~"), "second");
  EXPECT_EQ(names(), (std::vector<std::string>{"PT100.DAT", "PT100.DAT~"}));

  // Without hard links (a FAT stick) the backup is a copy; where not even
  // that can be made the save goes on, and the older backup goes rather than
  // pass for the file just replaced.
  calls.fail(FileCall::link, EPERM);
  EXPECT_TRUE(files.save("PT100.DAT", "fifth").saved());
  EXPECT_EQ(dir.read("PT100.DAT~"), "third");
  EXPECT_EQ(mode_of("PT100.DAT~"), 0640u);
  // The link failure is still in force, so the backup has to be a copy. The first write, of the
  // new file, succeeds and the second fails.
  calls.fail(FileCall::write, ENOSPC, 1, 1);  // the copy's write, after the new file's
  EXPECT_TRUE(files.save("PT100.DAT", "sixth").saved());
  calls.heal();
  EXPECT_EQ(dir.read("PT100.DAT"), "sixth");
  // The backup held "third" while the file replaced held "fifth", so keeping it would mislead.
  EXPECT_EQ(names(), std::vector<std::string>{"PT100.DAT"});

  // Behind a link the backup lies beside the file itself.
  fs::create_directory(path("shared"));
  dir.write("shared/cal.dat", "old");
  fs::create_symlink("shared/cal.dat", path("VOLTDIO.DAT"));
  EXPECT_TRUE(files.save("VOLTDIO.DAT", "new").saved());
  EXPECT_EQ(dir.read("shared/cal.dat~"), "old");
  EXPECT_EQ(files.backup_of("VOLTDIO.DAT"), path("shared/cal.dat~"));
}

// A process id that no process has: a child's that has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string temporary_of(const std::string& file, const std::string& host, pid_t pid) {
  return "." + file + ".adc8-save." + host + "." + std::to_string(pid) + ".a1B2c3";
}

TEST_F(DataFilesTest, a_save_removes_only_its_own_temporaries_left_by_a_process_that_ended) {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const pid_t ended = ended_process();
  dir.write("PT100.DAT", "old");
  const std::string dead = temporary_of("PT100.DAT", host, ended);
  // A person's own hidden copies, another writer's temporaries (a process
  // that runs, another host's) and the old six-letter names all stay.
  const std::vector<std::string> kept = {".PT100.DAT.backup", ".pt100.dat.master", ".PT100.DAT.a1B2c3",
                                         ".pt100.dat.ZZZZZZ", temporary_of("PT100.DAT", host, 1),
                                         temporary_of("PT100.DAT", "elsewhere", ended),
                                         temporary_of("OTHER.DAT", host, ended), dead + "x"};
  for (const std::string& name : kept) dir.write(name, "kept");
  dir.write(dead, "left by a killed save");
  fs::create_directory(path(temporary_of("PT100.DAT", host, ended_process())));
  EXPECT_TRUE(files.save("PT100.DAT", "new").saved());
  for (const std::string& name : kept) EXPECT_EQ(dir.read(name), "kept") << name;
  EXPECT_FALSE(dir.exists(dead));
  EXPECT_EQ(names().size(), kept.size() + 3);  // the file, its backup and the directory
  EXPECT_EQ(dir.read("PT100.DAT"), "new");
}

TEST_F(DataFilesTest, a_linked_file_is_saved_where_the_link_points_and_the_link_stays) {
  fs::create_directory(path("shared"));
  dir.write("shared/calibration.dat", "old");
  ::chmod(path("shared/calibration.dat").c_str(), 0600);
  // A relative target counts from the directory of the link, not from the current one; the link
  // below has an absolute target, so both kinds are followed.
  fs::create_symlink("shared/calibration.dat", path("PT100.DAT"));
  fs::create_symlink(path("PT100.DAT"), path("VOLTDIO.DAT"));  // a link to the link
  EXPECT_TRUE(files.save("pt100.dat", "new").saved());
  EXPECT_TRUE(fs::is_symlink(path("PT100.DAT")));
  EXPECT_EQ(dir.read("shared/calibration.dat"), "new");
  EXPECT_EQ(mode_of("shared/calibration.dat"), 0600u);
  EXPECT_TRUE(files.save("VOLTDIO.DAT", "newer").saved());
  EXPECT_TRUE(fs::is_symlink(path("VOLTDIO.DAT")));
  EXPECT_EQ(dir.read("shared/calibration.dat"), "newer");
  // The backups lie in "shared", which names() does not enter, so nothing may appear beside the
  // links.
  EXPECT_EQ(names(), (std::vector<std::string>{"PT100.DAT", "VOLTDIO.DAT", "shared"}));

  // A link to a file yet to be made makes it; a loop of links is an error.
  fs::create_symlink("shared/new.dat", path("NEW.DAT"));
  EXPECT_TRUE(files.save("NEW.DAT", "made").saved());
  EXPECT_EQ(dir.read("shared/new.dat"), "made");
  // The link points to itself, so following it never reaches a file.
  fs::create_symlink("LOOP.DAT", path("LOOP.DAT"));
  SaveResult loop = files.save("LOOP.DAT", "x");
  EXPECT_EQ(loop.status, SaveStatus::cannot_create);
  EXPECT_EQ(loop.error_number, ELOOP);
}

TEST_F(DataFilesTest, only_a_regular_file_loads_and_never_more_than_its_bound) {
  ASSERT_EQ(::mkfifo(path("PT100.DAT").c_str(), 0644), 0);  // would block an ordinary open
  LoadResult fifo = files.load("PT100.DAT");
  EXPECT_EQ(fifo.status, LoadStatus::cannot_open);
  EXPECT_EQ(fifo.error_number, EINVAL);

  // The link is followed to a character device, which is refused for not being a regular file,
  // before the bound on reading matters.
  fs::create_symlink("/dev/zero", path("ZERO.DAT"));  // endless
  EXPECT_EQ(files.load("ZERO.DAT").status, LoadStatus::cannot_open);
  fs::create_directory(path("X.DAT"));
  EXPECT_EQ(files.load("X.DAT").error_number, EISDIR);
  // A save does not replace what is no regular file either.
  EXPECT_EQ(files.save("PT100.DAT", "new").status, SaveStatus::cannot_create);
  EXPECT_TRUE(fs::is_fifo(path("PT100.DAT")));

  // 2 GB, nearly all of it a hole: only the bound is read.
  dir.write("BIG.DAT", "start");
  // Growing the file adds zeros without writing them, so the test needs little disk space.
  fs::resize_file(path("BIG.DAT"), 2'000'000'000);
  LoadResult big = files.load("BIG.DAT");
  EXPECT_EQ(big.status, LoadStatus::loaded);
  EXPECT_EQ(big.bytes.size(), DataFiles::text_file_limit);
  EXPECT_EQ(big.bytes.substr(0, 5), "start");
  // The caller's bound replaces the default: 192 + 64 gives 256 bytes.
  EXPECT_EQ(files.load("BIG.DAT", 192 + 64).bytes.size(), 256u);
}

}  // namespace
}  // namespace adc8
