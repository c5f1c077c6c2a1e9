// /init of the emulated PC: runs the project's x86 port code on the PC's
// real port bus, phase after phase, and ends the emulator with the number of
// phases that failed their own checks. Before each phase it writes the
// phase's number to the marker port, so that the host can cut the
// emulator's port log into phases and check every access of each.
//
// Phases:
//   1 the card steps of rtdtemp through the x86 port bus
//   2 the same bus asked for without permission: refused with a message
//   3 libhwport.so loaded by a small client
//   4 the same client without permission: every call returns, no access
//   5 the rtdtemp program on a terminal, driven with F1, F10, F10
//   6 the rtdtemp program without permission: its one-line refusal
//   7 rtdtemp installed as the package installs it (root:adc8, mode 0750,
//     the file capability cap_sys_rawio+ep), run by a user in the group:
//     the real ports without sudo, and no capability left once it has them
//   8 the same installed program and a user not in the group: refused
//   9 and on: each further program of /work/programs on a terminal, driven
//     with its keys, its data file in its own work folder
//  20 adc8log recording rtdtemp's channels on the real ports, and while it
//     runs a second program refused the card in one line
//  21 and on: adc8log recording each further program of /work/recordings
//     for a few sweeps, the program's data file in its own work folder
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/x86/x86_port_bus.h"
#include "tests/qemu/card_steps.h"

namespace {

// The emulator's exit device: writing v there ends it with status 2v+1.
constexpr unsigned short exit_port = 0xf4;
constexpr uid_t nobody = 65534;

constexpr const char* rtdtemp_path = "/bin/rtdtemp";
constexpr const char* adc8log_path = "/bin/adc8log";
constexpr int adc8log_phase = 20;
constexpr const char* hwport_client_path = "/bin/hwport_client";
constexpr const char* hwport_library_path = "/lib/libhwport.so";
constexpr const char* library_path = "LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib";

// F1 to F10 of the Linux console, as its terminfo entry names them.
constexpr const char* function_keys[] = {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E",
                                         "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
// The programs the host put in besides rtdtemp, one a line: "PHASE NAME
// DATA_FILE STEPS...".
constexpr const char* program_runs_path = "/work/programs";
// adc8log's recordings of those programs, one a line: "PHASE NAME
// OPTIONS...".
constexpr const char* recordings_path = "/work/recordings";

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("guest: ", stdout);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  va_end(args);
}

void mark_phase(int phase) { outb(static_cast<unsigned char>(phase), adc8::qemu::marker_port); }

[[noreturn]] void end_emulator(int failures) {
  std::fflush(stdout);
  outb(static_cast<unsigned char>(failures), exit_port);
  // Only reached when the exit device is missing: power off, which the host
  // takes for a guest that fell through.
  reboot(RB_POWER_OFF);
  for (;;) pause();
}

std::uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

// A child starts without the ports /init holds (the kernel hands them down
// through fork and exec): whatever it reaches it has to ask for itself.
pid_t fork_without_ports() {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) ioperm(0, 0x10000, 0);
  return pid;
}

// Who a child runs as.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

