// Code page 437 conversions and the script console.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "text/cp437.h"

namespace keyrental::platform {
namespace {

// Checks the two conversions between code page 437 bytes and UTF-8 on fixed samples, on the whole
// byte range and on broken input, then puts a scripted console through both directions. Text
// queued with Type comes back from ReadKeyByte as single code page bytes, and a presented TextPage
// comes back from Row as UTF-8. The console tests therefore rest on the same byte values that the
// conversion tests pin.
TEST(Cp437, SwedishLettersAndBoxCharacters) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x86, "å"}, {0x84, "ä"}, {0x94, "ö"}, {0x8F, "Å"}, {0x8E, "Ä"}, {0x99, "Ö"},
      {0x82, "é"}, {0x81, "ü"}, {201, "╔"}, {187, "╗"}, {200, "╚"}, {188, "╝"},
      {205, "═"},  {186, "║"},  {218, "┌"}, {196, "─"}, {179, "│"}, {204, "╠"},
      {185, "╣"},  {'A', "A"},  {0, " "},   {127, "⌂"}, {1, "☺"},   {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(text::Cp437ToUtf8(byte), c.utf8) << int(c.byte);
    // Bytes below 32 are checked one way only: byte 0 shows as a blank, and a blank goes back to
    // 32, not 0.
    if (c.byte >= 32) {
      EXPECT_EQ(text::Utf8ToCp437(c.utf8), byte) << int(c.byte);
    }
  }
}

TEST(Cp437, EveryPrintableByteRoundTrips) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 32; byte < 256; ++byte) {
    std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(text::Utf8ToCp437(text::Cp437ToUtf8(text)), text) << byte;
  }
}

// The consoles show a byte by its glyph; no glyph is a control character
// a terminal would obey (C0, DEL, C1), so no page can send one.
TEST(Cp437, NoGlyphIsAControlCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = text::Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << byte;
  }
}

TEST(Cp437, UnknownAndBrokenUtf8BecomeQuestionMarks) {
  EXPECT_EQ(text::Utf8ToCp437("a€b"), "a?b");
  EXPECT_EQ(text::Utf8ToCp437("a\xC3"), "a?");        // cut sequence
  EXPECT_EQ(text::Utf8ToCp437("\xFF" "x"), "?x");     // invalid lead byte
  // The x is no continuation byte, so it must survive as a character of its own.
  EXPECT_EQ(text::Utf8ToCp437("\xC3" "x"), "?x");     // missing continuation
  EXPECT_EQ(text::Utf8ToCp437("Nilsson\r\n"), "Nilsson\r\n");
}

TEST(ScriptConsole, DeliversScriptedBytesAndThrowsWhenExhausted) {
  ScriptConsole console;
  console.Type("Åa").Key(13).Extended(72);
  EXPECT_EQ(console.ReadKeyByte(), 0x8F);
  EXPECT_EQ(console.ReadKeyByte(), 'a');
  EXPECT_EQ(console.ReadKeyByte(), 13);
  EXPECT_TRUE(console.KeyWaiting());
  // Extended(72) is read as two bytes, a 0 and then the scan code.
  EXPECT_EQ(console.ReadKeyByte(), 0);
  EXPECT_EQ(console.ReadKeyByte(), 72);
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_THROW(console.ReadKeyByte(), ScriptConsole::ScriptExhausted);
}

TEST(ScriptConsole, RowsReadAsUtf8) {
  ScriptConsole console;
  TextPage page;
  // Cells are addressed from 1, column first and then row.
  page.at(1, 1).character = 201;
  page.at(2, 1).character = 0x86;
  page.at(80, 25).character = 'Z';
  console.Present(page, CursorState{});
  // Five bytes cover two cells: the corner takes three in UTF-8 and the letter two.
  EXPECT_EQ(console.Row(1).substr(0, 5), "╔å");
  EXPECT_EQ(console.Row(25).back(), 'Z');
  EXPECT_EQ(console.presents(), 1);
}

}  // namespace
}  // namespace keyrental::platform
