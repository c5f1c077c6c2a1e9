/*
 * Turns the bytes a terminal sends into DOS key codes. feed passes each byte to a state machine:
 * ground handles plain characters and the start of sequences, and the other states collect a
 * sequence until its last byte, when finish_csi or finish_ss3 looks up the key. An Esc may be a
 * key or the start of a sequence, so time decides: the caller can ask deadline how long to wait
 * and then call advance, which gives up an unfinished sequence. Finished keys queue in `keys_`
 * until take_key fetches them.
 */
#include "platform/terminal/key_decoder.h"

#include <array>
#include <vector>

#include "platform/cp437.h"

namespace adc8::term {

namespace {

constexpr unsigned char esc = 0x1B;
// A sequence's bytes come in one burst; a '[' this soon after Esc Esc is not
// typed by a person.
constexpr std::int64_t burst_ms = 10;
// Longer "sequences" are noise, not keys.
constexpr std::size_t longest_sequence = 32;

// The keys that have scan codes of their own with Shift, Ctrl and Alt.
enum class Named { f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
                   home, up, page_up, left, right, end, down, page_down, insert, del };

// The code of one key under each modifier; where the Shift code equals the plain one, as for the
// cursor keys, the program cannot tell the two apart.
struct ScanCodes {
  int plain, shift, ctrl, alt;
};

// Indexed by the value of Named, so the rows must stay in the order of that enum.
constexpr std::array<ScanCodes, 22> scan_codes = {{
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 71, 119, 151},  // Home
    {72, 72, 141, 152},  // Up
    {73, 73, 132, 153},  // PgUp
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {79, 79, 117, 159},  // End
    {80, 80, 145, 160},  // Down
    {81, 81, 118, 161},  // PgDn
    {82, 82, 146, 162},  // Ins
    {83, 83, 147, 163},  // Del
}};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). On the PC, Alt
// wins over Ctrl and Ctrl over Shift.
int scan_code(Named key, int modifier) {
  const ScanCodes& codes = scan_codes[static_cast<std::size_t>(key)];
  // Modifier 5 gives bits 4, which is Ctrl; 1, and also 0, mean no modifier.
  const int bits = modifier > 1 ? modifier - 1 : 0;
  // The order of the tests makes the precedence: modifier 8 has all three bits set and gives the
  // Alt code.
  if (bits & 2) return codes.alt;
  if (bits & 4) return codes.ctrl;
  if (bits & 1) return codes.shift;
  return codes.plain;
}

constexpr int shift_modifier = 2;
constexpr int ctrl_modifier = 5;
constexpr int ctrl_shift_modifier = 6;

// Alt + letter: the scan code of the letter's key.
int alt_letter_scan_code(unsigned char c) {
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int first_codes[] = {16, 30, 44};
  // Both cases lead to the same key, as a scan code names the key and not the letter.
  const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int r = 0; r < 3; ++r) {
    std::size_t at = rows[r].find(lower);
    // For 'g' the second row matches at 4, so the code is 30 + 4 = 34.
    if (at != std::string_view::npos) return first_codes[r] + static_cast<int>(at);
  }
  return -1;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "15;2" -> {15, 2}; an empty field counts as 1, as in the terminals' own
// descriptions of these sequences.
std::vector<int> parameters(std::string_view text) {
  // Starting with one field keeps the result from being empty, so callers may use the first and
  // last element unchecked. The empty text gives {1}.
  std::vector<int> out(1, 0);
  bool empty = true;
  for (char c : text) {
    if (c == ';') {
      if (empty) out.back() = 1;
      out.push_back(0);
      empty = true;
    } else if (c >= '0' && c <= '9') {
      out.back() = out.back() * 10 + (c - '0');
      // Capped at each digit, so a long run of digits cannot overflow the int.
      if (out.back() > 9999) out.back() = 9999;
      empty = false;
    }
  }
  if (empty) out.back() = 1;
  return out;
}

