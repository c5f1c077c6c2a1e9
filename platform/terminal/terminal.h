// The user's terminal as the PC's screen and keyboard.
//
// The terminal shows a TextScreen: the cells that changed since the last
// look are sent, at most about 60 times a second, and always before the
// program waits for a key or sleeps for long (run_in_terminal's clock). Keys are read as raw bytes and decoded to the
// PC's key codes (key_decoder.h).
//
// A terminal of 24 rows shows rows 1-24 of a screen whose row 25 is
// background, rows 2-25 of one whose row 1 is; a screen that fits neither
// way, or a smaller terminal, gets a message asking for a larger window, and
// keys wait until the screen can be shown.
//
// Signals only raise flags; the keyboard acts on them at its next call:
// Ctrl-C throws ProgramAborted; SIGTERM, SIGHUP and the end of the input
// start closing() (F10 from then on, SessionEnded for a screen that does not
// leave on it: keyboard.h); Ctrl-Z gives the terminal back, stops,
// and redraws on return; a resize redraws.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace adc8 {

// There is no terminal to run in (no TERM, output not a terminal type
// curses knows).
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Terminal final : public Keyboard {
 public:
  // Takes over the terminal on standard input and output and shows `screen`.
  // Only one Terminal exists at a time.
  explicit Terminal(const TextScreen& screen);
  // Gives the terminal back as it was found.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool key_waiting() override;
  bool key_waiting_idle(int max_ms) override;
  int read_key() override;
  bool closing() const override;
  void set_text_entry(bool on) override;

  // Sends what changed on the screen now.
  void flush();
  // Before the program waits `wait_us` without a look at the keyboard: sends
  // what changed, so that the screen is seen during the wait. A wait of a
  // picture's time or more sends at once; a shorter one only once a
  // picture's time has passed since the last, so that short waits in a loop
  // do not send more than about 60 pictures a second.
  void send_before_wait(std::uint64_t wait_us);
  // Gives the terminal back now (the destructor does it too); the screen is
  // no longer shown after this. SIGTERM and SIGHUP stay caught until the
  // process ends: once the program is on its way out they change nothing.
  void restore();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace adc8