bool become(const User& user) {
  return setgroups(user.groups.size(), user.groups.data()) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

bool drop_privileges() { return become({nobody, nobody, {}}); }

// The exit status of a child, or -1 with the reason said when it died.
int wait_child(pid_t pid, const char* what) {
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) {
    say("%s: waitpid: %s", what, std::strerror(errno));
    return -1;
  }
  if (WIFSIGNALED(status)) {
    say("%s: killed by signal %d", what, WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

bool card_steps() {
  std::string error;
  std::unique_ptr<adc8::X86PortBus> bus = adc8::X86PortBus::acquire(0x100, 3, error);
  if (!bus) {
    say("card steps: %s", error.c_str());
    return false;
  }
  adc8::VirtualClock clock;
  adc8::qemu::CardStepsResult result = adc8::qemu::run_card_steps(*bus, clock);
  say("card steps: readings %.1f %.1f, output 0x%02x, inputs %s", result.first_reading, result.second_reading,
      result.output_after, result.inputs.c_str());
  // All ones on the bus: the count 4095 on every conversion.
  return result.first_reading == 4095.0f && result.second_reading == 4095.0f && result.output_after == 0x10;
}

bool bus_refused() {
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    if (!drop_privileges()) {
      say("refusal: cannot drop root: %s", std::strerror(errno));
      _exit(3);
    }
    std::string error;
    std::unique_ptr<adc8::X86PortBus> bus = adc8::X86PortBus::acquire(0x100, 3, error);
    if (bus) {
      say("refusal: the ports were granted to uid %d", static_cast<int>(getuid()));
      _exit(1);
    }
    say("refusal: %s", error.c_str());
    // Clear: it names the ports and the kernel's answer.
    bool clear = error.find("0x100-0x102") != std::string::npos && error.find(std::strerror(EPERM)) != std::string::npos;
    _exit(clear ? 0 : 2);
  }
  return wait_child(pid, "refusal") == 0;
}

bool hwport_client(bool as_root) {
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    if (!as_root && !drop_privileges()) _exit(126);
    char* argv[] = {const_cast<char*>(hwport_client_path), const_cast<char*>(hwport_library_path), nullptr};
    char* envp[] = {const_cast<char*>(library_path), nullptr};
    execve(hwport_client_path, argv, envp);
    say("hwport: cannot start %s: %s", hwport_client_path, std::strerror(errno));
    _exit(127);
  }
  int status = wait_child(pid, "hwport");
  if (status != 0) say("hwport: client ended with %d", status);
  return status == 0;
}

bool hwport_with_permission() { return hwport_client(true); }
bool hwport_without_permission() { return hwport_client(false); }

// A program on a terminal of its own: its output is taken and thrown away
// while it runs, so that it never blocks on a full terminal.
class TerminalPump {
 public:
  TerminalPump(const char* name, int master, pid_t pid) : name_(name), master_(master), pid_(pid) {}

  // Takes output for `ms` milliseconds, or until the program has ended.
  void run(std::uint64_t ms) {
    std::uint64_t end = now_ms() + ms;
    for (std::uint64_t now = now_ms(); now < end && running(); now = now_ms()) take(static_cast<int>(end - now));
  }
  // Takes output until none has come for `quiet_ms`, `max_ms` at most.
  bool until_quiet(std::uint64_t quiet_ms, std::uint64_t max_ms) {
    std::uint64_t end = now_ms() + max_ms;
    std::size_t before = bytes_;
    while (now_ms() < end && running()) {
      std::size_t seen = bytes_;
      run(quiet_ms);
      if (bytes_ == seen && bytes_ > before) return true;
    }
    return false;
  }
  void send(const char* keys) {
    if (write(master_, keys, std::strlen(keys)) < 0) say("%s: cannot send keys: %s", name_, std::strerror(errno));
  }
  // The program's exit status once it has ended; kills it after `max_ms`.
  int finish(std::uint64_t max_ms) {
    run(max_ms);
    if (running()) {
      say("%s: still running %llu ms after the last key; killed", name_, static_cast<unsigned long long>(max_ms));
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return -1;
    }
    if (WIFSIGNALED(status_)) {
      say("%s: killed by signal %d", name_, WTERMSIG(status_));
      return -1;
    }
    return WEXITSTATUS(status_);
  }
  std::size_t bytes() const { return bytes_; }
  bool running() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

 private:
  void take(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, std::min(timeout_ms, 50)) <= 0) return;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) bytes_ += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EIO) usleep(10000);  // the program has closed its terminal
  }

  const char* name_;
  int master_;
  pid_t pid_;
  int status_ = 0;
  bool ended_ = false;
  std::size_t bytes_ = 0;
};