// The key of "ESC [ n ~" (xterm, rxvt/PuTTY, the Linux console).
std::optional<Named> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return Named::home;
    case 2: return Named::insert;
    case 3: return Named::del;
    case 4: case 8: return Named::end;
    case 5: return Named::page_up;
    case 6: return Named::page_down;
    case 11: case 12: case 13: case 14: case 15:
      // The numbers run in step with the enum: 15 gives f1 + 4, which is F5. The terminals skip 16
      // and 22, hence the separate groups.
      return static_cast<Named>(static_cast<int>(Named::f1) + n - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<Named>(static_cast<int>(Named::f6) + n - 17);
    case 23: return Named::f11;
    case 24: return Named::f12;
    default: return std::nullopt;
  }
}

// The key of a final letter shared by "ESC [" and "ESC O" sequences.
std::optional<Named> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A': return Named::up;
    case 'B': return Named::down;
    case 'C': return Named::right;
    case 'D': return Named::left;
    case 'H': return Named::home;
    case 'F': return Named::end;
    case 'P': return Named::f1;
    case 'Q': return Named::f2;
    case 'R': return Named::f3;
    case 'S': return Named::f4;
    default: return std::nullopt;
  }
}

// rxvt's lower-case arrows: Shift with "ESC [", Ctrl with "ESC O".
std::optional<Named> rxvt_arrow(char final_byte) {
  switch (final_byte) {
    case 'a': return Named::up;
    case 'b': return Named::down;
    case 'c': return Named::right;
    case 'd': return Named::left;
    default: return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  // Must come before the new bytes: an Esc whose time has run out becomes a key of its own, and
  // does not join with a '[' typed later.
  advance(now_ms);
  for (char c : bytes) byte(static_cast<unsigned char>(c), now_ms);
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  // In the ground state nothing is pending, so there is no time to wait for.
  if (state_ == State::ground) return std::nullopt;
  return last_byte_ms_ + escape_wait();
}

void KeyDecoder::advance(std::int64_t now_ms) {
  // The wait counts from the last byte, not from the start of the sequence, so each byte that
  // arrives extends it.
  if (state_ != State::ground && now_ms - last_byte_ms_ >= escape_wait()) give_up();
}

int KeyDecoder::take_key() { return keys_.take(); }

// Drops both the finished keys and a half-read sequence, so bytes that follow are read as a fresh
// start.
void KeyDecoder::reset() {
  keys_.clear();
  state_ = State::ground;
  sequence_.clear();
  utf8_missing_ = 0;
  after_double_escape_ = false;
}

void KeyDecoder::scan(int code) { keys_.add_scan_code(code); }

void KeyDecoder::push_key(int code) { keys_.add_key(code); }

void KeyDecoder::character(char32_t c) {
  int code = cp437_from_unicode(c);
  if (code > 0) push_key(code);  // characters code page 437 lacks are dropped
}

void KeyDecoder::drop_sequence() {
  state_ = State::ground;
  sequence_.clear();
}

// Ends a sequence that will not be completed. Its bytes are given back as the keys they would be
// when typed one by one, so an Esc and a '[' typed by hand are not lost.
void KeyDecoder::give_up() {
  switch (state_) {
    case State::ground:
      return;
    case State::escape:
      push_key(27);
      break;
    case State::ss3:
      if (sequence_.empty()) {
        scan(alt_letter_scan_code('o'));  // Alt+Shift+O, not a sequence after all
        break;
      }
      push_key(27);
      push_key('O');
      for (char c : sequence_) push_key(static_cast<unsigned char>(c));
      break;
    case State::csi:
    case State::linux_function:
      push_key(27);
      push_key('[');
      // The second '[' only changed the state and was not stored in sequence_, so it has to be
      // added here.
      if (state_ == State::linux_function) push_key('[');
      for (char c : sequence_) push_key(static_cast<unsigned char>(c));
      break;
    case State::utf8:
      break;  // half a character: dropped
  }
  state_ = State::ground;
  sequence_.clear();
}

// Takes one byte according to the state. Where a byte does not fit the sequence, the state goes
// back to ground first and the byte is then handled there, so it can itself start a new sequence.
void KeyDecoder::byte(unsigned char b, std::int64_t now_ms) {
  switch (state_) {
    case State::ground:
      ground(b, now_ms);
      break;
    case State::escape:
      if (b == esc) {
        push_key(27);
        state_ = State::ground;
        // The first Esc is already given as a key. The second is held only as this flag: if a '['
        // or 'O' follows at once, ground takes it as the start of a sequence.
        after_double_escape_ = true;
      } else if (b == '[') {
        state_ = State::csi;
      } else if (b == 'O') {
        state_ = State::ss3;
      } else if (text_entry_ && b >= '0' && b <= '9') {
        push_key(27);  // in an entry Esc and a digit are two keys
        state_ = State::ground;
        ground(b, now_ms);
      } else if (b >= '1' && b <= '9') {
        // '1' gives 59 (F1) and '9' gives 67 (F9); '0' is F10 below.
        scan(58 + (b - '0'));
        state_ = State::ground;
      } else if (b == '0') {
        scan(68);
        state_ = State::ground;
      } else if (is_letter(b)) {
        scan(alt_letter_scan_code(b));
        state_ = State::ground;
      } else {
        push_key(27);
        state_ = State::ground;
        ground(b, now_ms);
      }
      break;
    case State::csi:
      if (b == '[' && sequence_.empty()) {
        state_ = State::linux_function;
      } else if (b == '$' && !sequence_.empty()) {
        finish_csi('$');  // rxvt's Shift form of "ESC [ n ~"
      } else if (b >= 0x20 && b <= 0x3F) {
        sequence_.push_back(static_cast<char>(b));
        // Forgets what was collected without giving any keys, unlike give_up.
        if (sequence_.size() > longest_sequence) drop_sequence();
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_csi(static_cast<char>(b));
      } else {
        give_up();
        ground(b, now_ms);
      }
      break;
    case State::ss3:
      if ((b >= '0' && b <= '9') || b == ';') {
        sequence_.push_back(static_cast<char>(b));
        if (sequence_.size() > longest_sequence) drop_sequence();
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_ss3(static_cast<char>(b));
      } else {
        give_up();
        ground(b, now_ms);
      }
      break;
    case State::linux_function:
      if (b >= 'A' && b <= 'E') {
        // The letters A to E stand for F1 to F5, the first five values of Named; this form has no
        // modifiers.
        scan(scan_code(static_cast<Named>(b - 'A'), 1));
        state_ = State::ground;
      } else {
        give_up();
        ground(b, now_ms);
      }
      break;
    case State::utf8:
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits. For "ä", C3 A4, the start byte leaves 3, and 3 *
        // 64 + 0x24 is 0xE4.
        utf8_char_ = (utf8_char_ << 6) | (b & 0x3F);
        if (--utf8_missing_ == 0) {
          state_ = State::ground;
          character(utf8_char_);
        }
      } else {
        state_ = State::ground;  // a broken character is dropped
        ground(b, now_ms);
      }
      break;
  }
  // Set last, because ground compares the time with that of the byte before this one.
  last_byte_ms_ = now_ms;
}

