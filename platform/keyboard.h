// The keyboard as the programs see it: DOS key codes, one byte at a time.
// An ordinary key gives its code page 437 code (Enter 13, Backspace 8, Esc 27);
// a function, cursor or Alt key gives 0 and then its scan code (F1-F10 are
// 59-68).
#pragma once

#include <stdexcept>

namespace adc8 {

// Thrown out of a keyboard wait when the user aborts the program (Ctrl-C):
// the program unwinds to its end without storing anything.
struct ProgramAborted : std::runtime_error {
  explicit ProgramAborted(int signal_number)
      : std::runtime_error("program aborted"), signal_number(signal_number) {}
  int signal_number;
};

// Thrown out of a keyboard call once the session is ending (SIGTERM, SIGHUP,
// the terminal gone) and the current screen has not left on the F10 it was
// given: the program unwinds to its end and does there what its normal end
// does (rtdtemp and voltdio store their calibration), then ends with 0.
struct SessionEnded : std::runtime_error {
  SessionEnded() : std::runtime_error("session ended") {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // True when a key code is waiting; returns at once.
  virtual bool key_waiting() = 0;
  // The same for a loop that does nothing but watch the keyboard: with no key
  // waiting it gives the processor away until a key comes or about `max_ms`
  // milliseconds have passed.
  virtual bool key_waiting_idle(int max_ms) = 0;
  // The next key code, 0 to 255; waits for it without keeping a core busy.
  virtual int read_key() = 0;

  // True once the session is ending (terminated, terminal gone): from then on
  // the keyboard gives F10 again and again, so every screen leaves by its
  // ordinary way out and the program ends as after F10 in its main menu.
  // Entries that cannot end on F10 (a typed value) give up when they see it.
  virtual bool closing() const = 0;
};

}  // namespace adc8
