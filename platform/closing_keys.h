// What a keyboard gives once the session is ending: F10 again and again, and
// SessionEnded for a screen that does not leave on it (the rule in
// keyboard.h). Shared by the terminal's keyboard and the scripted one; each
// passes its own clock's milliseconds.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace adc8 {

class ClosingKeys {
 public:
  static constexpr std::int64_t time_limit_ms = 1000;
  static constexpr int call_limit = 100;

  // Every code the keyboard gives goes through here, so that the end can
  // complete a key whose 0 has gone out.
  int deliver(int code) {
    scan_code_due_ = !scan_code_due_ && code == 0;
    return code;
  }

  // A 0 went out and its scan code is next.
  bool scan_code_due() const { return scan_code_due_; }

  // The session is ending from `now_ms` on; a second call changes nothing.
  void begin(std::int64_t now_ms) {
    if (closing_) return;
    closing_ = true;
    since_ms_ = now_ms;
  }
  bool closing() const { return closing_; }

  // A keyboard call while closing: throws SessionEnded once the screen has
  // had its time or its calls, and then counts afresh.
  void call(std::int64_t now_ms) {
    if (now_ms - since_ms_ >= time_limit_ms || ++calls_ > call_limit) {
      start_again(now_ms);
      throw SessionEnded();
    }
  }

  // The next code of F10.
  int next_code() { return deliver(scan_code_due_ ? 68 : 0); }

 private:
  void start_again(std::int64_t now_ms) {
    since_ms_ = now_ms;
    calls_ = 0;
    scan_code_due_ = false;
  }

  bool closing_ = false;
  bool scan_code_due_ = false;
  std::int64_t since_ms_ = 0;
  int calls_ = 0;
};

}  // namespace adc8