void KeyDecoder::ground(unsigned char b, std::int64_t now_ms) {
  // Bytes of one feed share the same time, so a sequence that arrives whole passes this test.
  const bool meta_sequence = after_double_escape_ && now_ms - last_byte_ms_ <= burst_ms;
  // The flag holds for a single byte: whatever comes next uses it up.
  after_double_escape_ = false;
  if (meta_sequence && (b == '[' || b == 'O')) {
    state_ = b == '[' ? State::csi : State::ss3;
    return;
  }
  if (b == esc) {
    state_ = State::escape;
  } else if (b == '\r' || b == '\n') {
    // Both line ends count as Enter, whichever way the terminal sends the key.
    push_key(13);
  } else if (b == 127 || b == 8) {
    push_key(8);
  } else if (b == 0) {
    scan(3);  // Ctrl+@ (Ctrl+Space): as on the PC, not a lone 0
  } else if (b < 0x80) {
    push_key(b);
  } else if (encoding_ == Encoding::latin1) {
    if (b >= 0xA0) character(b);  // 0x80-0x9F are control codes
  } else if (b >= 0xC2 && b <= 0xF4) {
    // Start bytes from F0 announce three more bytes, from E0 two, from C2 one. C0 and C1 are left
    // out because they could only start overlong forms.
    utf8_missing_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // Keeps the payload bits of the start byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three bytes to come.
    utf8_char_ = b & (0x3F >> utf8_missing_);
    state_ = State::utf8;
  }
  // Other bytes >= 0x80 cannot start a UTF-8 character: dropped.
}

