#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace adc8::term {
namespace {

using Codes = std::vector<int>;

Codes take_all(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.has_key()) codes.push_back(decoder.take_key());
  return codes;
}

// The bytes of one key press, then long enough for any Esc to resolve.
Codes decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, 0);
  decoder.advance(KeyDecoder::escape_wait_ms * 10);
  return take_all(decoder);
}

struct Case {
  const char* what;
  std::string bytes;
  Codes codes;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, DecodesToPcCodes) {
  const Case& c = GetParam();
  EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        // Plain keys.
        Case{"letter", "a", {97}}, Case{"Enter as CR", "\r", {13}}, Case{"Enter as LF", "\n", {13}},
        Case{"Backspace as DEL", "\x7f", {8}}, Case{"Backspace as BS", "\b", {8}}, Case{"Tab", "\t", {9}},
        Case{"Ctrl+A", "\x01", {1}}, Case{"Ctrl+Space", std::string(1, '\0'), {0, 3}},
        // Function keys: xterm, rxvt/PuTTY, the Linux console.
        Case{"xterm F1", "\x1bOP", {0, 59}}, Case{"xterm F2", "\x1bOQ", {0, 60}},
        Case{"xterm F3", "\x1bOR", {0, 61}}, Case{"xterm F4", "\x1bOS", {0, 62}},
        Case{"xterm F5", "\x1b[15~", {0, 63}}, Case{"xterm F6", "\x1b[17~", {0, 64}},
        Case{"xterm F9", "\x1b[20~", {0, 67}}, Case{"xterm F10", "\x1b[21~", {0, 68}},
        Case{"F11", "\x1b[23~", {0, 133}}, Case{"F12", "\x1b[24~", {0, 134}},
        Case{"rxvt F1", "\x1b[11~", {0, 59}}, Case{"rxvt F2", "\x1b[12~", {0, 60}},
        Case{"rxvt F3", "\x1b[13~", {0, 61}}, Case{"rxvt F4", "\x1b[14~", {0, 62}},
        Case{"console F1", "\x1b[[A", {0, 59}}, Case{"console F3", "\x1b[[C", {0, 61}},
        Case{"console F5", "\x1b[[E", {0, 63}},
        // Cursor and editing keys, in both cursor modes.
        Case{"Up", "\x1b[A", {0, 72}}, Case{"Up, application mode", "\x1bOA", {0, 72}},
        Case{"Down", "\x1b[B", {0, 80}}, Case{"Right", "\x1b[C", {0, 77}}, Case{"Left", "\x1bOD", {0, 75}},
        Case{"Home", "\x1b[H", {0, 71}}, Case{"End", "\x1bOF", {0, 79}},
        Case{"Home, vt", "\x1b[1~", {0, 71}}, Case{"End, vt", "\x1b[4~", {0, 79}},
        Case{"Home, rxvt", "\x1b[7~", {0, 71}}, Case{"End, rxvt", "\x1b[8~", {0, 79}},
        Case{"PgUp", "\x1b[5~", {0, 73}}, Case{"PgDn", "\x1b[6~", {0, 81}},
        Case{"Ins", "\x1b[2~", {0, 82}}, Case{"Del", "\x1b[3~", {0, 83}},
        // Modifiers as the PC reports them.
        Case{"Shift+F1", "\x1b[1;2P", {0, 84}}, Case{"Shift+F1, old xterm", "\x1bO2P", {0, 84}},
        Case{"Ctrl+F5", "\x1b[15;5~", {0, 98}}, Case{"Alt+F10", "\x1b[21;3~", {0, 113}},
        Case{"Ctrl+Left", "\x1b[1;5D", {0, 115}}, Case{"Shift+Up", "\x1b[1;2A", {0, 72}},
        Case{"rxvt Ctrl+F1", "\x1b[11^", {0, 94}}, Case{"rxvt Shift+Del", "\x1b[3$", {0, 83}},
        Case{"Shift+Tab", "\x1b[Z", {0, 15}},
        // Alt+letter by the letter's key.
        Case{"Alt+Q", "\x1bq", {0, 16}}, Case{"Alt+P", "\x1bp", {0, 25}}, Case{"Alt+A", "\x1b" "a", {0, 30}},
        Case{"Alt+L", "\x1bl", {0, 38}}, Case{"Alt+Z", "\x1bz", {0, 44}}, Case{"Alt+M", "\x1bm", {0, 50}},
        Case{"Alt+Shift+Q", "\x1bQ", {0, 16}},
        // Esc and a digit for the function keys a desktop terminal keeps.
        Case{"Esc 1", "\x1b" "1", {0, 59}}, Case{"Esc 9", "\x1b" "9", {0, 67}}, Case{"Esc 0", "\x1b" "0", {0, 68}},
        // Esc itself.
        Case{"lone Esc", "\x1b", {27}}, Case{"Esc Esc", "\x1b\x1b", {27}},
        Case{"Esc Esc Esc", "\x1b\x1b\x1b", {27, 27}}, Case{"Esc then Enter", "\x1b\r", {27, 13}},
        Case{"Esc then a sign", "\x1b.", {27, '.'}},
        Case{"Alt+Up sent as ESC ESC [ A", "\x1b\x1b[A", {27, 0, 72}},
        // Keypad in application mode.
        Case{"keypad Enter", "\x1bOM", {13}}, Case{"keypad 0", "\x1bOp", {'0'}}, Case{"keypad 7", "\x1bOw", {'7'}},
        // Not keys: ignored whole.
        Case{"focus report", "\x1b[I", {}}, Case{"unknown key", "\x1b[99~", {}},
        Case{"mouse report", "\x1b[<0;10;5M", {}},
        // Characters beyond ASCII as their code page 437 code.
        Case{"a umlaut", "ä", {0x84}}, Case{"capital O umlaut", "Ö", {0x99}}, Case{"sharp s", "ß", {0xE1}},
        Case{"degree", "°", {0xF8}}, Case{"beta for sharp s", "β", {0xE1}}, Case{"euro: not on the PC", "€", {}},
        Case{"broken UTF-8 is dropped", "\xC3x", {'x'}}, Case{"stray continuation byte", "\xA4z", {'z'}}),
    // Each case is named by what it decodes.
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name + "_" + std::to_string(info.index);
    });