// `program` on a new terminal of 80 x 25 cells, with the Linux console's
// terminal description, in `directory`.
pid_t start_on_terminal(int& master, const char* program, const char* directory, const User* user = nullptr) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    say("%s: no terminal: %s", program, std::strerror(errno));
    return -1;
  }
  std::string slave_name = ptsname(master);
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    if (chdir(directory) != 0 || (user && !become(*user))) _exit(126);
    char* argv[] = {const_cast<char*>(program), nullptr};
    char* envp[] = {const_cast<char*>("TERM=linux"), const_cast<char*>("TERMINFO=/usr/share/terminfo"),
                    const_cast<char*>("LINES=25"),   const_cast<char*>("COLUMNS=80"),
                    const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>(library_path),
                    nullptr};
    execve(program, argv, envp);
    _exit(127);
  }
  return pid;
}

// Drives the program on `pump` through `steps`: a function key ("F1" to
// "F10"), sent once the screen has settled, or "show:MS", a live display
// left running for MS milliseconds before the next key. `at_main_menu` looks
// at the program once its main menu is up. Its exit status.
int drive(TerminalPump& pump, const char* name, const std::vector<std::string>& steps,
          const std::function<void()>& at_main_menu = {}) {
  // The main menu is up once the screen stops changing.
  if (!pump.until_quiet(300, 15000) && pump.running()) say("%s: no quiet main menu after 15 s", name);
  if (at_main_menu) at_main_menu();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    int n = 0;
    unsigned ms = 0;
    if (std::sscanf(steps[i].c_str(), "show:%u", &ms) == 1) {
      pump.run(ms);
      continue;
    }
    if (std::sscanf(steps[i].c_str(), "F%d", &n) != 1 || n < 1 || n > 10) {
      say("%s: unknown step %s", name, steps[i].c_str());
      pump.finish(0);  // ends it
      return -1;
    }
    pump.send(function_keys[n - 1]);
    bool last = i + 1 == steps.size();
    bool display_next = !last && steps[i + 1].rfind("show:", 0) == 0;
    if (!last && !display_next && !pump.until_quiet(300, 5000) && pump.running())
      say("%s: no quiet screen after %s", name, steps[i].c_str());
  }
  return pump.finish(10000);
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while ((start = line.find_first_not_of(" \t\n", start)) != std::string::npos) {
    std::size_t end = line.find_first_of(" \t\n", start);
    result.push_back(line.substr(start, end - start));
    start = end;
  }
  return result;
}

// A calibration for the program to load at start and store again at its
// end: sixteen lines, gain and offset of channel 0 to 7, each ending in
// CR LF.
const char* const calibration =
    " 2.500000E-02 \r\n 1.000000E+02 \r\n"
    " 5.000000E-02 \r\n 9.950000E+01 \r\n"
    " 7.500000E-02 \r\n 9.900000E+01 \r\n"
    " 1.000000E-01 \r\n 9.850000E+01 \r\n"
    " 1.250000E-01 \r\n 9.800000E+01 \r\n"
    " 1.500000E-01 \r\n 9.750000E+01 \r\n"
    " 1.750000E-01 \r\n 9.700000E+01 \r\n"
    " 2.000000E-01 \r\n -1.250000E+01 \r\n";

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

bool read_file(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return true;
}

// The data file as the program leaves it: the calibration it loaded, stored
// again in its sixteen lines.
bool check_data_file(const std::string& path) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    say("rtdtemp: no %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string shown;
  for (char c : bytes) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  say("rtdtemp: PT100.DAT has %zu bytes: %s", bytes.size(), shown.c_str());
  if (bytes != calibration) say("rtdtemp: PT100.DAT is not the calibration it loaded");
  return bytes == calibration;
}

