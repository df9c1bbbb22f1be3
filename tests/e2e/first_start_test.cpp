// The desk started on a data root without its registers: it names the root
// and the registers missing and asks whether to make them. J makes them
// (as keyrental-admin init does: the registers and the printer samples)
// and the desk goes on; N or Esc, or a root where nothing can be written
// (then nothing is asked), end the program with its own exit status and a
// line on standard error naming the command that makes them. Also in a
// real terminal, with the built keyrental.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "desk_fixture.h"
#include "platform/dos_names.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRegisterFiles = {
    "NYCKREG.DAT", "NYCKREG.IX", "NYCKREG.SYS", "KUNDREG.DAT", "KUNDREG.IX", "KUNDREG.SYS",
    "UTREG.DAT",   "UTREG.IX",   "UTREG.SYS",   "INREG.DAT",   "INREG.IX",   "INREG.SYS",
    "HISTREG.DAT", "HISTREG.IX", "HISTREG.SYS"};

class FirstStartTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // What keyrental-admin init made for the fixture goes: a root as a new
    // installation has it.
    fs::remove_all(root_ + "/C");
  }
  std::string Data() const { return root_ + "/C/ZEK/NYCKEL/DATA/"; }
  std::vector<std::string> PresentRegisterFiles() const {
    std::vector<std::string> present;
    for (const std::string& file : kRegisterFiles) {
      if (fs::exists(Data() + file)) present.push_back(file);
    }
    return present;
  }
  int RunToEnd(bool network = false) {
    std::ostringstream out;
    int code = RunToExitCode([] {}, out, network);
    errors_ = out.str();
    return code;
  }
  std::string errors_;
};

// One row an answer to the question.
TEST_F(FirstStartTest, TheDeskOffersToMakeTheRegistersAndDoesWhatTheClerkAnswers) {
  struct Case {
    const char* name;
    std::string keys;  // after the question
    bool network;
    bool made;
  } cases[] = {
      {"J makes them", "J\r", false, true},
      {"j makes them, in network mode too", "j\r", true, true},
      {"N ends the desk", "N\r", false, false},
      {"Esc ends the desk", "\x1b", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ + "/C");
    console.pages.clear();
    Keys(c.keys);
    if (c.made) Dismiss().Keys("1").Enter().Dismiss().Esc();  // a lending finds no customer
    int code = RunToEnd(c.network);
    EXPECT_TRUE(Showed("REGISTREN SAKNAS I " + root_ + ":", 7));
    EXPECT_TRUE(Showed("NYCKREG KUNDREG UTREG INREG HISTREG", 8));
    EXPECT_TRUE(Showed("SKAPA DEM? (J/N):", 10));
    if (c.made) {
      EXPECT_EQ(code, kExitEnded) << errors_;
      EXPECT_EQ(errors_, "");
      EXPECT_EQ(Boxes(), (std::vector<std::string>{"REGISTREN ÄR SKAPADE !", "INGA KUNDER REGISTRERADE !"}));
      EXPECT_EQ(PresentRegisterFiles(), kRegisterFiles);
      EXPECT_TRUE(fs::exists(root_ + "/C/ZEK/PRINTER/SYSTEM.KOD"));
      EXPECT_TRUE(fs::exists(root_ + "/C/ZEK/PRINTER/TEXTFIL.KOD"));
    } else {
      EXPECT_EQ(code, kExitNoRegisters);
      EXPECT_EQ(errors_, "keyrental: no registers in " + root_ + "/C/ZEK/NYCKEL/DATA: keyrental-admin init --root " +
                             root_ + " makes them\n");
      EXPECT_FALSE(fs::exists(root_ + "/C")) << "nothing is made";
      EXPECT_TRUE(Boxes().empty());
    }
  }
}

// Nothing can be made where a file stands in the root's path: the desk asks
// nothing and says so.
TEST_F(FirstStartTest, ARootWhereNothingCanBeWrittenEndsTheDeskWithoutAQuestion) {
  std::ofstream(work_ + "/file") << "x";
  const std::string root = work_ + "/file/root";
  platform::SetDataRoot(root);
  EXPECT_EQ(RunToEnd(), kExitNoRegisters);
  EXPECT_EQ(errors_, "keyrental: no registers in " + root + "/C/ZEK/NYCKEL/DATA, and they cannot be made there (" +
                         work_ + "/file is not a folder): keyrental-admin init --root " + root +
                         ", run by a user who may write there, makes them\n");
  EXPECT_FALSE(Showed("SKAPA DEM?"));
}

