// Key decoder: terminal byte sequences -> DOS key bytes.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyrental::platform {
namespace {

// Terminal input as chunks; between two chunks the terminal is silent for
// longer than the decoder's short wait (a pause).
class ChunkSource {
 public:
  explicit ChunkSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}

  // Hands out the next byte. A waiting read passes over any pause, while a short one that meets
  // the end of a chunk uses the pause up and returns nothing. With the chunks ESC and d, a read
  // gives ESC, a short read then gives nothing, and the read after that gives d.
  std::optional<uint8_t> Get(bool wait) {
    if (wait) ++blocking_reads_;
    // A loop, because a waiting read may have to pass empty chunks as well as the finished one.
    while (chunk_ < chunks_.size() && pos_ >= chunks_[chunk_].size()) {
      ++chunk_;
      pos_ = 0;
      if (!wait) return std::nullopt;  // the pause: nothing within the short wait
    }
    // After the last chunk even a waiting read returns nothing, which stands for the end of input.
    if (chunk_ >= chunks_.size()) return std::nullopt;
    return static_cast<uint8_t>(chunks_[chunk_][pos_++]);
  }

  // Looks ahead on copies of the position, so that asking does not use up a pause. A last chunk
  // read to its end already counts as exhausted, although chunk_ still points to it.
  bool Exhausted() const {
    size_t c = chunk_, p = pos_;
    while (c < chunks_.size() && p >= chunks_[c].size()) {
      ++c;
      p = 0;
    }
    return c >= chunks_.size();
  }
  int blocking_reads() const { return blocking_reads_; }

 private:
  std::vector<std::string> chunks_;
  size_t chunk_ = 0;
  // May equal the chunk's size: the step to the next chunk is left to the following Get, since
  // that is where the pause is felt.
  size_t pos_ = 0;
  // Counts the requests that were allowed to block, whether or not they got a byte.
  int blocking_reads_ = 0;
};

struct Decoded {
  std::vector<uint8_t> bytes;  // all keys' DOS bytes in order
  // Number of DecodeKey calls, including those that gave no bytes because the input was dropped.
  int calls = 0;
  int blocking_reads = 0;
};

// Calls the decoder until the source is empty and joins the results, so a test sees the byte
// stream the program would read.
Decoded DecodeAll(std::vector<std::string> chunks) {
  ChunkSource source(std::move(chunks));
  // Holds the source by reference, so the position moves on from one DecodeKey call to the next.
  ByteSource get = [&source](bool wait) { return source.Get(wait); };
  Decoded out;
  // The limit ends the loop if a decoder stops taking bytes; the test then fails instead of
  // hanging.
  while (!source.Exhausted() && out.calls < 100) {
    std::vector<uint8_t> key = DecodeKey(get);
    out.bytes.insert(out.bytes.end(), key.begin(), key.end());
    ++out.calls;
  }
  out.blocking_reads = source.blocking_reads();
  return out;
}

struct KeyCase {
  const char* name;
  // Each further string comes after a pause, so splitting a sequence here changes its meaning.
  std::vector<std::string> input;
  // A key without a character is two bytes, 0 and its scan code; dropped input is an empty list.
  std::vector<uint8_t> expected;
};

using B = std::vector<uint8_t>;