bool rtdtemp_on_terminal() {
  const char* directory = "/work/rtdtemp";
  mkdir("/work", 0755);
  mkdir(directory, 0755);
  const std::string data_file = std::string(directory) + "/PT100.DAT";
  if (!write_file(data_file, calibration)) {
    say("rtdtemp: cannot write %s: %s", data_file.c_str(), std::strerror(errno));
    return false;
  }
  int master = -1;
  pid_t pid = start_on_terminal(master, rtdtemp_path, directory);
  if (pid < 0) return false;
  TerminalPump pump("rtdtemp", master, pid);
  // The live display sweeps the channels a few times.
  int status = drive(pump, "rtdtemp", {"F1", "show:1500", "F10", "F10"});
  close(master);
  say("rtdtemp: ended with %d after %zu bytes of screen output", status, pump.bytes());
  bool file_ok = check_data_file(data_file);
  return status == 0 && file_ok;
}

bool rtdtemp_refused() {
  const char* directory = "/work/refused";
  mkdir("/work", 0755);
  mkdir(directory, 0777);
  chmod(directory, 0777);  // the refused program could write here, and must not
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    close(pipe_fds[0]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    if (chdir(directory) != 0 || !drop_privileges()) _exit(126);
    char* argv[] = {const_cast<char*>(rtdtemp_path), nullptr};
    char* envp[] = {const_cast<char*>("TERM=linux"), const_cast<char*>("TERMINFO=/usr/share/terminfo"),
                    const_cast<char*>(library_path), nullptr};
    execve(rtdtemp_path, argv, envp);
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string output;
  char buffer[1024];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = wait_child(pid, "rtdtemp refused");
  while (!output.empty() && output.back() == '\n') output.pop_back();
  say("rtdtemp refused: ended with %d: %s", status, output.c_str());
  struct stat file_stat{};
  bool left_file = stat("/work/refused/PT100.DAT", &file_stat) == 0;
  if (left_file) say("rtdtemp refused: it wrote PT100.DAT all the same");
  // One line that names the ports and the kernel's answer.
  return status == 1 && !left_file && output.find('\n') == std::string::npos &&
         output.find("0x100-0x102") != std::string::npos && output.find(std::strerror(EPERM)) != std::string::npos;
}

// The bytes of the file in `directory` whose name is `name` in any case,
// as hexadecimal digits; "missing" when there is none.
std::string data_file_hex(const std::string& directory, const std::string& name) {
  DIR* folder = opendir(directory.c_str());
  std::string found;
  for (dirent* entry; folder && (entry = readdir(folder));)
    if (strcasecmp(entry->d_name, name.c_str()) == 0) found = entry->d_name;
  if (folder) closedir(folder);
  std::string bytes;
  if (found.empty() || !read_file(directory + "/" + found, bytes)) return "missing";
  std::string text;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    text += digits;
  }
  return text;
}

// One program of /work/programs on a terminal in /work/NAME, where the host
// put its data file. The host compares its port accesses, its exit status
// and the data file it leaves with the same keys on the simulated card.
bool program_on_terminal(const std::string& name, const std::string& data_file,
                         const std::vector<std::string>& steps) {
  std::string directory = "/work/" + name;
  std::string path = "/bin/" + name;
  mkdir(directory.c_str(), 0755);
  int master = -1;
  pid_t pid = start_on_terminal(master, path.c_str(), directory.c_str());
  if (pid < 0) return false;
  TerminalPump pump(name.c_str(), master, pid);
  int status = drive(pump, name.c_str(), steps);
  close(master);
  say("%s: ended with %d after %zu bytes of screen output", name.c_str(), status, pump.bytes());
  say("result %s status %d", name.c_str(), status);
  say("result %s file %s %s", name.c_str(), data_file.c_str(), data_file_hex(directory, data_file).c_str());
  return status >= 0;
}

