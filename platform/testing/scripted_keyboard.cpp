/*
 * Plays a scripted time line of keys, terminal bytes and session events to a program, on a virtual
 * clock. The scripting methods append events stamped with the script's time; the keyboard calls
 * run settle, which takes the due events from the front. Codes scripted as keys go to typed_ and
 * terminal bytes to decoder_, while closing_ takes over once the session ends. A waiting call
 * moves the clock itself, straight to the next moment something is due.
 */
#include "platform/testing/scripted_keyboard.h"

#include <algorithm>
#include <csignal>

namespace adc8 {

ScriptedKeyboard& ScriptedKeyboard::press(int code) {
  // The script's time never goes back, so events_ stays sorted by due time and settle need only
  // look at the front.
  events_.push_back({script_us_, Kind::key, code, {}, {}});
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::function_key(int n) { return press(0).press(scan_f1 - 1 + n); }

ScriptedKeyboard& ScriptedKeyboard::type(std::string_view cp437, std::uint64_t gap_ms) {
  // The cast keeps bytes above 127 from becoming negative codes where char is signed.
  for (char c : cp437) press(static_cast<unsigned char>(c)).pause_ms(gap_ms);
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::terminal_bytes(std::string_view bytes) {
  events_.push_back({script_us_, Kind::bytes, 0, {}, std::string(bytes)});
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::terminal_keys(std::initializer_list<std::string_view> keys, std::uint64_t gap_ms) {
  for (std::string_view key : keys) terminal_bytes(key).pause_ms(gap_ms);
  return *this;
}

void ScriptedKeyboard::set_text_entry(bool on) {
  text_entry_ = on;
  decoder_.set_text_entry(on);
}

ScriptedKeyboard& ScriptedKeyboard::pause_ms(std::uint64_t ms) {
  script_us_ += ms * 1000;
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::close_session() {
  events_.push_back({script_us_, Kind::close, 0, {}, {}});
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::abort_program() {
  events_.push_back({script_us_, Kind::abort, 0, {}, {}});
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::then(std::function<void()> look) {
  events_.push_back({script_us_, Kind::look, 0, std::move(look), {}});
  return *this;
}

// The later of the two times is kept, so new events never come before those already queued.
void ScriptedKeyboard::resume_from_now() { script_us_ = std::max(script_us_, clock_.peek_us()); }

std::size_t ScriptedKeyboard::pending() const {
  return typed_.codes_waiting() +
         static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                [](const Event& e) { return e.kind == Kind::key; }));
}

bool ScriptedKeyboard::closing() const {
  if (closing_.closing()) return true;
  return std::any_of(events_.begin(), events_.end(), [this](const Event& e) {
    return e.kind == Kind::close && e.due_us <= clock_.peek_us();
  });
}

bool ScriptedKeyboard::settle() {
  if (closing_.closing()) return true;
  const auto now_ms = [this] { return static_cast<std::int64_t>(clock_.peek_us() / 1000); };
  decoder_.advance(now_ms());
  while (!events_.empty() && events_.front().due_us <= clock_.peek_us()) {
    const Kind kind = events_.front().kind;
    // Keys are read in the order they came, the terminal's and the typed.
    if (kind == Kind::key) {
      // The key stays in the script until the decoder's keys are read, since read_key takes those
      // first.
      if (decoder_.has_key()) return true;
      take_typed_key();
      continue;
    }
    // Later bytes, looks, aborts and closings wait until the program has read the typed codes
    // before them.
    if (!typed_.empty()) return true;
    // Copied and removed before it acts, so a look may extend the script, and one that throws is
    // not run again.
    const Event e = events_.front();
    events_.pop_front();
    if (e.kind == Kind::bytes) {
      decoder_.feed(e.bytes, now_ms());
      continue;
    }
    if (e.kind == Kind::look) {
      e.look();
      continue;
    }
    if (e.kind == Kind::abort) throw ProgramAborted(SIGINT);
    closing_.begin(now_ms());
    decoder_.reset();
    return true;
  }
  if (decoder_.has_key() || !typed_.empty()) return true;
  // A last pause still counts: a key at 0 and a pause of 500 ms end the script at 500,000 us, not
  // when the key is read.
  if (events_.empty() && clock_.peek_us() >= script_us_ && !decoder_.deadline()) throw ScriptEnded();
  return false;
}

void ScriptedKeyboard::take_typed_key() {
  const int code = events_.front().code;
  events_.pop_front();
  // A 0 takes the next event as its scan code only if that is a key already due; otherwise it is
  // stored as a key by itself.
  const bool scan_code_follows = code == 0 && !events_.empty() && events_.front().kind == Kind::key &&
                                 events_.front().due_us <= clock_.peek_us();
  if (!scan_code_follows) {
    typed_.add_key(code);
    return;
  }
  typed_.add_scan_code(events_.front().code);
  events_.pop_front();
}

std::uint64_t ScriptedKeyboard::next_due_us() const {
  const std::uint64_t now = clock_.peek_us();
  std::optional<std::uint64_t> next;
  const auto consider = [&](std::uint64_t t) {
    if (t > now && (!next || t < *next)) next = t;
  };
  // With no events left, the script's end is the target, so a waiting program gets there and
  // settle can throw ScriptEnded.
  consider(events_.empty() ? script_us_ : events_.front().due_us);
  if (std::optional<std::int64_t> deadline = decoder_.deadline()) consider(static_cast<std::uint64_t>(*deadline) * 1000);
  return next.value_or(now);
}

void ScriptedKeyboard::count_closing_call() {
  if (closing_.closing()) closing_.call(static_cast<std::int64_t>(clock_.peek_us() / 1000));
}

bool ScriptedKeyboard::key_waiting() {
  count_closing_call();
  return settle();
}

bool ScriptedKeyboard::key_waiting_idle(int max_ms) {
  count_closing_call();
  if (settle()) return true;
  std::uint64_t until = clock_.peek_us() + static_cast<std::uint64_t>(max_ms) * 1000;
  // Stops at whichever comes first: with max_ms = 50 and a key due in 20 ms, the clock moves 20
  // ms.
  clock_.advance_us(std::min(until, next_due_us()) - clock_.peek_us());
  return settle();
}

int ScriptedKeyboard::read_key() {
  count_closing_call();
  while (!settle()) clock_.advance_us(next_due_us() - clock_.peek_us());
  if (closing_.closing()) return closing_.next_code();
  if (decoder_.has_key()) return closing_.deliver(decoder_.take_key());
  return closing_.deliver(typed_.take());
}

}  // namespace adc8
