// A FIFO, a socket, a folder or a device in place of one of a register's
// files (or of a backup rebuild writes): the repair commands refuse the
// register before they change a byte, check reports what it is, and the
// thing stays in place. A FIFO in place of the index once let rebuild set
// the update flag before the rename over it failed.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "repair_fixture.h"
#include "support/guarded.h"

namespace keyrental::admin::repair::testing {
namespace {

class SpecialFilesTest : public RepairTest {};

// Each command of each case runs in a child killed after 30 s: an open that
// waits on the FIFO fails the test instead of hanging it.
TEST_F(SpecialFilesTest, ASpecialFileAmongTheFilesIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* extension;
    int check;  // check's status: the register examined with a finding, or not examinable
    const char* finding;
  } cases[] = {
      {".DAT", 2, ""},
      {".IX", 1, "index-file"},
      {".SYS", 1, "description"},
      {".DIA", 1, "dialog-file"},
      {".IX.BAK", 0, ""},
      {".DAT.BAK", 0, ""},
  };
  std::string skipped;
  for (const test_support::SpecialFile& kind : test_support::SpecialKinds(&skipped)) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.extension) + " a " + kind.name);
      TearDown();
      SetUp();
      Make("FIRA");
      AddPosts("FIRA", 1, 5);
      const std::string file = Host("FIRA", c.extension);
      ASSERT_TRUE(test_support::MakeSpecialFile(kind.kind, file));
      std::ofstream(root_ + "/rows.csv") << "Nr,Namn,Ort,Kod\r\n000000009,A,B,K9\r\n";
      std::string dat = c.extension == std::string(".DAT") ? "" : ReadFile("FIRA", ".DAT");
      std::string ix = c.extension == std::string(".IX") ? "" : ReadFile("FIRA", ".IX");

      test_support::GuardedRun run = test_support::RunGuarded(30, [&] {
        std::string report;
        int rebuild = Run("rebuild", {"FIRA"});
        bool named = err_.find(Dos("FIRA") + c.extension + " is not a regular file (a " + kind.name + ";") !=
                     std::string::npos;
        if (rebuild != 1 || !named || err_.find("nothing changed") == std::string::npos) {
          report += "rebuild " + std::to_string(rebuild) + ": " + err_;
        }
        int import = Run("import", {"FIRA", "--csv", root_ + "/rows.csv"});
        if (import != 1 || err_.find("is not a regular file") == std::string::npos) {
          report += "import " + std::to_string(import) + ": " + err_;
        }
        int check = Run("check", {"FIRA"});
        if (check != c.check || out_.find(c.finding) == std::string::npos) {
          report += "check " + std::to_string(check) + ": " + out_ + err_;
        }
        return report;
      });
      EXPECT_FALSE(run.timed_out) << "a command waited";
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.report, "");
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0) << "removed";
      EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
      if (!dat.empty()) {
        EXPECT_EQ(ReadFile("FIRA", ".DAT"), dat) << "the data file changed (its update flag?)";
      }
      if (!ix.empty()) {
        EXPECT_EQ(ReadFile("FIRA", ".IX"), ix);
      }
    }
  }
  if (!skipped.empty()) std::printf("note: %s\n", skipped.c_str());
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
