// A keyboard for tests: key codes scripted on the virtual clock.
//
// The script is a time line. Keys are due at the script's current time; a
// pause moves the script time on. A program that waits for a key moves the
// virtual clock to the next due key. Keys that are due wait in a keyboard
// buffer with its limit (the keys scripted as codes in one, those from
// terminal bytes in the decoder's): more than it holds, due before the
// program looks, are dropped, as on the terminal. When the script is used
// up and its last pause has passed, the next look at the keyboard throws
// ScriptEnded: the test regains control and looks at the screen, the card
// and the files.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/closing_keys.h"
#include "platform/key_buffer.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace adc8 {

struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("key script ended") {}
};

class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}

  // One key code (0-255) due now on the script's time line.
  ScriptedKeyboard& press(int code);
  // F1-F10 as 0 and the scan code (58 + n).
  ScriptedKeyboard& function_key(int n);
  // Each byte of a code page 437 text as one key, `gap_ms` apart (typed
  // rather than pasted: more keys than the keyboard buffer holds all reach
  // the program when the gap is not 0).
  ScriptedKeyboard& type(std::string_view cp437, std::uint64_t gap_ms = 0);
  // Bytes as a terminal sends them, due now: they reach the program through
  // the terminal's key decoder on the virtual clock, which reads Esc and a
  // digit as a function key except while an entry takes text.
  ScriptedKeyboard& terminal_bytes(std::string_view bytes);
  // Keys typed on a terminal `gap_ms` apart, each given as the bytes it
  // sends; the script's time moves on by the gap after each.
  ScriptedKeyboard& terminal_keys(std::initializer_list<std::string_view> keys, std::uint64_t gap_ms);
  // Moves the script's time on.
  ScriptedKeyboard& pause_ms(std::uint64_t ms);
  // From now on the session is ending (SIGTERM, SIGHUP or end of input):
  // F10 and, for a screen that does not leave on it, SessionEnded, by the
  // rule of keyboard.h on the virtual clock.
  ScriptedKeyboard& close_session();
  // Calls `look` when the program next looks at the keyboard at or after this
  // point of the time line: a test looks at the screen, the card or the files
  // in the middle of a run.
  ScriptedKeyboard& then(std::function<void()> look);
  // The user's abort (Ctrl-C), as SIGINT.
  ScriptedKeyboard& abort_program();
  // The script's time line continues from the clock's time (after a test
  // looked at a paused program and wants to go on).
  void resume_from_now();
  // The script's time line so far: when the next scripted event is due.
  std::uint64_t script_time_us() const { return script_us_; }

  bool key_waiting() override;
  bool key_waiting_idle(int max_ms) override;
  int read_key() override;
  // Also true while the script's end of the session is due but not yet taken.
  bool closing() const override;
  void set_text_entry(bool on) override;
  // Whether an entry has marked the keyboard as taking text.
  bool text_entry() const { return text_entry_; }

  // Key codes not yet read by the program.
  std::size_t pending() const;

 private:
  enum class Kind { key, bytes, close, abort, look };
  struct Event {
    std::uint64_t due_us;
    Kind kind;
    int code;
    std::function<void()> look;
    std::string bytes;
  };
  // Applies session events and terminal bytes that are due; true when a key
  // is due.
  bool settle();
  // When the next scripted event or the decoder's wait is due.
  std::uint64_t next_due_us() const;
  // Counts a keyboard call while the session is ending.
  void count_closing_call();
  // The due key at the front of the script (with its scan code after a 0)
  // into the keyboard buffer.
  void take_typed_key();

  VirtualClock& clock_;
  std::deque<Event> events_;
  std::uint64_t script_us_ = 0;
  ClosingKeys closing_;
  term::KeyDecoder decoder_;
  KeyBuffer typed_;  // the keys scripted as codes
  bool text_entry_ = false;
};

}  // namespace adc8