// The output of a child with /dev/null as its input, and its exit status.
int run_for_output(const char* program, const char* directory, const std::vector<const char*>& arguments,
                   std::string& output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    close(pipe_fds[0]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    if (chdir(directory) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>("TERM=linux"), const_cast<char*>("TERMINFO=/usr/share/terminfo"),
                    const_cast<char*>(library_path), nullptr};
    execve(program, argv.data(), envp);
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[1024];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return wait_child(pid, program);
}

// adc8log started in `directory` with `arguments` after the program's name
// and "--interval 0 --output rows.csv", its output thrown away.
pid_t start_recorder(const char* directory, const std::vector<std::string>& arguments) {
  pid_t recorder = fork_without_ports();
  if (recorder == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(directory) != 0) _exit(126);
    std::vector<std::string> command = {adc8log_path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    for (const char* word : {"--interval", "0", "--output", "rows.csv"}) command.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>(library_path), nullptr};
    execve(adc8log_path, argv.data(), envp);
    _exit(127);
  }
  return recorder;
}

// adc8log records eight sweeps of rtdtemp's channels on the real ports; once
// its first row is in the file, rtdtemp is started too and refused the card
// in one line naming the recorder. The host checks that the phase's port
// accesses are the recorder's readings alone, whole, 64 of them.
bool adc8log_with_second_program_refused() {
  const char* directory = "/work/adc8log";
  mkdir("/work", 0755);
  mkdir(directory, 0755);
  const std::string rows_path = std::string(directory) + "/rows.csv";
  if (access(adc8log_path, X_OK) != 0 || !write_file(std::string(directory) + "/PT100.DAT", calibration)) {
    say("adc8log: not in the guest, or no PT100.DAT: %s", std::strerror(errno));
    return false;
  }
  pid_t recorder = start_recorder(directory, {"rtdtemp", "--count", "8"});
  std::string rows;
  const std::uint64_t deadline = now_ms() + 10000;
  while (now_ms() < deadline && (!read_file(rows_path, rows) || std::count(rows.begin(), rows.end(), '\n') < 2))
    usleep(10000);
  std::string refusal;
  const int refused_status = run_for_output(rtdtemp_path, directory, {}, refusal);
  const int recorder_status = wait_child(recorder, "adc8log");
  rows.clear();
  read_file(rows_path, rows);
  const auto lines = std::count(rows.begin(), rows.end(), '\n');
  say("adc8log: ended with %d, %ld lines recorded; the second program ended with %d: %s", recorder_status,
      static_cast<long>(lines), refused_status, refusal.c_str());
  const std::string expected = "rtdtemp: the card at 0x100 is in use by adc8log, pid " + std::to_string(recorder);
  return recorder_status == 0 && lines == 9 && !rows.empty() && rows.back() == '\n' &&
         rows.rfind("time,ch0_celsius,", 0) == 0 && refused_status == 1 && refusal == expected;
}

// adc8log recording one of the further programs in /work/recorded/NAME,
// where the host put the program's data file: `arguments` are the
// program's name and the recorder's options. The host checks the exit
// status, the rows and the header the guest reports, and the phase's port
// accesses as the program's reading procedure.
bool adc8log_recording(const std::vector<std::string>& arguments) {
  const std::string& name = arguments.front();
  const std::string directory = "/work/recorded/" + name;
  const int status = wait_child(start_recorder(directory.c_str(), arguments), "adc8log");
  std::string rows;
  const bool recorded = read_file(directory + "/rows.csv", rows);
  const auto lines = std::count(rows.begin(), rows.end(), '\n');
  const bool whole = !rows.empty() && rows.back() == '\n';
  say("adc8log %s: ended with %d, %ld lines recorded", name.c_str(), status, static_cast<long>(lines));
  say("result adc8log-%s status %d", name.c_str(), status);
  say("result adc8log-%s rows %ld", name.c_str(), whole ? static_cast<long>(lines) - 1 : -1L);
  say("result adc8log-%s header %s", name.c_str(), rows.substr(0, rows.find('\n')).c_str());
  return recorded && status >= 0;
}

// ------------------------------------------------ rtdtemp as the package installs it

constexpr gid_t adc8_group = 990;
const User group_member{1000, 1000, {adc8_group}};
const User outsider{1001, 1001, {}};
constexpr const char* installed_rtdtemp = "/opt/adc8/bin/rtdtemp";