TEST(KeyDecoderEscape, LoneEscComesWhenTheWaitIsOver) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 5000);
  ASSERT_EQ(decoder.deadline(), 5000 + KeyDecoder::escape_wait_ms);
  decoder.advance(5000 + KeyDecoder::escape_wait_ms - 1);
  EXPECT_FALSE(decoder.has_key());
  decoder.advance(5000 + KeyDecoder::escape_wait_ms);
  EXPECT_EQ(take_all(decoder), Codes{27});
  EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoderEscape, DigitJustInsideTheWaitIsAFunctionKey) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("2", KeyDecoder::escape_wait_ms - 1);
  EXPECT_EQ(take_all(decoder), (Codes{0, 60}));
}

TEST(KeyDecoderEscape, DigitAfterTheWaitIsEscAndTheDigit) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("2", KeyDecoder::escape_wait_ms);
  EXPECT_EQ(take_all(decoder), (Codes{27, '2'}));
}

TEST(KeyDecoderEscape, SecondEscGivesOneEscAtOnce) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("\x1b", 300);
  EXPECT_EQ(take_all(decoder), Codes{27});
  EXPECT_FALSE(decoder.deadline());
  decoder.advance(10 * KeyDecoder::escape_wait_ms);
  EXPECT_FALSE(decoder.has_key());
  // What follows later is typed, not a sequence.
  decoder.feed("[A", 500);
  EXPECT_EQ(take_all(decoder), (Codes{'[', 'A'}));
}

TEST(KeyDecoderEscape, TimedOutOIsAltO) {
  KeyDecoder decoder;
  decoder.feed("\x1bO", 0);
  decoder.advance(KeyDecoder::escape_wait_ms);
  EXPECT_EQ(take_all(decoder), (Codes{0, 24}));
}

// In an entry that takes text, Esc is Esc: at typing speed and in one burst
// alike, the keys of the entries' faults decode as typed.
TEST(KeyDecoderTextEntry, EscAndDigitAreTwoKeysAtAnySpeed) {
  for (std::int64_t gap_ms : {0, 5, 150, 400}) {
    KeyDecoder decoder;
    decoder.set_text_entry(true);
    std::int64_t t = 0;
    Codes codes;
    for (std::string_view key : {"1", "2", "\x1b", "3", "4", "\r"}) {
      decoder.feed(key, t);
      t += gap_ms;
      decoder.advance(t);
      for (int code : take_all(decoder)) codes.push_back(code);
    }
    EXPECT_EQ(codes, (Codes{'1', '2', 27, '3', '4', 13})) << "keys " << gap_ms << " ms apart";
  }
}

TEST(KeyDecoderTextEntry, LoneEscComesWithinTensOfMilliseconds) {
  KeyDecoder decoder;
  decoder.set_text_entry(true);
  decoder.feed("2.5\x1b", 1000);
  ASSERT_EQ(decoder.deadline(), 1000 + KeyDecoder::text_entry_escape_wait_ms);
  EXPECT_LT(KeyDecoder::text_entry_escape_wait_ms, 100);
  decoder.advance(1000 + KeyDecoder::text_entry_escape_wait_ms);
  EXPECT_EQ(take_all(decoder), (Codes{'2', '.', '5', 27}));
}