// Some literals are split because a hex escape takes every hex digit after it: without the split,
// the d of Alt-D would become part of the escape. In sequences such as 1;6H the second number is 1
// plus Shift 1, Alt 2 and Ctrl 4, so 6 is Ctrl with Shift and gives the Ctrl-Home code 119. The
// heart, arrow and house glyphs have code page bytes 3, 24 and 127, which the program would take
// for control keys, so the decoder has to drop them although a conversion exists.
const KeyCase kCases[] = {
    // Cursor keys, CSI and SS3 forms.
    {"Up CSI", {"\x1b[A"}, B{0, 72}},
    {"Down CSI", {"\x1b[B"}, B{0, 80}},
    {"Right CSI", {"\x1b[C"}, B{0, 77}},
    {"Left CSI", {"\x1b[D"}, B{0, 75}},
    {"Up SS3", {"\x1bOA"}, B{0, 72}},
    {"Down SS3", {"\x1bOB"}, B{0, 80}},
    {"Right SS3", {"\x1bOC"}, B{0, 77}},
    {"Left SS3", {"\x1bOD"}, B{0, 75}},
    // Function keys.
    {"F1 SS3", {"\x1bOP"}, B{0, 59}},
    {"F2 SS3", {"\x1bOQ"}, B{0, 60}},
    {"F3 SS3", {"\x1bOR"}, B{0, 61}},
    {"F4 SS3", {"\x1bOS"}, B{0, 62}},
    {"F1 CSI 11~", {"\x1b[11~"}, B{0, 59}},
    {"F2 CSI 12~", {"\x1b[12~"}, B{0, 60}},
    {"F3 CSI 13~", {"\x1b[13~"}, B{0, 61}},
    {"F4 CSI 14~", {"\x1b[14~"}, B{0, 62}},
    {"F5 CSI 15~", {"\x1b[15~"}, B{0, 63}},
    {"F6 CSI 17~", {"\x1b[17~"}, B{0, 64}},
    {"F7 CSI 18~", {"\x1b[18~"}, B{0, 65}},
    {"F8 CSI 19~", {"\x1b[19~"}, B{0, 66}},
    {"F9 CSI 20~", {"\x1b[20~"}, B{0, 67}},
    {"F10 CSI 21~", {"\x1b[21~"}, B{0, 68}},
    {"F11 CSI 23~", {"\x1b[23~"}, B{0, 133}},
    {"F12 CSI 24~", {"\x1b[24~"}, B{0, 134}},
    {"F1 Linux console", {"\x1b[[A"}, B{0, 59}},
    {"F3 Linux console", {"\x1b[[C"}, B{0, 61}},
    {"F5 Linux console", {"\x1b[[E"}, B{0, 63}},
    // Home, End, paging, Ins, Del.
    {"Home CSI H", {"\x1b[H"}, B{0, 71}},
    {"Home SS3 H", {"\x1bOH"}, B{0, 71}},
    {"Home CSI 1~", {"\x1b[1~"}, B{0, 71}},
    {"Home CSI 7~ (rxvt)", {"\x1b[7~"}, B{0, 71}},
    {"End CSI F", {"\x1b[F"}, B{0, 79}},
    {"End SS3 F", {"\x1bOF"}, B{0, 79}},
    {"End CSI 4~", {"\x1b[4~"}, B{0, 79}},
    {"End CSI 8~ (rxvt)", {"\x1b[8~"}, B{0, 79}},
    {"PgUp", {"\x1b[5~"}, B{0, 73}},
    {"PgDn", {"\x1b[6~"}, B{0, 81}},
    {"Ins", {"\x1b[2~"}, B{0, 82}},
    {"Del", {"\x1b[3~"}, B{0, 83}},
    // Ctrl-Home and Ctrl-End in their several forms.
    {"Ctrl-Home CSI 1;5H", {"\x1b[1;5H"}, B{0, 119}},
    {"Ctrl-Home CSI 1;5~", {"\x1b[1;5~"}, B{0, 119}},
    {"Ctrl-Home CSI 7^ (rxvt)", {"\x1b[7^"}, B{0, 119}},
    {"Ctrl-Home SS3 5H", {"\x1bO5H"}, B{0, 119}},
    {"Ctrl-End CSI 1;5F", {"\x1b[1;5F"}, B{0, 117}},
    {"Ctrl-End CSI 4;5~", {"\x1b[4;5~"}, B{0, 117}},
    {"Ctrl-End CSI 8;5~", {"\x1b[8;5~"}, B{0, 117}},
    {"Ctrl-End CSI 8^ (rxvt)", {"\x1b[8^"}, B{0, 117}},
    {"Ctrl-Shift-Home: Ctrl wins", {"\x1b[1;6H"}, B{0, 119}},
    // Other modified keys keep their PC codes.
    {"Shift-F1", {"\x1b[1;2P"}, B{0, 84}},
    {"Ctrl-F1", {"\x1b[1;5P"}, B{0, 94}},
    {"Alt-F1", {"\x1b[1;3P"}, B{0, 104}},
    {"Shift-F5", {"\x1b[15;2~"}, B{0, 88}},
    {"Ctrl-F10", {"\x1b[21;5~"}, B{0, 103}},
    {"Alt-F10", {"\x1b[21;3~"}, B{0, 113}},
    {"Shift-Up is Up", {"\x1b[1;2A"}, B{0, 72}},
    {"Ctrl-Left", {"\x1b[1;5D"}, B{0, 115}},
    {"Ctrl-Right", {"\x1b[1;5C"}, B{0, 116}},
    {"Ctrl-PgUp", {"\x1b[5;5~"}, B{0, 132}},
    {"Ctrl-PgDn", {"\x1b[6;5~"}, B{0, 118}},
    {"Alt-Up", {"\x1b[1;3A"}, B{0, 152}},
    {"Shift-Del (rxvt $)", {"\x1b[3$"}, B{0, 83}},
    {"Back tab", {"\x1b[Z"}, B{0, 15}},
    // Alt-letters: ESC followed at once by the letter.
    {"Alt-D", {"\x1b" "d"}, B{0, 32}},
    {"Alt-S", {"\x1bs"}, B{0, 31}},
    {"Alt-F", {"\x1b" "f"}, B{0, 33}},
    {"Alt-G", {"\x1bg"}, B{0, 34}},
    {"Alt-R", {"\x1br"}, B{0, 19}},
    {"Alt-B", {"\x1b" "b"}, B{0, 48}},
    {"Alt-N", {"\x1bn"}, B{0, 49}},
    {"Alt-Shift-D is Alt-D", {"\x1b" "D"}, B{0, 32}},
    {"Alt-1", {"\x1b" "1"}, B{0, 120}},
    {"Alt-0", {"\x1b" "0"}, B{0, 129}},
    {"Alt-D then a in one burst", {"\x1b" "da"}, B{0, 32, 'a'}},
    // ESC alone.
    {"Esc alone", {"\x1b"}, B{27}},
    {"Esc, pause, d is Esc then d", {"\x1b", "d"}, B{27, 'd'}},
    {"Esc, pause, Up", {"\x1b", "\x1b[A"}, B{27, 0, 72}},
    {"Esc Esc", {"\x1b\x1b"}, B{27, 27}},
    {"Esc Esc [A (Alt-Up of some terminals)", {"\x1b\x1b[A"}, B{27, 0, 72}},
    // Ordinary bytes.
    {"letter", {"a"}, B{'a'}},
    {"capital", {"Z"}, B{'Z'}},
    {"digit", {"7"}, B{'7'}},
    {"blank", {" "}, B{' '}},
    {"Enter", {"\r"}, B{13}},
    // The keypad's Enter comes as a line feed from tmux and screen (and as
    // Ctrl-J); the desk's forms and menus know only Enter.
    {"keypad Enter as line feed", {"\n"}, B{13}},
    {"Tab", {"\t"}, B{9}},
    {"Backspace as DEL", {"\x7f"}, B{8}},
    {"Backspace as Ctrl-H", {"\x08"}, B{8}},
    {"Ctrl-C", {"\x03"}, B{3}},
    {"Ctrl-O", {"\x0f"}, B{15}},
    {"NUL dropped, next kept", {std::string("\0", 1) + "x"}, B{'x'}},
    {"typeahead of several keys", {"\x1b[Aa\x1bOPb"}, B{0, 72, 'a', 0, 59, 'b'}},
    // UTF-8 letters become their code page 437 bytes.
    {"a ring", {"\xc3\xa5"}, B{0x86}},
    {"a diaeresis", {"\xc3\xa4"}, B{0x84}},
    {"o diaeresis", {"\xc3\xb6"}, B{0x94}},
    {"A ring", {"\xc3\x85"}, B{0x8F}},
    {"A diaeresis", {"\xc3\x84"}, B{0x8E}},
    {"O diaeresis", {"\xc3\x96"}, B{0x99}},
    {"e acute", {"\xc3\xa9"}, B{0x82}},
    {"u diaeresis", {"\xc3\xbc"}, B{0x81}},
    {"C cedilla", {"\xc3\x87"}, B{0x80}},
    {"n tilde", {"\xc3\xb1"}, B{0xA4}},
    {"one half", {"\xc2\xbd"}, B{0xAB}},
    {"Swedish word", {"k\xc3\xa5l\xc3\xb6r"}, B{'k', 0x86, 'l', 0x94, 'r'}},
    {"euro sign has no CP437 byte", {"\xe2\x82\xac" "a"}, B{'a'}},
    {"heart glyph is no Ctrl-C", {"\xe2\x99\xa5"}, B{}},
    {"arrow glyph is no Ctrl-X", {"\xe2\x86\x91"}, B{}},
    {"house glyph is no DEL", {"\xe2\x8c\x82"}, B{}},
    {"emoji (4 bytes) dropped", {"\xf0\x9f\x98\x80" "b"}, B{'b'}},
    // Broken UTF-8.
    {"lead byte cut off by a pause", {"\xc3", "a"}, B{'a'}},
    {"lead byte then ASCII keeps ASCII", {"\xc3" "a"}, B{'a'}},
    {"lead byte then ESC sequence", {"\xc3\x1b[B"}, B{0, 80}},
    {"stray continuation byte", {"\xa5" "c"}, B{'c'}},
    {"overlong two-byte form", {"\xc0\x80" "d"}, B{'d'}},
    {"overlong three-byte form", {"\xe0\x80\xa5" "e"}, B{'e'}},
    {"surrogate", {"\xed\xa0\x80" "f"}, B{'f'}},
    // Application keypad.
    {"keypad 0", {"\x1bOp"}, B{'0'}},
    {"keypad 9", {"\x1bOy"}, B{'9'}},
    {"keypad Enter", {"\x1bOM"}, B{13}},
    {"keypad plus", {"\x1bOk"}, B{'+'}},
    // Unknown or damaged sequences are dropped without eating the next key.
    {"unknown tilde number", {"\x1b[99~" "a"}, B{'a'}},
    {"keypad 5 (no DOS key)", {"\x1b[E" "b"}, B{'b'}},
    {"device attributes reply", {"\x1b[?1;2c" "x"}, B{'x'}},
    {"bracketed paste marker", {"\x1b[200~" "y"}, B{'y'}},
    {"unknown SS3 final", {"\x1bOz" "k"}, B{'k'}},
    {"Linux console unknown", {"\x1b[[Z" "m"}, B{'m'}},
    {"CSI cut off by a pause", {"\x1b[1;5", "A"}, B{'A'}},
    {"CSI broken by ESC of the next key", {"\x1b[1\x1b[A"}, B{0, 72}},
    {"CSI broken by Ctrl-C", {"\x1b[1\x03"}, B{3}},
    {"SS3 cut off by a pause", {"\x1bO", "q"}, B{'q'}},
    {"Alt-Enter (no DOS key)", {"\x1b\r" "z"}, B{'z'}},
    {"Alt-blank (no DOS key)", {"\x1b "}, B{}},
    {"Alt-a-ring (no DOS key)", {"\x1b\xc3\xa5" "w"}, B{'w'}},
    {"Alt + broken UTF-8 keeps next", {"\x1b\xc3" "v"}, B{'v'}},
};

