// The built keyrental-admin as a user runs it: its exit status in every
// situation of the table in its manual page and the README, and the files
// it reads and writes that are not what they should be (a FIFO, a device,
// a socket, a folder, a file far too large, a full standard output).
// Every run goes through `timeout`: a tool that waits (an open of a FIFO)
// fails with status 124 instead of hanging the suite.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin.h"
#include "support/guarded.h"
#include "support/temp_root.h"

namespace keyrental::admin {
namespace {

namespace fs = std::filesystem;

constexpr int kTimedOut = 124;  // timeout(1)'s status for a command it had to stop
constexpr const char* kData = "C/ZEK/NYCKEL/DATA/";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 public:  // the situations of a table prepare the fixture they are given
  void SetUp() override {
    temp_root_.emplace("tool");
    dir_ = temp_root_->path();
    root_ = dir_ + "/root";
  }
  void TearDown() override { temp_root_.reset(); }

  // Runs keyrental-admin with `args` (shell words; the data root is passed
  // as --root where a command needs it) in the test folder, standard output
  // to `stdout_to` or a file, and its status (kTimedOut after 20 s).
  ToolRun Tool(const std::string& args, const std::string& stdout_to = "") {
    ToolRun run;
    std::string out = dir_ + "/tool.out";
    std::string err = dir_ + "/tool.err";
    std::string command = "cd '" + dir_ + "' && KEYRENTAL_SYNC=off timeout 20 '" + KEYRENTAL_ADMIN_PATH +
                          "' " + args + " >'" + (stdout_to.empty() ? out : stdout_to) + "' 2>'" + err +
                          "' </dev/null";
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = stdout_to.empty() ? ReadFile(out) : "";
    run.err = ReadFile(err);
    return run;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Root() const { return "--root '" + root_ + "'"; }
  void Init() { ASSERT_EQ(Tool("init " + Root()).status, 0); }
  // `count` keys K1.. in NYCKREG, through import.
  void AddKeys(int count) {
    std::string csv = "Nyckelnr,Beskrivning,Utl\xC3\xA5nad\r\n";
    for (int i = 1; i <= count; ++i) csv += "K" + std::to_string(i) + ",Nyckel " + std::to_string(i) + ",\r\n";
    WriteFile(dir_ + "/keys.csv", csv);
    ToolRun run = Tool("import " + Root() + " NYCKREG --csv keys.csv");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  std::string Data(const std::string& file) const { return root_ + "/" + kData + file; }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string dir_;
  std::string root_;
};

// One row a situation: what is made before the run (on a data root made by
// init), the command, the status the manual page gives for it and a part
// of what the tool says.
TEST_F(ToolTest, ExitStatusesAreTheOnesTheManualPageGives) {
  using Prepare = std::function<void(ToolTest&)>;
  const Prepare nothing = [](ToolTest&) {};
  const std::string lent_unknown_key = "Nyckelnr,Kundnr,Kvitto,Datum\r\nK99,0001,1,260101\r\n";
  struct Row {
    const char* situation;
    Prepare prepare;
    std::string args;  // ROOT stands for --root DIR
    int status;
    const char* says;  // on standard error, or on standard output for status 0
  };
  const std::vector<Row> rows = {
      // 0: success.
      {"help", nothing, "--help", 0, "usage: keyrental-admin COMMAND"},
      {"version", nothing, "--version", 0, "keyrental-admin "},
      {"init again", nothing, "init ROOT", 0, "kept"},
      {"check, nothing found", nothing, "check ROOT --all", 0, ""},
      {"export", nothing, "export ROOT NYCKREG", 0, "Nyckelnr,Beskrivning"},
      {"import", [](ToolTest& t) { t.WriteFile(t.dir_ + "/in.csv", "Nyckelnr,Beskrivning,Utl\xC3\xA5nad\r\nK1,A,\r\n"); },
       "import ROOT NYCKREG --csv in.csv", 0, "imported 1 post(s)"},
      {"rebuild", nothing, "rebuild ROOT NYCKREG", 0, "check after the rebuild is clean"},
      {"dump", nothing, "dump ROOT NYCKREG", 0, "register C:\\ZEK\\NYCKEL\\DATA\\NYCKREG"},
      {"reconcile, the marks agree", nothing, "reconcile ROOT", 0, "the marks agree with the loans"},
      {"config", nothing, "config ROOT LANETID=14", 0, "LANETID=14"},
      {"backup", nothing, "backup ROOT copy", 0, "files, clean"},
      {"restore", [](ToolTest& t) { ASSERT_EQ(t.Tool("backup " + t.Root() + " copy").status, 0); },
       "restore ROOT copy", 0, "restore "},
      // 1: failure, or refused; check: damage found.
      {"check, damage found",
       [](ToolTest& t) {
         std::string dat = ReadFile(t.Data("NYCKREG.DAT"));
         dat[20] = 1;  // the update flag: a change that did not finish
         t.WriteFile(t.Data("NYCKREG.DAT"), dat);
       },
       "check ROOT NYCKREG", 1, ""},
      {"import refused: a bad row", [](ToolTest& t) { t.WriteFile(t.dir_ + "/in.csv", "Nyckelnr,Beskrivning,Utl\xC3\xA5nad\r\nK1,A\r\n"); },
       "import ROOT NYCKREG --csv in.csv", 1, "the file is refused; nothing imported"},
      {"import refused: a wrong header", [](ToolTest& t) { t.WriteFile(t.dir_ + "/in.csv", "Nr\r\n"); },
       "import ROOT NYCKREG --csv in.csv", 1, "the header row must name the register's fields"},
      {"import refused: a CSV syntax fault", [](ToolTest& t) { t.WriteFile(t.dir_ + "/in.csv", "\"Nyckelnr\r\n"); },
       "import ROOT NYCKREG --csv in.csv", 1, "nothing imported"},
      {"import refused: no such file", nothing, "import ROOT NYCKREG --csv none.csv", 1, "cannot read none.csv"},
      {"import refused: the register is missing",
       [](ToolTest& t) { t.WriteFile(t.dir_ + "/in.csv", "Nr\r\n"); }, "import ROOT NOSUCH --csv in.csv", 1,
       "NOSUCH.DAT not found"},
      {"export of a missing register", nothing, "export ROOT NOSUCH", 1, "NOSUCH.DAT not found"},
      {"dump of a missing register", nothing, "dump ROOT NOSUCH", 1, "NOSUCH.DAT not found"},
      {"rebuild of a missing register", nothing, "rebuild ROOT NOSUCH", 1, "rebuild C:\\ZEK\\NYCKEL\\DATA\\NOSUCH"},
      {"reconcile: a loan that needs a clerk",
       [lent_unknown_key](ToolTest& t) {
         t.WriteFile(t.dir_ + "/in.csv", lent_unknown_key);
         ASSERT_EQ(t.Tool("import " + t.Root() + " UTREG --csv in.csv").status, 0);
       },
       "reconcile ROOT", 1, ""},
      {"reconcile without the registers", [](ToolTest& t) { fs::remove(t.Data("UTREG.DAT")); }, "reconcile ROOT", 1,
       "are not all under"},
      {"config: a bad value", nothing, "config ROOT LANETID=0", 1, "from 1 to 999"},
      {"create: the register exists", [](ToolTest& t) { t.WriteFile(t.dir_ + "/s", "field Nr 4\nkey Nr\n"); },
       "create ROOT --schema s NYCKREG", 1, "exist already"},
      {"create: a bad schema", [](ToolTest& t) { t.WriteFile(t.dir_ + "/s", "field Nr 4\nkey Namn\n"); },
       "create ROOT --schema s NY", 1, "line 2: no field named"},
      {"create: no schema file", nothing, "create ROOT --schema none NY", 1, "cannot read schema none"},
      {"init: a register with only some files", [](ToolTest& t) { fs::remove(t.Data("INREG.IX")); }, "init ROOT", 1,
       "is incomplete"},
      {"backup: a folder that is not empty",
       [](ToolTest& t) {
         fs::create_directories(t.dir_ + "/full");
         t.WriteFile(t.dir_ + "/full/old", "old");
       },
       "backup ROOT full", 1, "is not empty; nothing copied"},
      {"backup: the copy is not clean",
       [](ToolTest& t) {
         std::string dat = ReadFile(t.Data("NYCKREG.DAT"));
         dat[20] = 1;
         t.WriteFile(t.Data("NYCKREG.DAT"), dat);
       },
       "backup ROOT copy", 1, "is not clean"},
      {"restore: no whole copy", [](ToolTest& t) { fs::create_directories(t.dir_ + "/empty"); },
       "restore ROOT empty", 1, "is no whole copy"},
      // 2: usage error; check: a register could not be examined.
      {"no command", nothing, "", 2, "no command"},
      {"an unknown command", nothing, "frobnicate", 2, "unknown command frobnicate"},
      {"an unknown option", nothing, "check ROOT --bogus NYCKREG", 2, "unknown option --bogus"},
      {"a missing operand", nothing, "rebuild ROOT", 2, "rebuild needs one register NAME"},
      {"import without --csv", nothing, "import ROOT NYCKREG", 2, "import needs --csv FILE"},
      {"a bad option value", nothing, "import ROOT NYCKREG --csv x --page-budget 8M", 2, "--page-budget needs"},
      {"not a register name", nothing, "export ROOT A.B", 2, "is not a register name"},
      {"a register name too long", [](ToolTest& t) { t.WriteFile(t.dir_ + "/s", "field Nr 4\n"); },
       "create ROOT --schema s C:\\\\" + std::string(60, 'D') + "\\\\R", 2, "is too long"},
      {"a data root that does not exist", nothing, "check --root /nonexistent/root --all", 2, "does not exist"},
      {"a data root that is no directory", [](ToolTest& t) { t.WriteFile(t.dir_ + "/file", "x"); },
       "check --root file --all", 2, "is not a directory"},
      {"check: a register that cannot be examined", nothing, "check ROOT NOSUCH", 2, ""},
      {"backup: a data root without registers", [](ToolTest& t) { fs::create_directories(t.dir_ + "/other"); },
       "backup --root other copy", 2, "no registers under"},
      {"restore: no folder", nothing, "restore ROOT none", 2, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    TearDown();
    SetUp();
    Init();
    row.prepare(*this);
    std::string args = row.args;
    for (size_t at; (at = args.find("ROOT")) != std::string::npos;) args.replace(at, 4, Root());
    ToolRun run = Tool(args);
    EXPECT_EQ(run.status, row.status) << run.err;
    const std::string& said = row.status == 0 ? run.out : run.err;
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
  }
}

// The statuses the tool returns (admin.h) are exactly those of the table
// in its manual page's EXIT STATUS and of its --help.
TEST_F(ToolTest, TheManualPageAndHelpListExactlyTheStatusesTheToolReturns) {
  const std::set<int> returned(kExitStatuses.begin(), kExitStatuses.end());
  // The page: the rows "<status><TAB>T{" of the tbl table in EXIT STATUS.
  std::set<int> page;
  {
    std::istringstream lines(ReadFile(KEYRENTAL_MANUAL_PAGE));
    std::string line;
    bool in_section = false;
    const std::regex row(R"((\d+)\tT\{)");
    std::smatch match;
    while (std::getline(lines, line)) {
      if (line.rfind(".SH", 0) == 0) in_section = line == ".SH EXIT STATUS";
      if (in_section && std::regex_match(line, match, row)) page.insert(std::stoi(match[1]));
    }
  }
  // --help: the lines "  <status>  <when>" after "Exit status:".
  std::set<int> help;
  {
    ToolRun run = Tool("--help");
    ASSERT_EQ(run.status, kExitSuccess);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line) && line != "Exit status:") {
    }
    const std::regex entry(R"(  (\d+)  \S.*)");
    std::smatch match;
    while (std::getline(lines, line) && std::regex_match(line, match, entry)) help.insert(std::stoi(match[1]));
  }
  EXPECT_EQ(page, returned) << "keyrental-admin(1)";
  EXPECT_EQ(help, returned) << "keyrental-admin --help";
}

// What the tool says when it refuses: what is wrong and what to do. The
// last line of each message (standard error; standard output for
// reconcile) holds every part given, and none of what it must not say.
TEST_F(ToolTest, MessagesSayWhatIsWrongAndWhatToDo) {
  struct Row {
    const char* situation;
    std::string args;  // ROOT stands for --root DIR (a data root made by init)
    bool on_stdout;
    std::vector<std::string> says;
    std::string not_said;
  };
  const std::string missing = "/nonexistent/keys";
  const std::vector<Row> rows = {
      {"check without an operand", "check ROOT", false,
       {"check needs what to check: register names ('keyrental-admin check NYCKREG KUNDREG') or --all"}, "not both"},
      {"check with both", "check ROOT --all NYCKREG", false,
       {"check takes register names or --all, not both"}, ""},
      // /proc/self/mem opens as a regular file, and its first read fails.
      {"import of a file that cannot be read", "import ROOT KUNDREG --csv /proc/self/mem", false,
       {"keyrental-admin: import: cannot read /proc/self/mem: Input/output error"}, ""},
      {"import of a file that is not there", "import ROOT KUNDREG --csv none.csv", false,
       {"cannot read none.csv: No such file or directory"}, ""},
      {"a data root that does not exist", "check --root " + missing + " --all", false,
       {"the data root " + missing + " does not exist ('keyrental-admin init --root " + missing + "' makes it"},
       "is not a directory"},
      {"reconcile with a loan for a clerk", "reconcile ROOT", true,
       {"reconcile: 2 findings left as found (no loan or number is changed): the loans need a clerk"},
       "keyrental-admin reconcile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    TearDown();
    SetUp();
    Init();
    WriteFile(dir_ + "/in.csv", "Nyckelnr,Kundnr,Kvitto,Datum\r\nK99,0001,1,260101\r\n");
    ASSERT_EQ(Tool("import " + Root() + " UTREG --csv in.csv").status, 0);
    std::string args = row.args;
    if (size_t at = args.find("ROOT"); at != std::string::npos) args.replace(at, 4, Root());
    ToolRun run = Tool(args);
    EXPECT_NE(run.status, 0);
    const std::string& said = row.on_stdout ? run.out : run.err;
    // The message's own line: the first for standard error (the usage
    // help follows it), the last for standard output.
    std::string line = said.substr(0, said.find('\n'));
    if (row.on_stdout) {
      std::string body = said.substr(0, said.size() - (said.empty() || said.back() != '\n' ? 0 : 1));
      line = body.substr(body.rfind('\n') + 1);
    }
    for (const std::string& part : row.says) EXPECT_NE(line.find(part), std::string::npos) << said;
    if (!row.not_said.empty()) {
      EXPECT_EQ(line.find(row.not_said), std::string::npos) << said;
    }
  }
}

// Standard output that cannot be written (a full disk, here /dev/full) is
// said on standard error and the status is 1, however much was to go there:
// small output is held until the end, large output fails on the way.
TEST_F(ToolTest, AFailedStandardOutputIsReportedAndNotZero) {
  Init();
  AddKeys(300);
  struct Case {
    const char* args;
  } cases[] = {
      {"export ROOT NYCKREG"},  // 300 keys: some 6 KiB
      {"export ROOT KUNDREG"},  // the header row only
      {"check ROOT --all"},
      {"config ROOT"},
      {"--help"},
      {"--version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string args = c.args;
    if (size_t at = args.find("ROOT"); at != std::string::npos) args.replace(at, 4, Root());
    ToolRun run = Tool(args, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("keyrental-admin: cannot write standard output: No space left on device"),
              std::string::npos)
        << run.err;
  }
}

// A FIFO, a socket, a folder or a character device where the tool reads a
// file (a schema, a CSV, the settings) or writes one (export --csv, the
// settings): refused at once with a message naming what it is, status 1,
// and the thing in its place is still there, of its kind.
TEST_F(ToolTest, SpecialFilesAreRefusedAtOnceAndKept) {
  Init();
  AddKeys(3);
  std::string skipped;
  for (const test_support::SpecialFile& kind : test_support::SpecialKinds(&skipped)) {
    const std::string what = "not a regular file (a " + std::string(kind.name) + ")";
    struct Case {
      const char* use;
      std::string path;  // where the special file is put
      std::string args;
    } cases[] = {
        {"export --csv", dir_ + "/out.csv", "export " + Root() + " NYCKREG --csv out.csv"},
        {"create --schema", dir_ + "/in.schema", "create " + Root() + " --schema in.schema NY"},
        {"import --csv", dir_ + "/in.csv", "import " + Root() + " NYCKREG --csv in.csv"},
        {"config: the settings read", root_ + "/C/ZEK/NYCKEL/NYCKEL.INI", "config " + Root() + " LANETID=14"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " for " + c.use);
      ASSERT_TRUE(test_support::MakeSpecialFile(kind.kind, c.path));
      ToolRun run = Tool(c.args);
      EXPECT_NE(run.status, kTimedOut) << "the tool waited";
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find(what), std::string::npos) << run.err;
      struct stat st {};
      ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << "removed";
      EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
      EXPECT_FALSE(fs::exists(c.path + ".NEW"));
      fs::remove_all(c.path);
    }
  }
  EXPECT_FALSE(fs::exists(Data("NY.DAT")));
  if (!skipped.empty()) std::printf("note: %s\n", skipped.c_str());
}

// A schema is a few kilobytes: an endless device or a file of 100 KB is
// refused with its bound, never read on (/dev/zero grew the tool to
// gigabytes).
TEST_F(ToolTest, ASchemaOverItsBoundIsRefused) {
  Init();
  WriteFile(dir_ + "/big.schema", "field Nr 4\nkey Nr\n" + std::string(100 * 1000, '#'));
  struct Case {
    std::string schema;
    const char* says;
  } cases[] = {
      {"/dev/zero", "cannot read schema /dev/zero: not a regular file (a character device)"},
      {"big.schema", "cannot read schema big.schema: larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    ToolRun run = Tool("create " + Root() + " --schema " + c.schema + " NY");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(Data("NY.DAT")));
}

// A small command costs few system calls: the start of the program, the
// claim, one open of each file it needs, no lookup of a name made twice
// and no scan of other processes. Counted with strace (skipped without it)
// on a one-row import into a register of the customer schema, syncs on as
// shipped. The command has been brought to 98: the program's start (34,
// the C library loaded, the run-time started, whether standard output is a
// terminal), the folder claim (3) and the data root (1), the CSV file
// opened (2), one look at the register's files for links and special
// files (5: its dialog file not there, one listing for the rest), the
// register opened once (18: the dialog file made in one step as the look
// found it missing and guarded, the data and index files and their
// headers, the station table, the description, another program's lock on
// the dialog file), the page ring's first buffers (a few from the heap),
// the file read to check it (2) and again, stamp first, to store it (4),
// the row stored and made durable (16, four of them syncs), the close (7)
// and the end (6). The bound leaves room for a little noise; it is lowered
// as work lands, never raised to let a change through.
constexpr long kOneRowImportCalls = 99;

TEST_F(ToolTest, AOneRowImportMakesFewSystemCalls) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' run-time makes system calls of its own";
#endif
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(Tool("create " + Root() + " --schema '" + KEYRENTAL_SCHEMAS + "/KUNDREG.schema' KUNDER").status, 0);
  WriteFile(dir_ + "/one.csv",
            "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\n"
            "0001,Kund 1 Svensson,Gatan 1,10001 STAD,08-000001,Firma 1 AB\n");
  const std::string counts = dir_ + "/counts";
  const std::string command = "cd '" + dir_ + "' && env -u KEYRENTAL_SYNC -u KEYRENTAL_PAGE_BUDGET timeout 60 " +
                              "strace -f -c -o '" + counts + "' '" + KEYRENTAL_ADMIN_PATH + "' import " + Root() +
                              " KUNDER --csv one.csv >'" + dir_ + "/tool.out' 2>'" + dir_ + "/tool.err' </dev/null";
  const int status = std::system(command.c_str());
  const std::string err = ReadFile(dir_ + "/tool.err");
  if (err.find("PTRACE") != std::string::npos || err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace may not trace here: " << err;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  ASSERT_NE(ReadFile(dir_ + "/tool.out").find("imported 1 post(s)"), std::string::npos);
  // strace -c ends with "100.00 SECONDS USECS CALLS [ERRORS] total".
  long calls = -1;
  std::istringstream lines(ReadFile(counts));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
    if (fields.size() >= 5 && fields.back() == "total") calls = std::stol(fields[3]);
  }
  ASSERT_GT(calls, 0) << "no total in strace's counts:\n" << ReadFile(counts);
  EXPECT_LE(calls, kOneRowImportCalls)
      << "a one-row import made " << calls << " system calls, more than " << kOneRowImportCalls
      << "; look for a lookup, an open or a check made twice (strace -f keyrental-admin import ...):\n"
      << ReadFile(counts);
}

}  // namespace
}  // namespace keyrental::admin
