// A small program for trying the terminal out: a fixed picture in several
// colours with the characters the measuring programs use, and the key codes
// it has read. F10 ends it with status 0, "X" with status 255, "T" by an
// error; "h", "u" and "b" set the cursor hidden, underline or block; "d"
// waits for the digit 1 and takes no other key, F10 neither, as a menu of
// digits does; "w" writes "waiting" and then sleeps, without a look at the
// keyboard, until the file REPORT.release exists (REPORT the --report file),
// as a display that pauses between its passes does.
//
//   terminal_probe [--report FILE]
//
// The report file gets the process id at the start, each key code with the
// monotonic time in microseconds when the probe read it, and how the program
// ended, for scripts that drive the probe from outside.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/port_bus.h"
#include "platform/terminal/run_in_terminal.h"

namespace {

using adc8::CursorShape;
using adc8::TextScreen;
using adc8::operator""_cp437;

// No card behind this program.
class NoPorts final : public adc8::PortBus {
 public:
  std::uint8_t inb(std::uint16_t) override { return 0xFF; }
  std::uint16_t inw(std::uint16_t) override { return 0xFFFF; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}
};

const char* report_path = nullptr;

void report(const std::string& line) {
  if (report_path == nullptr) return;
  if (std::FILE* f = std::fopen(report_path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void put(TextScreen& screen, int column, int row, std::uint8_t attribute, std::string_view cp437) {
  screen.set_attribute(attribute);
  screen.move_cursor(column, row);
  screen.write(cp437);
}

void draw_picture(TextScreen& screen) {
  screen.set_attribute(0x07);
  screen.clear();
  put(screen, 1, 1, 0x3E, "Grüße: äöüÄÖÜß° ±"_cp437);
  put(screen, 1, 2, 0x7F, "╔═══╗"_cp437);
  put(screen, 1, 3, 0x7F, "║"_cp437);
  put(screen, 2, 3, 0x70, "abc"_cp437);
  put(screen, 5, 3, 0x7F, "║"_cp437);
  put(screen, 6, 3, 0x70, "█"_cp437);
  put(screen, 1, 4, 0x7F, "╚═══╝"_cp437);
  put(screen, 1, 5, 0xCE, "blink"_cp437);
  put(screen, 1, 6, 0x0F, "bright"_cp437);
  put(screen, 10, 6, 0x08, "dark"_cp437);
  put(screen, 20, 6, 0x07, "plain"_cp437);
  put(screen, 30, 6, 0x13, "blue"_cp437);
  put(screen, 40, 6, 0x1E, "─│┼"_cp437);
  put(screen, 1, 8, 0x07, "keys:"_cp437);
  put(screen, 80, 25, 0x4F, "Z"_cp437);  // the last cell of the screen
}

void show_keys(TextScreen& screen, const std::deque<int>& codes, long count) {
  std::string line;
  for (int code : codes) line += " " + std::to_string(code);
  line.resize(74, ' ');
  put(screen, 6, 8, 0x07, line);
  std::string counted = "count: " + std::to_string(count);
  counted.resize(20, ' ');
  put(screen, 1, 9, 0x07, counted);
}

int probe(adc8::Pc& pc) {
  TextScreen& screen = pc.screen;
  draw_picture(screen);
  screen.move_cursor(5, 12);
  screen.set_cursor_shape(CursorShape::underline);
  std::deque<int> codes;
  long count = 0;
  for (;;) {
    while (!pc.keyboard.key_waiting_idle(50)) {
    }
    int code = pc.keyboard.read_key();
    int scan = -1;
    if (code == 0) scan = pc.keyboard.read_key();
    const auto read_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    for (int c : {code, scan}) {
      if (c < 0) continue;
      report("key " + std::to_string(c) + " " + std::to_string(read_us));
      codes.push_back(c);
      if (codes.size() > 12) codes.pop_front();
      ++count;
    }
    show_keys(screen, codes, count);
    screen.move_cursor(5, 12);
    if (code == 0 && scan == 68) {
      report(std::string("closing ") + (pc.keyboard.closing() ? "1" : "0"));
      return 0;
    }
    switch (code) {
      case 'X': return -1;
      case 'T': throw std::runtime_error("probe failure as asked");
      case 'h': screen.set_cursor_shape(CursorShape::hidden); break;
      case 'u': screen.set_cursor_shape(CursorShape::underline); break;
      case 'b': screen.set_cursor_shape(CursorShape::solid_block); break;
      case 'w': {
        put(screen, 1, 10, 0x07, "waiting"_cp437);
        report("waiting");
        const std::string release = std::string(report_path != nullptr ? report_path : "") + ".release";
        while (report_path != nullptr && access(release.c_str(), F_OK) != 0) pc.clock.sleep_ms(100);
        put(screen, 1, 10, 0x07, "       "_cp437);
        report("waited");
        break;
      }
      case 'd':
        put(screen, 1, 10, 0x07, "only 1 leaves"_cp437);
        while (pc.keyboard.read_key() != '1') {
        }
        put(screen, 1, 10, 0x07, "             "_cp437);
        break;
      default: break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) {
      report_path = argv[++i];
    } else {
      std::fprintf(stderr, "usage: terminal_probe [--report FILE]\n");
      return 2;
    }
  }
  report("pid " + std::to_string(getpid()));
  NoPorts ports;
  adc8::SystemClock clock;
  int status = adc8::run_in_terminal(ports, clock, [](adc8::Pc& pc) {
    try {
      return probe(pc);
    } catch (const adc8::SessionEnded&) {
      report("session ended");  // a screen that did not leave on F10
      return 0;
    }
  });
  report("exit " + std::to_string(status & 0xFF));
  return status;
}