TEST(DecodeKey, SequencesGiveDosBytes) {
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the joined bytes are compared, so a row does not show which call produced which byte.
    Decoded got = DecodeAll(c.input);
    EXPECT_EQ(got.bytes, c.expected);
    // Only the first byte of each key may block; inside a sequence the
    // decoder waits briefly, or it would hang on a lone ESC.
    EXPECT_EQ(got.blocking_reads, got.calls);
  }
}

TEST(DecodeKey, EndOfInputGivesNothing) {
  // Returns nothing even to a waiting read. The decoder must give up with an empty key here
  // instead of asking again for ever.
  ByteSource empty = [](bool) -> std::optional<uint8_t> { return std::nullopt; };
  EXPECT_TRUE(DecodeKey(empty).empty());
}

TEST(DecodeKey, OneKeyPerCallLeavesTheRestUnread) {
  ChunkSource source({"\x1b[A" "q"});
  ByteSource get = [&source](bool wait) { return source.Get(wait); };
  // The final A completes the sequence, so the decoder must stop there. One read more would take
  // the q, and this source has no way to put a byte back.
  EXPECT_EQ(DecodeKey(get), (B{0, 72}));
  EXPECT_EQ(DecodeKey(get), (B{'q'}));
  EXPECT_TRUE(source.Exhausted());
}