// The group and its users by name, as the package's maintainer scripts and
// the administrator leave them.
constexpr const char* etc_group = "root:x:0:\nadc8:x:990:operator\noperator:x:1000:\nvisitor:x:1001:\n";
constexpr const char* etc_passwd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "operator:x:1000:1000:operator:/work/installed:/bin/sh\n"
    "visitor:x:1001:1001:visitor:/work/visitor:/bin/sh\n";

bool copy_file(const char* from, const char* to) {
  std::string bytes;
  return read_file(from, bytes) && write_file(to, bytes);
}

// /bin/rtdtemp copied to a fresh tmpfs (it keeps extended attributes) as
// root:adc8, mode 0750, with the file capability cap_sys_rawio+ep.
bool install_rtdtemp() {
  mkdir("/etc", 0755);
  if (!write_file("/etc/group", etc_group) || !write_file("/etc/passwd", etc_passwd)) return false;
  mkdir("/opt", 0755);
  if (mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755") != 0) {
    say("installed: cannot mount /opt: %s", std::strerror(errno));
    return false;
  }
  mkdir("/opt/adc8", 0755);
  mkdir("/opt/adc8/bin", 0755);
  vfs_cap_data capability{};
  capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  capability.data[CAP_TO_INDEX(CAP_SYS_RAWIO)].permitted = CAP_TO_MASK(CAP_SYS_RAWIO);
  if (!copy_file(rtdtemp_path, installed_rtdtemp) || chown(installed_rtdtemp, 0, adc8_group) != 0 ||
      chmod(installed_rtdtemp, 0750) != 0 ||
      setxattr(installed_rtdtemp, "security.capability", &capability, XATTR_CAPS_SZ_2, 0) != 0) {
    say("installed: cannot install %s: %s", installed_rtdtemp, std::strerror(errno));
    return false;
  }
  return true;
}

// The capability sets that /proc shows of process `pid` but the bounding
// set, e.g. "CapInh 0 CapPrm 0 CapEff 0 CapAmb 0"; `none` tells whether all
// are empty.
std::string capabilities_of(pid_t pid, bool& none) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  std::string shown;
  none = status != nullptr;
  int sets = 0;
  char line[256];
  while (status && std::fgets(line, sizeof line, status)) {
    char name[16];
    unsigned long long bits = 0;
    if (std::sscanf(line, "%15[^:]:%llx", name, &bits) != 2 || std::strncmp(name, "Cap", 3) != 0 ||
        std::strcmp(name, "CapBnd") == 0)
      continue;
    shown += (shown.empty() ? "" : " ") + std::string(name) + " " + std::to_string(bits);
    none = none && bits == 0;
    ++sets;
  }
  if (status) std::fclose(status);
  none = none && sets == 4;
  return shown;
}

bool installed_rtdtemp_in_group() {
  if (!install_rtdtemp()) return false;
  const char* directory = "/work/installed";
  mkdir(directory, 0755);
  const std::string data_file = std::string(directory) + "/PT100.DAT";
  if (chown(directory, group_member.uid, group_member.gid) != 0 || !write_file(data_file, calibration) ||
      chown(data_file.c_str(), group_member.uid, group_member.gid) != 0) {
    say("installed: cannot prepare %s: %s", directory, std::strerror(errno));
    return false;
  }
  int master = -1;
  pid_t pid = start_on_terminal(master, installed_rtdtemp, directory, &group_member);
  if (pid < 0) return false;
  TerminalPump pump("installed rtdtemp", master, pid);
  bool no_capability = false;
  int status = drive(pump, "installed rtdtemp", {"F1", "show:1500", "F10", "F10"}, [&] {
    // The main menu is up: the ports are taken, the screen is drawn.
    say("installed: rtdtemp of uid %d in group adc8 holds %s", static_cast<int>(group_member.uid),
        capabilities_of(pid, no_capability).c_str());
  });
  close(master);
  say("installed: rtdtemp ended with %d after %zu bytes of screen output", status, pump.bytes());
  if (!no_capability) say("installed: the program still held a capability at its main menu");
  return status == 0 && no_capability && check_data_file(data_file);
}