void KeyDecoder::finish_csi(char final_byte) {
  // Copied before the clearing, so each return below leaves the decoder ready for the next key.
  const std::string text = sequence_;
  state_ = State::ground;
  sequence_.clear();
  // Private markers (mouse, reports) and intermediate bytes: not keys.
  if (!text.empty() && (text[0] == '<' || text[0] == '=' || text[0] == '>' || text[0] == '?')) return;
  if (text.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) return;
  const std::vector<int> params = parameters(text);
  // "15;2" with '~' is F5 with modifier 2, which gives the Shift code 88; without a second field
  // the key counts as plain.
  const int modifier = params.size() > 1 ? params[1] : 1;
  switch (final_byte) {
    case '~':
    case '^':
    case '$':
    case '@': {
      std::optional<Named> key = tilde_key(params[0]);
      if (!key) return;
      // With '~' the modifier is a parameter; in the other forms the final byte itself tells it.
      // "3^" is thus Ctrl+Del, 147.
      const int m = final_byte == '~' ? modifier
                    : final_byte == '^' ? ctrl_modifier
                    : final_byte == '$' ? shift_modifier
                                        : ctrl_shift_modifier;
      scan(scan_code(*key, m));
      return;
    }
    case 'Z':
      scan(15);  // Shift+Tab
      return;
    default:
      break;
  }
  // "1;5C" is Right with modifier 5, code 116; a bare "C" takes modifier 1 and gives 77.
  if (std::optional<Named> key = letter_key(final_byte)) {
    scan(scan_code(*key, modifier));
  } else if (std::optional<Named> arrow = rxvt_arrow(final_byte)) {
    scan(scan_code(*arrow, shift_modifier));
  }
  // Anything else (focus reports, keypad 5, unknown keys) is ignored.
}

void KeyDecoder::finish_ss3(char final_byte) {
  const std::string text = sequence_;
  state_ = State::ground;
  sequence_.clear();
  // The last field is the modifier, so "5P" and "1;5P" both mean Ctrl+F1, code 94.
  const int modifier = text.empty() ? 1 : parameters(text).back();
  if (std::optional<Named> key = letter_key(final_byte)) {
    scan(scan_code(*key, modifier));
  } else if (std::optional<Named> arrow = rxvt_arrow(final_byte)) {
    scan(scan_code(*arrow, ctrl_modifier));
  } else if (final_byte == 'M') {
    push_key(13);  // keypad Enter
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    // The string lists the characters for 'j' to 'y' in order: 'p' is at index 6 and gives '0'.
    // Its 16 characters match the range tested above.
    push_key(static_cast<unsigned char>("*+,-./0123456789"[final_byte - 'j']));  // keypad
  } else if (final_byte == 'X') {
    push_key('=');
  }
}

}  // namespace adc8::term