// The codes follow key positions, not the alphabet: q to p are 16 to 25, a to l are 30 to 38, and
// z to m are 44 to 50, so the rows test both ends of each run.
TEST(AltLetterScan, LettersOfBothCasesAndNothingElse) {
  struct Row {
    int letter;
    // Zero means that the character is no letter with an Alt code. The signs @, [, ` and { are the
    // neighbours of A, Z, a and z in ASCII, where a range check off by one would show. The digit 1
    // gives 0 here too, although DecodeKey turns Alt-1 into 120.
    int scan;
  };
  const Row rows[] = {{'r', kScanAltR}, {'R', kScanAltR}, {'s', kScanAltS}, {'d', kScanAltD},
                      {'f', kScanAltF}, {'g', kScanAltG}, {'b', kScanAltB}, {'n', kScanAltN},
                      {'q', 16},        {'p', 25},        {'a', 30},        {'l', 38},
                      {'z', 44},        {'m', 50},        {'1', 0},         {'@', 0},
                      {'[', 0},         {'`', 0},         {'{', 0},         {0x86, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.letter);
    EXPECT_EQ(AltLetterScan(row.letter), row.scan);
  }
  // The named constants the rest of the program uses agree with the table.
  EXPECT_EQ(kScanAltR, 19);
  EXPECT_EQ(kScanAltS, 31);
  EXPECT_EQ(kScanAltD, 32);
  EXPECT_EQ(kScanAltF, 33);
  EXPECT_EQ(kScanAltG, 34);
  EXPECT_EQ(kScanAltB, 48);
  EXPECT_EQ(kScanAltN, 49);
}

}  // namespace
}  // namespace keyrental::platform
