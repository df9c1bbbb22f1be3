// Text made safe for a terminal: control characters shown, never sent.
#include "text/terminal_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace keyrental::text {
namespace {

TEST(TerminalText, ControlCharactersBecomeVisible) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, å ä ö ╔═╗\n", "plain text, å ä ö ╔═╗\n"},
      {"tab\tand line end\n", "tab\tand line end\n"},
      // An escape sequence that would set the terminal's title.
      {"\x1b]2;PWNED\x07", "←]2;PWNED•"},
      {"\x1b[2J", "←[2J"},
      {std::string("nul\0end", 7), "nul end"},
      {"cr\rdel\x7f", "cr♪del⌂"},
      // C1 controls (CSI, OSC) as UTF-8 and as lone bytes.
      {"\xc2\x9b" "2J \xc2\x9d", "?2J ?"},
      {"\x9b" "2J", "?2J"},
      {"\xc2\xa0 and \xc2\xa9", "\xc2\xa0 and \xc2\xa9"},
      // Bytes that are not UTF-8: each one a "?".
      {"\xff\xfe", "??"},
      {"cut \xe2\x95", "cut ??"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
      {"surrogate \xed\xa0\x80", "surrogate ???"},
      {"astral \xf0\x9f\x94\x91", "astral \xf0\x9f\x94\x91"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafeText(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(TerminalText, TheBufferPassesWholeLinesAndTheRestOnFlush) {
  std::ostringstream target;
  {
    TerminalSafeBuffer buffer(target.rdbuf());
    std::ostream out(&buffer);
    // A character split between two writes is put together again.
    out << "first \xe2\x95";
    out << "\x90 \x1b]0;T\x07";
    EXPECT_EQ(target.str(), "");
    out << "\n" << 'x' << '\x1b';
    EXPECT_EQ(target.str(), "first ═ ←]0;T•\n");
    out.flush();
    EXPECT_EQ(target.str(), "first ═ ←]0;T•\nx←");
    out << "last\x1b";
  }
  EXPECT_EQ(target.str(), "first ═ ←]0;T•\nx←last←");
}

}  // namespace
}  // namespace keyrental::text
