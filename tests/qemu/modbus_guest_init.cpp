// /init of the emulated PC for the Modbus coil write: adc8log records
// voltdio's channel 3 on the real ports with --modbus on the loopback and
// --control, and once its first row is there a Modbus TCP write of coil 0
// (output 1 HIGH) is sent to it. The host checks in the emulator's port log
// that the control bytes go from both outputs LOW (0x33) to output 1 HIGH
// (0x13) after the write's marker. Ends the emulator with 0 when the guest's
// own checks passed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/qemu/card_steps.h"

namespace {

constexpr unsigned short exit_port = 0xf4;
constexpr const char* adc8log_path = "/bin/adc8log";
constexpr const char* directory = "/work/modbus";
constexpr int recording_phase = 1;
constexpr int write_phase = 2;
constexpr int modbus_port = 1502;

void say(const std::string& text) {
  std::printf("guest: %s\n", text.c_str());
  std::fflush(stdout);
}

std::uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

[[noreturn]] void end_emulator(int failures) {
  std::fflush(stdout);
  outb(static_cast<unsigned char>(failures), exit_port);
  reboot(RB_POWER_OFF);
  for (;;) pause();
}

bool loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up;
}

long rows_recorded() {
  FILE* file = std::fopen((std::string(directory) + "/rows.csv").c_str(), "r");
  if (!file) return 0;
  long lines = 0;
  for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
  std::fclose(file);
  return lines;
}

// Function 05, coil 0 on: the answer is the request again.
bool write_coil() {
  const std::uint8_t request[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x05, 0x00, 0x00, 0xFF, 0x00};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(modbus_port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, request, sizeof request, 0) == static_cast<ssize_t>(sizeof request);
  std::uint8_t answer[32] = {};
  std::size_t have = 0;
  while (ok && have < sizeof request) {
    const ssize_t got = recv(fd, answer + have, sizeof answer - have, 0);
    if (got <= 0) ok = false;
    else have += static_cast<std::size_t>(got);
  }
  if (fd >= 0) close(fd);
  return ok && std::memcmp(answer, request, sizeof request) == 0;
}

}  // namespace

int main() {
  mkdir("/dev", 0755);
  mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
  mkdir("/proc", 0755);
  mount("proc", "/proc", "proc", 0, nullptr);
  mkdir("/run", 0755);
  mkdir("/run/lock", 01777);
  if (ioperm(adc8::qemu::marker_port, 1, 1) != 0 || ioperm(exit_port, 1, 1) != 0) {
    say(std::string("no access to the marker and exit ports: ") + std::strerror(errno));
    reboot(RB_POWER_OFF);
    return 1;
  }
  if (!loopback_up()) {
    say(std::string("the loopback does not come up: ") + std::strerror(errno));
    end_emulator(1);
  }
  outb(recording_phase, adc8::qemu::marker_port);
  std::fflush(stdout);
  const pid_t recorder = fork();
  if (recorder == 0) {
    ioperm(0, 0x10000, 0);  // the recorder asks for the card's ports itself
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (chdir(directory) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(adc8log_path), const_cast<char*>("voltdio"), const_cast<char*>("--channels"),
                    const_cast<char*>("3"), const_cast<char*>("--interval"), const_cast<char*>("100ms"),
                    const_cast<char*>("--count"), const_cast<char*>("20"), const_cast<char*>("--modbus"),
                    const_cast<char*>("127.0.0.1:1502"), const_cast<char*>("--control"), const_cast<char*>("--quiet"),
                    const_cast<char*>("--output"), const_cast<char*>("rows.csv"), nullptr};
    char* envp[] = {const_cast<char*>("TZ=UTC"),
                    const_cast<char*>("LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib"),
                    nullptr};
    execve(adc8log_path, argv, envp);
    _exit(127);
  }
  const std::uint64_t deadline = now_ms() + 20000;
  while (now_ms() < deadline && rows_recorded() < 4) usleep(10000);
  // The write's marker first: every control byte after it may carry the
  // new bit, none before it may.
  outb(write_phase, adc8::qemu::marker_port);
  const bool written = write_coil();
  int status = -1;
  waitpid(recorder, &status, 0);
  const long rows = rows_recorded();
  say("coil write " + std::string(written ? "answered" : "NOT answered") + "; adc8log ended with " +
      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ", " + std::to_string(rows) + " lines");
  outb(0xFF, adc8::qemu::marker_port);
  end_emulator(written && WIFEXITED(status) && WEXITSTATUS(status) == 0 && rows == 21 ? 0 : 1);
}
