// The program's keyboard with something done before each use: cardsim writes
// out its trace and its conversion counts as the program comes to the
// keyboard.
#pragma once

#include <functional>
#include <utility>

#include "platform/keyboard.h"

namespace adc8::sim {

class WatchedKeyboard final : public Keyboard {
 public:
  // `before_look` runs before a mere look at the keyboard (it may be empty),
  // `before_wait` before the program waits for a key or reads one.
  WatchedKeyboard(Keyboard& inner, std::function<void()> before_look, std::function<void()> before_wait)
      : inner_(inner), before_look_(std::move(before_look)), before_wait_(std::move(before_wait)) {}
  bool key_waiting() override {
    if (before_look_) before_look_();
    return inner_.key_waiting();
  }
  bool key_waiting_idle(int max_ms) override {
    before_wait_();
    return inner_.key_waiting_idle(max_ms);
  }
  int read_key() override {
    before_wait_();
    return inner_.read_key();
  }
  bool closing() const override { return inner_.closing(); }
  void set_text_entry(bool on) override { inner_.set_text_entry(on); }

 private:
  Keyboard& inner_;
  std::function<void()> before_look_;
  std::function<void()> before_wait_;
};

}  // namespace adc8::sim