// A user not in the group may not even start it: the kernel refuses the
// program before it runs, so it touches neither port nor file.
bool installed_rtdtemp_outsider() {
  pid_t pid = fork_without_ports();
  if (pid == 0) {
    if (!become(outsider)) _exit(126);
    char* argv[] = {const_cast<char*>(installed_rtdtemp), nullptr};
    char* envp[] = {const_cast<char*>("TERM=linux"), nullptr};
    execve(installed_rtdtemp, argv, envp);
    say("outsider: %s: %s", installed_rtdtemp, std::strerror(errno));
    _exit(errno == EACCES ? 0 : 1);
  }
  return wait_child(pid, "outsider") == 0;
}

void mount_basics() {
  mkdir("/dev", 0755);
  mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
  mkdir("/dev/pts", 0755);
  mount("devpts", "/dev/pts", "devpts", 0, "ptmxmode=0666");
  mkdir("/proc", 0755);
  mount("proc", "/proc", "proc", 0, nullptr);
  // Where the programs take the card's lock.
  mkdir("/run", 0755);
  mkdir("/run/lock", 01777);
  chmod("/run/lock", 01777);
}

}  // namespace

int main() {
  mount_basics();
  if (ioperm(adc8::qemu::marker_port, 1, 1) != 0 || ioperm(exit_port, 1, 1) != 0) {
    say("no access to the marker and exit ports: %s", std::strerror(errno));
    reboot(RB_POWER_OFF);
    return 1;
  }
  struct Phase {
    const char* name;
    bool (*run)();
  };
  const Phase phases[] = {
      {"card steps", card_steps},
      {"refusal", bus_refused},
      {"hwport", hwport_with_permission},
      {"hwport refused", hwport_without_permission},
      {"rtdtemp", rtdtemp_on_terminal},
      {"rtdtemp refused", rtdtemp_refused},
      {"installed rtdtemp", installed_rtdtemp_in_group},
      {"installed rtdtemp, not in the group", installed_rtdtemp_outsider},
  };
  int failures = 0;
  int number = 0;
  for (const Phase& phase : phases) {
    mark_phase(++number);
    bool ok = phase.run();
    say("phase %d %s: %s", number, phase.name, ok ? "ok" : "FAILED");
    if (!ok) ++failures;
  }
  // The further programs, each in the phase the host gave it.
  FILE* runs = std::fopen(program_runs_path, "r");
  char line[1024];
  while (runs && std::fgets(line, sizeof line, runs)) {
    std::vector<std::string> run = words(line);
    if (run.size() < 4) continue;
    number = std::atoi(run[0].c_str());
    mark_phase(number);
    bool ok = program_on_terminal(run[1], run[2], std::vector<std::string>(run.begin() + 3, run.end()));
    say("phase %d %s: %s", number, run[1].c_str(), ok ? "ok" : "FAILED");
    if (!ok) ++failures;
  }
  if (runs) std::fclose(runs);
  mark_phase(adc8log_phase);
  const bool recorded = adc8log_with_second_program_refused();
  say("phase %d adc8log: %s", adc8log_phase, recorded ? "ok" : "FAILED");
  if (!recorded) ++failures;
  // adc8log recording the further programs, each in the phase the host gave it.
  FILE* recordings = std::fopen(recordings_path, "r");
  while (recordings && std::fgets(line, sizeof line, recordings)) {
    std::vector<std::string> recording = words(line);
    if (recording.size() < 2) continue;
    number = std::atoi(recording[0].c_str());
    mark_phase(number);
    bool ok = adc8log_recording(std::vector<std::string>(recording.begin() + 1, recording.end()));
    say("phase %d adc8log %s: %s", number, recording[1].c_str(), ok ? "ok" : "FAILED");
    if (!ok) ++failures;
  }
  if (recordings) std::fclose(recordings);
  mark_phase(0xFF);
  end_emulator(failures);
}
