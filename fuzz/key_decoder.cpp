// The terminal key decoder: bytes with their arrival times, in any order and
// split anywhere, give key codes 0-255, every 0 followed by its scan code,
// never more keys than the keyboard buffer holds, and a pending Esc or
// unfinished sequence always resolves at its deadline (no key waits forever).
//
// Input: steps of a gap byte (milliseconds since the last step; 250 and
// above stand for longer gaps, up to 3 s), a length byte (its low four bits
// the number of bytes that arrive, 0 for time passing only; bit 6: the
// program enters or leaves a text entry before this step; bit 7: the
// program reads the keys after this step) and the bytes. The first byte
// chooses the terminal's encoding.
#include "fuzz/fuzz_pc.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"

using adc8::fuzz::check;
using adc8::term::KeyDecoder;

namespace {

// Takes every key the decoder holds.
void read_keys(KeyDecoder& decoder) {
  std::size_t keys = 0;
  while (decoder.has_key()) {
    const int code = decoder.take_key();
    check(code >= 0 && code <= 255, "a key code out of range");
    if (code == 0) {
      check(decoder.has_key(), "a 0 without its scan code");
      const int scan = decoder.take_key();
      check(scan >= 0 && scan <= 255, "a scan code out of range");
    }
    ++keys;
    check(keys <= adc8::keyboard_buffer_keys, "more keys held than the keyboard buffer takes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder decoder((data[0] & 1) ? KeyDecoder::Encoding::latin1 : KeyDecoder::Encoding::utf8);
  std::int64_t now_ms = 0;
  bool text_entry = false;
  std::size_t at = 1;
  while (at + 2 <= size) {
    const int gap = data[at];
    now_ms += gap < 250 ? gap : (gap - 249) * 500;
    const bool read_now = data[at + 1] & 0x80;
    if (data[at + 1] & 0x40) decoder.set_text_entry(text_entry = !text_entry);
    std::size_t length = data[at + 1] & 0x0F;
    at += 2;
    if (length > size - at) length = size - at;
    if (length == 0) {
      const auto deadline = decoder.deadline();
      decoder.advance(now_ms);
      if (deadline && now_ms >= *deadline)
        check(!decoder.deadline().has_value(), "a pending Esc or sequence outlived its deadline");
    } else {
      decoder.feed(adc8::fuzz::text_of(data + at, length), now_ms);
      at += length;
    }
    if (read_now) read_keys(decoder);
  }
  // Whatever is still pending resolves at its deadline.
  if (const auto deadline = decoder.deadline()) {
    decoder.advance(*deadline);
    check(!decoder.deadline().has_value(), "a pending Esc or sequence outlived its deadline");
  }
  read_keys(decoder);
  return 0;
}