// A root with some registers: only the missing ones are named and made. A
// HISTREG missing beside an UTREG with loans is made by the start that
// follows, seeded with the open loans (as before).
TEST_F(FirstStartTest, OnlyTheMissingRegistersAreMadeAndTheHistoryIsSeededFromTheLoans) {
  ASSERT_EQ(test_support::SeedKeyRentalRoot(root_, {{{"K1", "Entre", "*"}},
                                                    {{"0001", "Anna Berg", "", "", "", ""}},
                                                    {{"K1", "0001", "7", "910507"}}}),
            "");
  for (const char* file : {"INREG.DAT", "INREG.IX", "INREG.SYS", "HISTREG.DAT", "HISTREG.IX", "HISTREG.SYS"}) {
    fs::remove(Data() + file);
  }
  Keys("J").Enter().Dismiss().Dismiss().Esc();
  EXPECT_EQ(RunToEnd(), kExitEnded) << errors_;
  EXPECT_TRUE(Showed("INREG", 8));
  EXPECT_FALSE(Showed("HISTREG", 8));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"REGISTREN ÄR SKAPADE !", "HISTREG SKAPAD MED 1 ÖPPNA LÅN !"}));
  EXPECT_EQ(PresentRegisterFiles(), kRegisterFiles);
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
  EXPECT_EQ(PostsOf("UTREG").size(), 1u);
}

// The built program in a terminal: J and a registered customer, then a
// second root answered N, with the line on standard error and the status.
TEST_F(FirstStartTest, TheBuiltDeskInATerminal) {
  if (!test_support::Available("tmux")) GTEST_SKIP() << "needs tmux";
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "J" : "N");
    fs::remove_all(root_ + "/C");
    fs::remove(work_ + "/exit-code");
    const std::string script = WriteDeskScript("", " 2>'" + work_ + "/errors'");
    {
      test_support::TmuxSession t(work_, script, 80, 25);
      ASSERT_TRUE(t.started());
      WAIT_FOR(t, "REGISTREN SAKNAS I " + root_ + ":");
      WAIT_FOR(t, "SKAPA DEM? (J/N):");
      t.Literal(yes ? "J" : "N");
      t.Keys("Enter");
      if (yes) {
        WAIT_FOR(t, "REGISTREN ÄR SKAPADE !");
        t.Keys("Enter");
        WAIT_FOR(t, "HUVUDMENY");
        t.Literal("41");
        WAIT_FOR(t, "Kundnamn    : ");
        t.Literal("Anna Berg");
        for (int i = 0; i < 5; ++i) t.Keys("Enter");
        t.Literal("J");
        t.Keys("Enter");
        WAIT_FOR(t, "Kundnamn    : ");
        t.Keys("Escape");
        WAIT_FOR(t, "REGISTERV");
        t.Keys("Escape");
        WAIT_FOR(t, "HUVUDMENY");
        t.Keys("Escape");
      }
      ASSERT_TRUE(test_support::WaitUntil([&] { return fs::exists(work_ + "/exit-code"); }));
    }
    std::string code = test_support::ReadFile(work_ + "/exit-code");
    std::string errors = test_support::ReadFile(work_ + "/errors");
    if (yes) {
      EXPECT_EQ(code, "0\n") << errors;
      EXPECT_EQ(Column(PostsOf("KUNDREG"), 2), std::vector<std::string>{"Anna Berg"});
    } else {
      EXPECT_EQ(code, std::to_string(kExitNoRegisters) + "\n");
      EXPECT_EQ(errors, "keyrental: no registers in " + root_ + "/C/ZEK/NYCKEL/DATA: keyrental-admin init --root " +
                            root_ + " makes them\n");
    }
  }
}

}  // namespace
}  // namespace keyrental::app::testing
