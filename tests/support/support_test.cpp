// The shared test support: a temporary root is the data root only while it
// lives and leaves nothing behind; a seeded root holds the desk's registers
// with exactly the posts asked for; a tmux session leaves no process of its
// pane running.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/keyrental_root.h"
#include "support/session_processes.h"
#include "support/temp_root.h"
#include "support/tmux_session.h"
#include "text/cp437.h"

namespace keyrental::test_support {
namespace {

namespace fs = std::filesystem;

// An unset variable gives nullopt and an empty one gives "", so the two can be told apart. The
// text is copied because a later setenv may change what getenv points to.
std::optional<std::string> Variable() {
  const char* value = ::getenv("KEYRENTAL_ROOT");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(TempDataRootTest, IsTheDataRootWhileItLivesAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  // The root has to undo its change in both ways: remove a variable that was not there, and put
  // back one that was.
  const Case cases[] = {{"variable unset", std::nullopt}, {"variable set", "/somewhere/else"}};
  // The cases overwrite the variable, so its value from outside the test is kept and restored at
  // the end. The checks in between are EXPECTs, which do not leave the test early.
  std::optional<std::string> saved = Variable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      ::setenv("KEYRENTAL_ROOT", c.before->c_str(), 1);
    } else {
      ::unsetenv("KEYRENTAL_ROOT");
    }
    // Declared outside the block, so the folder's name is still known after the root is gone.
    std::string path;
    {
      TempDataRoot root("support");
      path = root.path();
      // rfind from position 0 can match only at the start, which makes this a prefix test; the
      // random ending is left open.
      EXPECT_EQ(path.rfind("/tmp/keyrental-support-", 0), 0u) << path;
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_EQ(platform::DataRoot(), path);
      EXPECT_EQ(Variable(), path);
      std::string data = root.MakeDataDirectory('D');
      EXPECT_EQ(data, path + "/D/ZEK/NYCKEL/DATA");
      EXPECT_TRUE(fs::is_directory(data));
      // The length 3 is given because a plain C string would end at the zero byte. Reading back
      // all three bytes shows that files are handled as binary.
      root.Write("D/ZEK/NYCKEL/DATA/X.DAT", std::string("a\0b", 3));
      EXPECT_TRUE(root.Exists("D/ZEK/NYCKEL/DATA/X.DAT"));
      EXPECT_EQ(root.Read("D/ZEK/NYCKEL/DATA/X.DAT"), std::string("a\0b", 3));
      EXPECT_EQ(root.Read("D/ZEK/NYCKEL/DATA/NONE.DAT"), "");
      // The platform's DOS names resolve into the root.
      EXPECT_EQ(platform::HostPath("D:\\ZEK\\NYCKEL\\DATA\\X.DAT"), root.Host("D/ZEK/NYCKEL/DATA/X.DAT"));
    }
    EXPECT_FALSE(fs::exists(path));
    // Compares optionals, so in the first case the variable must be unset, not merely empty.
    EXPECT_EQ(Variable(), c.before);
    EXPECT_NE(platform::DataRoot(), path);
  }
  if (saved) {
    ::setenv("KEYRENTAL_ROOT", saved->c_str(), 1);
  } else {
    ::unsetenv("KEYRENTAL_ROOT");
  }
}

TEST(WorkingDirectoryTest, ChangesForItsLifeAndReturns) {
  // Outlives the WorkingDirectory in the inner block, so the process has left the folder before it
  // is deleted.
  TempDataRoot root("support");
  std::string before = fs::current_path().string();
  {
    // Neither folder exists yet; the constructor makes both levels.
    WorkingDirectory work(root.Host("work/deeper"));
    EXPECT_EQ(fs::current_path(), fs::path(root.Host("work/deeper")));
  }
  EXPECT_EQ(fs::current_path().string(), before);
}

// One column of the posts as UTF-8, in the order given, so it can be compared with plain literals.
// `field` counts from 1.
std::vector<std::string> Field(const std::vector<registers::Post>& posts, int field) {
  std::vector<std::string> values;
  for (const registers::Post& post : posts) values.push_back(text::Cp437ToUtf8(post.Field(field)));
  return values;
}

TEST(KeyRentalRootTest, HoldsTheRegistersOfInitWithExactlyTheSeededPosts) {
  KeyRentalSeed seed;
  // K2 is given before K1 on purpose of order: reading by key 1 must return K1, K2.
  seed.keys = {{"K2", "Förråd", "*"}, {"K1", "Huvudentré"}};
  seed.customers = {{"0001", "Åsa Öberg", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}};
  seed.loans = {{"K2", "0001", "17", "910507"}};
  KeyRentalRoot root("support", seed);
  // Four registers with three files each, 12 in all.
  for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "INREG"}) {
    for (const char* extension : {".DAT", ".IX", ".SYS"}) {
      EXPECT_TRUE(root.Exists(std::string("C/ZEK/NYCKEL/DATA/") + name + extension)) << name << extension;
    }
  }
  // The printer definitions init writes.
  EXPECT_TRUE(root.Exists("C/ZEK/PRINTER/SYSTEM.KOD"));

  std::vector<registers::Post> keys = PostsIn(DeskRegisterPath("NYCKREG"));
  EXPECT_EQ(Field(keys, 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(Field(keys, 2), (std::vector<std::string>{"Huvudentré", "Förråd"}));
  // In key order K1 comes first, so its empty mark precedes the "*" of K2.
  EXPECT_EQ(Field(keys, 3), (std::vector<std::string>{"", "*"}));
  // Stored as CP437: "Å" is one byte 0x8F.
  std::vector<registers::Post> customers = PostsIn(DeskRegisterPath("KUNDREG"));
  ASSERT_EQ(customers.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows: "\x99berg" would
  // read the b and e as part of the number.
  EXPECT_EQ(customers[0].Field(2), "\x8F" "sa \x99" "berg");
  EXPECT_EQ(Field(customers, 6), std::vector<std::string>{"LKAB"});
  std::vector<registers::Post> loans = PostsIn(DeskRegisterPath("UTREG"));
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(Field(loans, 3), std::vector<std::string>{"17"});
  EXPECT_EQ(Field(loans, 4), std::vector<std::string>{"910507"});
  // No returns were seeded, so the register must be empty.
  EXPECT_TRUE(PostsIn(DeskRegisterPath("INREG")).empty());
}

TEST(KeyRentalRootTest, ASeedThatCannotBeMadeIsReported) {
  TempDataRoot root("support");
  // The root is a file: init cannot make its folders.
  root.Write("plain-file", "x");
  // Init fails before any post is touched, so the seeded key plays no part in the result.
  std::string failure = SeedKeyRentalRoot(root.Host("plain-file"), KeyRentalSeed{{{"K1", "Huvudentré"}}});
  EXPECT_NE(failure.find("init failed"), std::string::npos) << failure;
  // A post too wide for a register's post is refused, not cut.
  TempDataRoot second("support");
  KeyRentalSeed too_many;
  // One post with 200 fields, not 200 posts. AddPostsTo refuses it, and its message comes back
  // through SeedKeyRentalRoot.
  too_many.keys = {PostRow(200, "x")};
  failure = SeedKeyRentalRoot(second.path(), too_many);
  EXPECT_NE(failure.find("more fields"), std::string::npos) << failure;
}

// The pane's programs end with the session object: those that end on the
// hang-up by themselves, and those that outlive it (here a shell and its
// sleep that ignore SIGHUP; in a sanitizer build a program whose leak check
// at exit waits for ever), which are killed.
TEST(TmuxSessionTest, LeavesNoProcessOfThePaneRunning) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
  TempDataRoot temp("tmux-session");
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"ends on the hang-up", "sleep 600\n"},
      {"ignores the hang-up", "trap '' HUP\nsleep 600\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = temp.path() + "/run.sh";
    std::ofstream(script) << c.script;
    pid_t session = 0;
    {
      TmuxSession pane(temp.path(), script, 80, 25);
      ASSERT_TRUE(pane.started());
      session = pane.pane_session();
      ASSERT_GT(session, 1);
      ASSERT_TRUE(WaitUntil([&] { return !SessionProcesses(session).empty(); }));
    }
    std::vector<pid_t> left = SessionProcesses(session);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the pane still run";
    for (pid_t pid : left) KillInSession(pid, session);
  }
}

}  // namespace
}  // namespace keyrental::test_support
