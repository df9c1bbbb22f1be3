// The command lines: names, options, --all, help, and the dump listing.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"
#include "repair_fixture.h"
#include "repair_options.h"

namespace keyrental::admin::repair::testing {
namespace {

// An empty expected name means refusal. A bare name goes under C:\ZEK\NYCKEL\DATA with its letters
// kept as given, while in a full name the drive letter is raised and slashes become backslashes:
// d:\REG\KUND gives D:\REG\KUND. A dot is accepted in a folder (REG.V2) but not in the last part,
// so KUND.DAT is refused rather than read as the register KUND.
TEST(RepairRegisterName, BareNamesAndDosNames) {
  struct Case {
    const char* given;
    const char* name;
  };
  const Case cases[] = {
      {"KUNDREG", "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG"},
      {"ny_reg-2", "C:\\ZEK\\NYCKEL\\DATA\\ny_reg-2"},
      {"d:\\REG\\KUND", "D:\\REG\\KUND"},
      {"C:/REG/KUND", "C:\\REG\\KUND"},
      {"C:\\REG.V2\\KUND", "C:\\REG.V2\\KUND"},
      {"KUND.DAT", ""},
      {"C:\\REG\\KUND.DAT", ""},
      {"C:\\REG\\..\\KUND", ""},
      {"C:\\REG\\", ""},
      {"\\REG\\KUND", ""},
      {"C:\\R;G\\KUND", ""},
      {"C:\\REG\\K*", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RepairRegisterName(c.given), c.name) << c.given;
}

// --page-budget: a number of bytes within the record manager's bounds, for
// the commands that open registers through it; others do not know it.
TEST(RepairOptions, PageBudgetParsedOrRefused) {
  struct Case {
    std::vector<std::string> args;
    bool takes_page_budget;
    // Stays 0 when the option is not given, which tells "not given" from every accepted budget,
    // the smallest being 20000.
    int32_t budget;     // when accepted
    const char* error;  // "" = accepted
  };
  // Both bounds are tried from each side: 20000 and 1073741824 pass, 19999 and 1073741825 do not.
  // The twenty-digit number is larger than 64 bits hold, so it must be refused and not wrapped
  // into range. A sign is refused even where the number behind it would fit.
  const Case cases[] = {
      {{"--page-budget", "8388608", "KUNDREG"}, true, 8388608, ""},
      {{"--page-budget=20000"}, true, 20000, ""},
      {{"--page-budget", "1073741824"}, true, 1073741824, ""},
      {{"KUNDREG"}, true, 0, ""},
      {{"--page-budget", "19999"}, true, 0, "--page-budget needs a number of bytes from 20000 to 1073741824 (not \"19999\")"},
      {{"--page-budget", "1073741825"}, true, 0, "(not \"1073741825\")"},
      {{"--page-budget", "99999999999999999999"}, true, 0, "(not \"99999999999999999999\")"},
      {{"--page-budget", "8M"}, true, 0, "(not \"8M\")"},
      {{"--page-budget", "-20000"}, true, 0, "(not \"-20000\")"},
      {{"--page-budget", "+20000"}, true, 0, "(not \"+20000\")"},
      {{"--page-budget="}, true, 0, "(not \"\")"},
      {{"--page-budget"}, true, 0, "--page-budget needs a value"},
      {{"--page-budget", "8388608"}, false, 0, "unknown option --page-budget"},
  };
  for (const Case& c : cases) {
    RepairOptions o = ParseRepairOptions(c.args, false, false, false, c.takes_page_budget);
    std::string shown = c.args.front();
    // Accepted rows need a branch of their own: a search for "" succeeds in every string, so
    // find() would let an unexpected error pass.
    if (c.error[0] == '\0') {
      EXPECT_EQ(o.error, "") << shown;
      EXPECT_EQ(o.page_budget, c.budget) << shown;
    } else {
      EXPECT_NE(o.error.find(c.error), std::string::npos) << shown << ": " << o.error;
    }
  }
}

class CommandTest : public RepairTest {};

TEST_F(CommandTest, HelpForEveryCommand) {
  for (const char* command : {"check", "rebuild", "export", "import", "dump"}) {
    EXPECT_EQ(Run(command, {"--help"}), 0) << command;
    // rfind with position 0 matches only at the start, so the usage line must be the first thing
    // printed.
    EXPECT_EQ(out_.rfind(std::string("usage: keyrental-admin ") + command, 0), 0u) << out_;
    EXPECT_EQ(Run(command, {"--nonsense"}), 2) << command;
    EXPECT_NE(err_.find("unknown option --nonsense"), std::string::npos) << err_;
  }
  std::string help = kRepairCommandsHelp;
  for (const char* command : {"check", "rebuild", "export", "import", "dump"}) {
    // The two spaces before and the one after tie the match to an entry of the command list, not
    // to the word inside a longer one.
    EXPECT_NE(help.find(std::string("  ") + command + " "), std::string::npos) << command;
  }
}

TEST_F(CommandTest, RootMustExist) {
  // RunCheck is called directly, with streams of its own, because this case names its own --root.
  std::ostringstream out, err;
  std::vector<std::string> args = {"--root", root_ + "/nothing-here", "KUNDREG"};
  EXPECT_EQ(RunCheck(args, out, err), 2);
  EXPECT_NE(err.str().find("the data root " + root_ + "/nothing-here does not exist ('keyrental-admin init --root " +
                           root_ + "/nothing-here' makes it"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(root_ + "/nothing-here")) << "check creates nothing";
}

TEST_F(CommandTest, AllFindsEveryRegisterUnderTheRoot) {
  Make("FIRA");
  Make("ANDRA");
  std::filesystem::create_directories(root_ + "/D/ANNAN");
  // A second drive is the folder D under the root. The mixed-case name and lower-case extensions
  // show that the files are found whatever their case and that the name is reported as it is
  // spelled on disk.
  std::filesystem::copy_file(Host("FIRA", ".DAT"), root_ + "/D/ANNAN/Tredje.dat");
  std::filesystem::copy_file(Host("FIRA", ".IX"), root_ + "/D/ANNAN/Tredje.ix");
  std::filesystem::copy_file(Host("FIRA", ".SYS"), root_ + "/D/ANNAN/Tredje.sys");
  WriteFile("UTAN", ".DAT", "no description beside it");
  std::filesystem::create_directories(root_ + "/not-a-drive");
  // Has its .DAT and .SYS like a real register, so only the folder's name, which is no drive
  // letter, can keep it out of the list.
  std::filesystem::copy_file(Host("FIRA", ".DAT"), root_ + "/not-a-drive/X.DAT");
  std::filesystem::copy_file(Host("FIRA", ".SYS"), root_ + "/not-a-drive/X.SYS");
  // Comparing the whole list also proves that UTAN and X are left out, and that the order is
  // sorted: ANDRA comes before FIRA although it was made after it.
  EXPECT_EQ(RegistersUnderRoot(),
            (std::vector<std::string>{"C:\\ZEK\\NYCKEL\\DATA\\ANDRA", "C:\\ZEK\\NYCKEL\\DATA\\FIRA",
                                      "D:\\ANNAN\\Tredje"}));
  EXPECT_EQ(Run("check", {"--all"}), 0) << out_;
  EXPECT_NE(out_.find("D:\\ANNAN\\Tredje: clean"), std::string::npos) << out_;
  EXPECT_EQ(Run("check", {"--all", "FIRA"}), 2);
  // Byte 20 of the .DAT is the update flag. One register marked as unfinished is enough to turn
  // the status of the whole --all run from 0 to 1.
  Patch("ANDRA", ".DAT", 20, std::string(1, '\1'));
  EXPECT_EQ(Run("check", {"--all"}), 1) << out_;
}

TEST_F(CommandTest, DumpListsHeadersChainsAndPages) {
  Make("FIRA");
  std::vector<int32_t> numbers = AddPosts("FIRA", 1, 70);
  // Records 10 and 20 go, in that order. The chain is last in, first out, so it reads 20 -> 10 ->
  // end with firstFree 20, and 70 - 2 = 68 records stay live.
  DeletePosts("FIRA", {numbers[9], numbers[19]});
  ASSERT_EQ(Run("dump", {"FIRA"}), 0) << err_;
  for (const char* expected :
       {"register C:\\ZEK\\NYCKEL\\DATA\\FIRA\n",
        "  header: firstFree 20, freeCount 2, allocCount 70, recordLength ",
        "  deleted-record chain: 20 -> 10 -> end\n",
        "  records 1..70: 68 live (first field 0), 2 deleted\n",
        "description C:\\ZEK\\NYCKEL\\DATA\\FIRA.SYS: 4 fields, 4 keys\n",
        "  field 2 \"Namn\" width 20 type S\n",
        "  key 4: parts 3:10 1:9 (key text length 19)\n",
        "  key 1: section at 0, page length 1122 (key length 9)",
        "(root, level 1): 1 items, leftChild 1\n",
        "    page 1 (level 2): ",
        "      1: record 1, child 0, \"000000001\"\n",
        "dialog file C:\\ZEK\\NYCKEL\\DATA\\FIRA.DIA: none (the register is closed)\n"}) {
    EXPECT_NE(out_.find(expected), std::string::npos) << expected << "\n" << out_.substr(0, 3000);
  }
}

TEST_F(CommandTest, DumpOfDamagedFilesEndsAndNamesTheFaults) {
  Make("FIRA");
  AddPosts("FIRA", 1, 10);
  std::string dat = ReadFile("FIRA", ".DAT");
  // A chain that runs into itself, and an index header beyond the file.
  DeletePosts("FIRA", {3});
  // The record length is stored low byte first at offsets 12 and 13. The casts keep a byte of 0x80
  // or more from being sign-extended and spoiling the sum.
  int32_t rl = static_cast<uint8_t>(dat[12]) | static_cast<uint8_t>(dat[13]) << 8;
  // Record n starts at n times the record length, the header taking the place of record 0. A
  // deleted record begins with the number of the next free one, so writing 3 into record 3 makes
  // the chain point at itself.
  Patch("FIRA", ".DAT", 3 * rl, I32(3));
  Patch("FIRA", ".IX", 8, I32(5000));
  // Dump lists what it finds and still ends with 0 on damaged files; a status for damage is
  // check's task.
  ASSERT_EQ(Run("dump", {"FIRA"}), 0) << err_;
  EXPECT_NE(out_.find("deleted-record chain: 3 -> 3 (again: a cycle)"), std::string::npos) << out_;
  EXPECT_NE(out_.find("the file holds pages 1..1 only"), std::string::npos) << out_;
  EXPECT_EQ(Run("dump", {"NOSUCH"}), 1);
  EXPECT_EQ(Run("dump", {}), 2);
}

// import's --page-budget is the ring the register layer opens the register
// with; a later import without the option has the tools' 32 MiB again (or
// KEYRENTAL_PAGE_BUDGET's budget when that is set, the desk's 8 buffers
// included), and a refused value is a usage error that changes nothing.
TEST_F(CommandTest, ImportPageBudgetSizesTheRing) {
  Make("FIRA");
  AddPosts("FIRA", 1, 30);
  const std::string csv = root_ + "/fira.csv";
  ASSERT_EQ(Run("export", {"FIRA", "--csv", csv}), 0) << err_;
  Make("TVA");
  {
    RingAtOpen ring;
    // 2448 bytes pay for one buffer, so 2448000 must give a ring of exactly 1000.
    ASSERT_EQ(Run("import", {"TVA", "--csv", csv, "--page-budget", std::to_string(1000 * 2448)}), 0)
        << err_;
    EXPECT_EQ(ring.largest, 1000);
  }
  const struct {
    const char* name;
    const char* environment;  // KEYRENTAL_PAGE_BUDGET, nullptr: not set
    int buffers;
  } without_option[] = {
      {"TRE", nullptr, kToolPageBudget / recordmgr::kPageBufferBytes},
      {"SEX", "20000", 8},
      {"SJU", "2448000", 1000},
  };
  for (const auto& c : without_option) {
    SCOPED_TRACE(c.name);
    Make(c.name);
    if (c.environment != nullptr) ::setenv("KEYRENTAL_PAGE_BUDGET", c.environment, 1);
    RingAtOpen ring;
    // EXPECT and not ASSERT: a failed import must still reach the unsetenv below, or its budget
    // would leak into the imports that follow.
    EXPECT_EQ(Run("import", {c.name, "--csv", csv}), 0) << err_;
    ::unsetenv("KEYRENTAL_PAGE_BUDGET");
    EXPECT_EQ(ring.largest, c.buffers);
  }
  // The size of the ring may change the speed of an import but not the posts it stores.
  EXPECT_EQ(ReadPosts("TVA"), ReadPosts("FIRA"));
  Make("FYRA");
  EXPECT_EQ(Run("import", {"FYRA", "--csv", csv, "--page-budget", "100"}), 2);
  EXPECT_NE(err_.find("--page-budget needs a number of bytes"), std::string::npos) << err_;
  EXPECT_NE(err_.find("usage: keyrental-admin import"), std::string::npos) << err_;
  EXPECT_TRUE(ReadPosts("FYRA").empty());
  EXPECT_EQ(Run("check", {"FIRA", "--page-budget", "8388608"}), 2);
  EXPECT_NE(err_.find("unknown option --page-budget"), std::string::npos) << err_;
}

// The keyrental-admin executable passes the repair commands on.
TEST_F(CommandTest, TheExecutableRunsTheRepairCommands) {
  Make("FIRA");
  AddPosts("FIRA", 1, 5);
  // Standard error is merged into the output, so a comparison of the whole text also shows that
  // nothing was complained of. The pipe is read to its end before pclose, which then gives the
  // exit status; -1 stands for a run that did not exit by itself.
  auto run = [&](const std::string& args, std::string* output) {
    std::string command = std::string(KEYRENTAL_ADMIN_PATH) + " " + args + " --root " + root_ + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    output->clear();
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  EXPECT_EQ(run("check FIRA", &output), 0) << output;
  EXPECT_EQ(output, Dos("FIRA") + ": clean\n");
  EXPECT_EQ(run("export FIRA --csv " + root_ + "/out.csv", &output), 0) << output;
  EXPECT_EQ(run("rebuild FIRA", &output), 0) << output;
  EXPECT_NE(output.find("check after the rebuild is clean"), std::string::npos) << output;
  EXPECT_EQ(run("dump FIRA", &output), 0) << output;
  Patch("FIRA", ".DAT", 20, std::string(1, '\1'));
  EXPECT_EQ(run("check FIRA", &output), 1) << output;
  EXPECT_EQ(run("import FIRA --csv " + root_ + "/out.csv", &output), 1) << output;
  // Check gives 2 for a register it cannot examine, keeping 1 for damage found; dump gives 1 for
  // the same missing name.
  EXPECT_EQ(run("check NOSUCH", &output), 2) << output;
  EXPECT_EQ(run("--help", &output), 0) << output;
  EXPECT_NE(output.find("  rebuild [--root DIR] NAME"), std::string::npos) << output;
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
