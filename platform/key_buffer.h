// The keys that wait for the program, held as the PC's keyboard buffer held
// them: at most `keyboard_buffer_keys`, a function key (0 and its scan code)
// counting as one. Keys that come while it is full are dropped, so that a
// long paste cannot stand between the user and the next key, but F10, the
// way out of every screen, is never dropped for other keys: it takes the
// place of the newest key that is not F10. Shared by the terminal's key
// decoder and the scripted keyboard.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/keyboard.h"

namespace adc8 {

class KeyBuffer {
 public:
  // An ordinary key's code.
  void add_key(int code) { add({code, -1}); }
  // A function, cursor or Alt key: 0 and then `scan_code`.
  void add_scan_code(int scan_code) { add({0, scan_code}); }

  bool empty() const { return keys_.empty(); }
  // The codes still to be taken (two for a function key).
  std::size_t codes_waiting() const {
    std::size_t codes = 0;
    for (const Key& key : keys_) codes += key.scan >= 0 ? 2 : 1;
    return codes - (scan_code_due_ ? 1 : 0);
  }
  // The next code, 0-255 (a function key gives its 0, then its scan code);
  // -1 when empty.
  int take() {
    if (keys_.empty()) return -1;
    const Key front = keys_.front();
    if (front.scan >= 0 && !scan_code_due_) {
      scan_code_due_ = true;
      return front.code;
    }
    scan_code_due_ = false;
    keys_.pop_front();
    return front.scan >= 0 ? front.scan : front.code;
  }
  void clear() {
    keys_.clear();
    scan_code_due_ = false;
  }

 private:
  struct Key {
    int code;
    int scan;  // the scan code after a 0, or -1
    bool is_f10() const { return scan == scan_f10; }
  };

  void add(Key key) {
    if (keys_.size() < keyboard_buffer_keys) {
      keys_.push_back(key);
      return;
    }
    if (!key.is_f10()) return;
    // A function key whose 0 has been taken keeps its place.
    const std::size_t first = scan_code_due_ ? 1 : 0;
    for (std::size_t i = keys_.size(); i-- > first;) {
      if (!keys_[i].is_f10()) {
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
        keys_.push_back(key);
        return;
      }
    }
  }

  std::deque<Key> keys_;
  bool scan_code_due_ = false;  // the front key's 0 has been taken
};

}  // namespace adc8
