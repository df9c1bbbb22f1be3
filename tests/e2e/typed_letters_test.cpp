// Letters of code page 437 beyond å ä ö typed at the desk: names such as
// André, Müller and Renée typed into the customer form (as UTF-8 from a
// real terminal too) are stored as their code page 437 bytes; a frame glyph
// is refused with a beep and leaves nothing.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

class TypedLettersTest : public DeskTest {};

TEST_F(TypedLettersTest, EveryLetterOfTheCodePageTypedInANameIsStoredAsItsByte) {
  struct Row {
    const char* typed;   // UTF-8, as the terminal sends it
    const char* stored;  // UTF-8 of the stored CP437 bytes
    int beeps;
  } rows[] = {
      {"André Müller", "André Müller", 0},
      {"Renée Çelik", "Renée Çelik", 0},
      {"Ñúñez Fàbregas", "Ñúñez Fàbregas", 0},
      // Every letter above 127, in byte order.
      {"\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5"
       "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc",
       "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5"
       "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc",
       0},
      {"\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5"
       "\u03c4\u03a6\u0398\u03a9\u03b4\u03c6\u03b5\u207f",
       "\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5"
       "\u03c4\u03a6\u0398\u03a9\u03b4\u03c6\u03b5\u207f",
       0},
      {"A═B", "AB", 1},  // a frame glyph: refused aloud
      {"Kr£na½", "Krna", 2},  // symbols: refused aloud
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    TearDown();
    SetUp();
    const int beeps_before = console.beeps();
    RegisterCustomersByMenu({{row.typed, "", "", "", ""}});
    Esc();
    ASSERT_EQ(Run(), 0);
    std::vector<registers::Post> customers = PostsOf("KUNDREG");
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].Field(2), Cp(row.stored));
    EXPECT_EQ(console.beeps() - beeps_before, row.beeps);
  }
}

// The same through a real terminal: UTF-8 keys, decoded to code page 437
// (ø, which the code page lacks, never arrives).
TEST_F(TypedLettersTest, ANameWithAccentsTypedInATerminal) {
  if (!test_support::Available("tmux")) GTEST_SKIP() << "needs tmux";
  const std::string script = WriteDeskScript();
  {
    test_support::TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    t.Literal("41");
    WAIT_FOR(t, "Kundnamn    : ");
    t.Literal("Renée Müller-Ñúñez═ø");
    WAIT_FOR(t, "Kundnamn    : Renée Müller-Ñúñez");
    t.Keys("Enter");
    t.Literal("Rue de l'Église 5");
    t.Keys("Enter");
    for (int i = 0; i < 3; ++i) t.Keys("Enter");
    WAIT_FOR(t, "Stämmer allt (J/N):");
    t.Literal("J");
    t.Keys("Enter");
    WAIT_FOR(t, "Kundnamn    : ");
    t.Keys("Escape");
    WAIT_FOR(t, "REGISTERV");
    t.Keys("Escape");
    WAIT_FOR(t, "HUVUDMENY");
    t.Keys("Escape");
    ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  std::vector<registers::Post> customers = PostsOf("KUNDREG");
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(customers[0].Field(2), "Ren\x82" "e M\x81ller-\xA5\xA3\xA4" "ez");
  EXPECT_EQ(customers[0].Field(3), "Rue de l'\x90glise 5");
}

}  // namespace
}  // namespace keyrental::app::testing
