// Terminal input bytes to the PC's key codes.
//
// Terminals send a key as one byte, as a UTF-8 character or as an escape
// sequence, and which sequence depends on the terminal (xterm, rxvt/PuTTY,
// the Linux console), not on what TERM claims. The decoder knows the common
// ones and turns everything into the DOS codes of platform/keyboard.h.
//
// Esc is ambiguous: it starts every sequence, it is a key of its own, and
// since desktop terminals keep F1 and F10 for themselves, Esc followed by a
// digit stands for F1-F10 (Esc 1 = F1 ... Esc 0 = F10). A lone Esc therefore
// reaches the program only once nothing has followed it for `escape_wait_ms`,
// or at once when a second Esc follows: Esc Esc gives one 27 straight away.
// While the program takes typed text (set_text_entry), Esc is a key of its
// own: a digit after it is a digit, and Esc comes once nothing has followed
// it for `text_entry_escape_wait_ms`, long enough to tell it from the start
// of a sequence the terminal sends in one burst.
//
// The decoded keys wait in a KeyBuffer, as in the PC's keyboard buffer: at
// most `keyboard_buffer_keys`, the rest of a long paste dropped, F10 kept.
//
// The decoder is pure: bytes come in with the time they arrived, and time
// that passes without input is told with `advance`, so every timing case can
// be tested without waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_buffer.h"

namespace adc8::term {

class KeyDecoder {
 public:
  static constexpr std::int64_t escape_wait_ms = 1000;
  static constexpr std::int64_t text_entry_escape_wait_ms = 25;

  // How the terminal encodes characters beyond ASCII.
  enum class Encoding { utf8, latin1 };

  explicit KeyDecoder(Encoding encoding = Encoding::utf8) : encoding_(encoding) {}

  // Bytes that arrived at `now_ms` (any monotonic millisecond count).
  void feed(std::string_view bytes, std::int64_t now_ms);
  // Time has reached `now_ms` with no further input: a pending Esc whose
  // wait is over becomes a key.
  void advance(std::int64_t now_ms);
  // The time at which a pending Esc (or an unfinished sequence) resolves
  // when nothing more comes; none when nothing is pending.
  std::optional<std::int64_t> deadline() const;

  bool has_key() const { return !keys_.empty(); }
  // The next key code, 0-255 (a function key is 0, then its scan code).
  int take_key();
  // Forgets all decoded keys and anything half received.
  void reset();
  // Whether the program is taking typed text now (an entry) rather than
  // waiting for function keys (a menu, a screen).
  void set_text_entry(bool on) { text_entry_ = on; }

 private:
  enum class State { ground, escape, csi, ss3, linux_function, utf8 };

  void byte(unsigned char b, std::int64_t now_ms);
  void ground(unsigned char b, std::int64_t now_ms);
  void character(char32_t c);
  void push_key(int code);
  void scan(int code);
  void finish_csi(char final_byte);
  void finish_ss3(char final_byte);
  // Gives up an unfinished sequence: the bytes count as typed.
  void give_up();
  void drop_sequence();
  std::int64_t escape_wait() const { return text_entry_ ? text_entry_escape_wait_ms : escape_wait_ms; }

  Encoding encoding_;
  bool text_entry_ = false;
  State state_ = State::ground;
  std::int64_t last_byte_ms_ = 0;
  std::string sequence_;  // the bytes after ESC [ or ESC O so far
  char32_t utf8_char_ = 0;
  int utf8_missing_ = 0;
  // Right after Esc Esc: an immediately following '[' or 'O' is a sequence
  // whose first Esc meant Alt (rxvt sends Alt+Up as ESC ESC [ A).
  bool after_double_escape_ = false;
  KeyBuffer keys_;
};

}  // namespace adc8::term
