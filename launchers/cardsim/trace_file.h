// cardsim's port trace file, written so that it can be watched while the
// program runs (tail -f): a line is held back for at most max_delay_us, and
// nothing is held back while the program waits for a key or sleeps for long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "sim/simulated_card.h"

namespace adc8::sim {

// Writes all of `bytes` to `fd`, again after a short write or a signal:
// 0, or the errno of the failure (EIO when nothing more goes).
int write_all(int fd, std::string_view bytes);

class TraceFile {
 public:
  // Written out at the latest this long after a line was added, so that a
  // kill that gives no chance to flush loses well under 100 ms of the trace.
  static constexpr std::uint64_t max_delay_us = 50'000;

  // Creates or empties the file; nothing and `error` ("cannot write trace
  // file 'NAME': why") when it cannot be opened.
  static std::unique_ptr<TraceFile> create(const std::string& path, Clock& clock, std::string& error);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void add(const PortAccess& access);
  // Writes out what is held back.
  void flush();
  // Before the program waits for `wait_us`: writes out what would otherwise
  // be held back for too long.
  void before_wait(std::uint64_t wait_us);

  // Flushes and closes the file: "" when every line reached it, else why not.
  std::string finish();

 private:
  TraceFile(int fd, std::string path, Clock& clock) : fd_(fd), path_(std::move(path)), clock_(clock) {}

  int fd_;
  std::string path_;
  Clock& clock_;
  std::string held_;
  std::uint64_t held_since_us_ = 0;
  int write_error_ = 0;  // errno of the first failed write; nothing is written after it
};

// The program's clock, writing out the trace before long sleeps.
class TraceFlushingClock final : public Clock {
 public:
  TraceFlushingClock(Clock& inner, TraceFile& trace) : inner_(inner), trace_(trace) {}
  std::uint64_t now_us() override { return inner_.now_us(); }
  void sleep_us(std::uint64_t us) override {
    trace_.before_wait(us);
    inner_.sleep_us(us);
  }

 private:
  Clock& inner_;
  TraceFile& trace_;
};

}  // namespace adc8::sim