TEST(KeyDecoderTextEntry, TerminalSequencesStayKeys) {
  KeyDecoder decoder;
  decoder.set_text_entry(true);
  decoder.feed("\x1b[D\x1bOS\x1b[21~\x1b" "a", 0);  // Left, F4, F10, Alt+A
  EXPECT_EQ(take_all(decoder), (Codes{0, 75, 0, 62, 0, 68, 0, 30}));
  // Out of the entry, Esc and a digit are a function key again.
  decoder.set_text_entry(false);
  decoder.feed("\x1b", 100);
  decoder.feed("3", 400);
  EXPECT_EQ(take_all(decoder), (Codes{0, 61}));
}

TEST(KeyDecoderPieces, SequenceInPiecesIsOneKey) {
  KeyDecoder decoder;
  int t = 0;
  for (std::string_view piece : {"\x1b", "[", "1", "5", "~"}) {
    decoder.feed(piece, t += 3);
    if (piece != "~") {
      EXPECT_FALSE(decoder.has_key()) << "after " << piece;
    }
  }
  EXPECT_EQ(take_all(decoder), (Codes{0, 63}));
}

TEST(KeyDecoderPieces, UnfinishedSequenceCountsAsTyped) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1", 0);
  decoder.feed("5~", KeyDecoder::escape_wait_ms);
  EXPECT_EQ(take_all(decoder), (Codes{27, '[', '1', '5', '~'}));
}

TEST(KeyDecoderPieces, CharacterInPieces) {
  KeyDecoder decoder;
  decoder.feed("\xC3", 0);
  EXPECT_FALSE(decoder.has_key());
  decoder.feed("\xBC", 1);  // ü
  EXPECT_EQ(take_all(decoder), Codes{0x81});
}

TEST(KeyDecoderPieces, KeysInOneReadComeInOrder) {
  EXPECT_EQ(decode("x\x1b[Aä\x1bOS\r"), (Codes{'x', 0, 72, 0x84, 0, 62, 13}));
}

TEST(KeyDecoderLatin1, EightBitCharactersAreLatin1) {
  KeyDecoder decoder(KeyDecoder::Encoding::latin1);
  decoder.feed("\xE4\xDF\x9B" "a", 0);  // ä, ß, a C1 control, a
  EXPECT_EQ(take_all(decoder), (Codes{0x84, 0xE1, 'a'}));
}

TEST(KeyDecoderReset, ForgetsKeysAndHalfSequences) {
  KeyDecoder decoder;
  decoder.feed("ab\x1b[1", 0);
  decoder.reset();
  EXPECT_FALSE(decoder.has_key());
  EXPECT_FALSE(decoder.deadline());
  decoder.feed("5~", 1);
  EXPECT_EQ(take_all(decoder), (Codes{'5', '~'}));
}

TEST(KeyDecoderBuffer, HoldsFifteenKeysAndDropsWhatComesWhileFull) {
  KeyDecoder decoder;
  decoder.feed(std::string(10'000, 'a'), 0);  // a paste
  EXPECT_EQ(take_all(decoder), Codes(15, 'a'));

  // A function key is one key of the fifteen; it keeps its place while its
  // two codes are taken.
  decoder.feed(std::string(14, 'x') + "\x1bOP" + "y", 1);
  EXPECT_EQ(decoder.take_key(), 'x');
  decoder.feed("z", 2);  // room for one
  Codes codes = take_all(decoder);
  ASSERT_EQ(codes.size(), 16u);
  EXPECT_EQ(Codes(codes.end() - 3, codes.end()), (Codes{0, 59, 'z'}));

  decoder.feed("\x1bOQ" + std::string(14, 'x'), 3);
  EXPECT_EQ(decoder.take_key(), 0);
  decoder.feed("w", 4);  // the F2 still fills its place
  EXPECT_EQ(decoder.take_key(), 60);
  decoder.feed("v", 5);
  codes = take_all(decoder);
  ASSERT_EQ(codes.size(), 15u);
  EXPECT_EQ(codes.back(), 'v');
}

// F10 is the way out of every screen: arriving at a full buffer it takes the
// place of the newest other key, so a paste before it cannot swallow it.
TEST(KeyDecoderBuffer, KeepsF10ThatComesWhileFull) {
  for (std::string f10 : {"\x1b[21~", "\x1b" "0"}) {
    SCOPED_TRACE(f10.substr(1));
    KeyDecoder decoder;
    decoder.feed(std::string(20, 'a') + f10, 0);  // one burst, as a paste
    Codes expected(14, 'a');
    expected.insert(expected.end(), {0, 68});
    EXPECT_EQ(take_all(decoder), expected);
  }

  // A function key whose 0 has been taken keeps its place; a second F10
  // at a buffer of F10s is one too many.
  KeyDecoder decoder;
  decoder.feed("\x1bOQ", 0);
  EXPECT_EQ(decoder.take_key(), 0);
  std::string f10s;
  for (int i = 0; i < 15; ++i) f10s += "\x1b[21~";
  decoder.feed(f10s, 1);
  Codes expected{60};
  for (int i = 0; i < 14; ++i) expected.insert(expected.end(), {0, 68});
  EXPECT_EQ(take_all(decoder), expected);
}

}  // namespace
}  // namespace adc8::term
