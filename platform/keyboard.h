// The keyboard as the programs see it: DOS key codes, one byte at a time.
// An ordinary key gives its code page 437 code (Enter 13, Backspace 8, Esc 27);
// a function, cursor or Alt key gives 0 and then its scan code (F1-F10 are
// 59-68).
#pragma once

#include <cstddef>
#include <stdexcept>

namespace adc8 {

// The scan codes that follow the 0 of a function key: F1-F10 are
// scan_f1 + 0 to 9.
inline constexpr int scan_f1 = 59;
inline constexpr int scan_f2 = 60;
inline constexpr int scan_f3 = 61;
inline constexpr int scan_f4 = 62;
inline constexpr int scan_f10 = 68;

// The keys a keyboard holds for the program, as the PC's keyboard buffer
// did: keys that come while it is full are dropped, except F10, the way out,
// which takes the place of the newest key that is not F10.
inline constexpr std::size_t keyboard_buffer_keys = 15;

// Thrown out of a keyboard wait when the user aborts the program (Ctrl-C):
// the program unwinds to its end without storing anything.
struct ProgramAborted : std::runtime_error {
  explicit ProgramAborted(int signal_number)
      : std::runtime_error("program aborted"), signal_number(signal_number) {}
  int signal_number;
};

// The way out once the session is ending (SIGTERM, SIGHUP, the terminal
// gone), the same on every keyboard:
// 1. From the moment the keyboard sees the end, key_waiting() is true and
//    every read gives F10 (0, then 68; a scan code that was due comes first),
//    so every screen leaves by its ordinary way out and the program ends as
//    after F10 in its main menu.
// 2. A screen that does not leave on F10 (a menu that takes only digits, an
//    entry that filters its keys) does not keep the program alive: once 1 s
//    has passed on the keyboard's clock since the end was seen, or once the
//    keyboard has been called (looked at or read) 100 times since, whichever
//    comes first, the next keyboard call throws SessionEnded.
// 3. After the throw the count starts again: the program's end, its save and
//    the save's error screen, gets F10 in the same way.
// Every program's main catches SessionEnded and does there what its normal
// end does (rtdtemp and voltdio store their calibration), then returns its
// normal status.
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

  // True once the session is ending (terminated, terminal gone): the keyboard
  // gives F10 from then on, as above. Entries that cannot end on F10 (a typed
  // value) give up when they see it. It is true as soon as the end is asked
  // for, before the next keyboard call, so a long pass of readings can stop
  // early and reach its key test.
  virtual bool closing() const = 0;

  // An entry that takes typed text says so while it reads (TextEntry below).
  // A terminal that lacks F1-F10 gives them as Esc and a digit; inside an
  // entry Esc is a key of its own instead: it comes at once and a digit
  // after it stays a digit. Menus and screens that wait for function keys
  // keep the Esc-digit keys.
  virtual void set_text_entry(bool on) = 0;
};

// A live display's key test: reads every key that is waiting, the two codes
// of an extended key together, and is true as soon as F10 is among them
// (the keys after it stay waiting). Keys typed before F10 thus neither hold
// it up by a pass each nor fill the buffer.
inline bool f10_among_waiting_keys(Keyboard& keyboard) {
  while (keyboard.key_waiting())
    if (keyboard.read_key() == 0 && keyboard.read_key() == scan_f10) return true;
  return false;
}

// Marks the keyboard as taking text for as long as the entry lives.
class TextEntry {
 public:
  explicit TextEntry(Keyboard& keyboard) : keyboard_(keyboard) { keyboard_.set_text_entry(true); }
  ~TextEntry() { keyboard_.set_text_entry(false); }
  TextEntry(const TextEntry&) = delete;
  TextEntry& operator=(const TextEntry&) = delete;

 private:
  Keyboard& keyboard_;
};

}  // namespace adc8
