// Damaged registers met by the desk's tasks: bits flipped in a data file or
// an index file, as keyrental-admin check reports them. A task that reads a
// post which does not agree with its index entry, or an index that lacks
// posts, ends the program with the damage message naming the register and
// the check to run (exit code 99, the message on standard error), and the
// registers are left as they were: nothing written, every one closed. Before,
// the task went back to the main menu without a word, showed the post as it
// was, or went on and changed the register.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "desk_fixture.h"
#include "platform/console.h"
#include "registers/registers.h"
#include "repair.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kData = "C/ZEK/NYCKEL/DATA/";

// The 32-bit little-endian integer at `at`.
int32_t I32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  }
  return static_cast<int32_t>(v);
}

// Where things are in a register's files, read from their headers (data
// file: record length at 12, key count at 16; index file: a 26-byte key
// header per key in row 0, page length at 12 and root page at 16; page r of
// key k at r * row length + the section of k).
struct Layout {
  std::string dat, ix;
  int32_t RecordLength() const { return I32At(dat, 12); }
  int Keys() const { return static_cast<uint8_t>(dat[16]); }
  int32_t PageLength(int key) const { return I32At(ix, static_cast<size_t>(Section(key)) + 12); }
  int32_t Section(int key) const {
    int32_t section = 0;
    for (int k = 1; k < key; ++k) section += PageLength(k);
    return section;
  }
  int32_t Row() const { return Section(Keys() + 1); }
  int32_t KeyLength(int key) const { return (PageLength(key) - 6) / 62 - 9; }
  int32_t Page(int key, int32_t page) const { return page * Row() + Section(key); }
  int32_t Root(int key) const { return I32At(ix, static_cast<size_t>(Section(key)) + 16); }
  // Item j (from 1) of key `key`'s root page: record number (4), child (4),
  // key length (1), key text.
  int32_t RootItem(int key, int j) const {
    return Page(key, Root(key)) + 6 + (j - 1) * (KeyLength(key) + 9);
  }
};

// One flipped bit: in register `name`'s data file (index false) or index
// file at the offset `where` finds in its layout.
struct Flip {
  std::string name;
  bool index = false;
  std::function<int32_t(const Layout&)> where;
  uint8_t mask = 1;
};

Flip InRecord(std::string name, int record, int offset, uint8_t mask = 1) {
  return {std::move(name), false,
          [=](const Layout& l) { return record * l.RecordLength() + offset; }, mask};
}
Flip InRootItem(int key, int item, int offset, uint8_t mask = 1) {
  return {"NYCKREG", true, [=](const Layout& l) { return l.RootItem(key, item) + offset; }, mask};
}
Flip InRootCount(int key, uint8_t mask) {
  return {"NYCKREG", true, [=](const Layout& l) { return l.Page(key, l.Root(key)); }, mask};
}
Flip InKeyHeader(int key, int offset, uint8_t mask = 1) {
  return {"NYCKREG", true, [=](const Layout& l) { return l.Section(key) + offset; }, mask};
}

std::string DamageMessage(const std::string& name) {
  return name + " ÄR SKADAT, KÖR keyrental-admin check " + name + " !";
}

class DamagedRegisterTest : public DeskTest {
 protected:
  // Customers 0001 and 0002; keys K1 Huvudentre (record 1), K2 Förråd
  // (record 2, first in description order), K3 Garage; K2 lent to 0001 on
  // receipt 2; K1 was lent to 0002 on receipt 1 and came back.
  void Seed() {
    AddPosts("KUNDREG",
             {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
              {"0002", "Bertil Berg"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd", "*"}, {"K3", "Garage"}});
    AddPosts("UTREG", {{"K2", "0001", "2", "910507"}});
    AddPosts("HISTREG",
             {{"K1", "0002", "000001", "910501", "910503"}, {"K2", "0001", "000002", "910507"}});
  }

  Layout LayoutOf(const std::string& name) const {
    return {data_root_->Read(kData + name + ".DAT"), data_root_->Read(kData + name + ".IX")};
  }

  void Apply(const Flip& flip) {
    std::string file = kData + flip.name + (flip.index ? ".IX" : ".DAT");
    std::string bytes = data_root_->Read(file);
    int32_t at = flip.where(LayoutOf(flip.name));
    ASSERT_GE(at, 0);
    ASSERT_LT(static_cast<size_t>(at), bytes.size());
    bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ flip.mask);
    data_root_->Write(file, bytes);
  }

  // The files of the registers (the format files are the views' own, made
  // at their first use).
  std::map<std::string, std::string> RegisterFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(data_root_->Host(kData))) {
      std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".FMT") continue;
      files[name] = data_root_->Read(kData + name);
    }
    return files;
  }

  struct Ending {
    int code = -1;
    std::string errors;
    bool script_ran_out = false;
  };
  // The program from its main menu, as main runs it.
  Ending RunProgram() {
    Ending ending;
    std::ostringstream errors;
    try {
      ending.code = RunToExitCode([] {}, errors);
    } catch (const platform::ScriptConsole::ScriptExhausted&) {
      ending.script_ran_out = true;
    }
    ending.errors = errors.str();
    return ending;
  }
};

struct DamageCase {
  const char* name;  // of the test
  const char* what;
  Flip flip;
  const char* task;  // what the desk does
  std::function<void(DeskTest&)> keys;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// The tasks, each up to the point where it reads the damaged posts.
void Lend(DeskTest& t) { t.Keys("1").Enter().Enter(); }       // today, 0001: the key list
void Return(DeskTest& t) { t.Keys("2").Enter().Enter(); }     // today, 0001: the loans' keys
void KeyList(DeskTest& t) { t.Keys("33").PrintToFile(); }     // "Nyckellista", key 1 order
void Maintain(DeskTest& t) { t.Keys("42"); }                  // the first key post shown
void History(DeskTest& t) { t.Keys("37").Keys("1").Enter(); } // the history of K1
void Register(DeskTest& t) {                                  // the next customer number
  t.Keys("41").Keys("Cecilia").Enter().Enter().Enter().Enter().Enter().Keys("J").Enter();
}

const std::vector<DamageCase> kCases = {
    {"RecordHeaderLending", "a data record's post header not 0", InRecord("NYCKREG", 2, 0),
     "lending", Lend},
    {"RecordHeaderReturn", "a data record's post header not 0", InRecord("NYCKREG", 2, 0),
     "return", Return},
    {"RecordHeaderKeyList", "a data record's post header not 0", InRecord("NYCKREG", 2, 0),
     "key list", KeyList},
    {"KeyFieldLending", "a byte of a key field", InRecord("NYCKREG", 2, 4), "lending", Lend},
    {"KeyFieldReturn", "a byte of a key field", InRecord("NYCKREG", 2, 4), "return", Return},
    {"FieldEndKeyList", "the end byte of a field", InRecord("NYCKREG", 2, 4 + 2), "key list",
     KeyList},
    {"KeyFieldMaintenance", "a byte of a key field", InRecord("NYCKREG", 1, 4),
     "register maintenance", Maintain},
    {"EntryCountUpLending", "an index page's entry count, 3 to 7", InRootCount(2, 4), "lending",
     Lend},
    {"EntryCountDownKeyList", "an index page's entry count, 3 to 2", InRootCount(1, 1),
     "key list", KeyList},
    {"EntryRecordPastFileLending", "an entry's record number past the data file",
     InRootItem(2, 1, 0, 0x40), "lending", Lend},
    {"EntryRecordOtherPostLending", "an entry's record number, another post",
     InRootItem(2, 1, 0, 1), "lending", Lend},
    {"EntryRecordOtherPostReturn", "an entry's record number, another post",
     InRootItem(1, 2, 0, 1), "return", Return},
    {"EntryTextKeyList", "a byte of an entry's key text", InRootItem(1, 2, 9), "key list",
     KeyList},
    {"RootPageZeroLending", "the index header's root page, 1 to 0", InKeyHeader(2, 16),
     "lending", Lend},
    {"HistoryHeaderHistory", "a history post's header not 0", InRecord("HISTREG", 1, 0),
     "history", History},
    {"CustomerHeaderRegistration", "a customer post's header not 0", InRecord("KUNDREG", 2, 0),
     "customer registration", Register},
};

class DamagedRegisterCaseTest : public DamagedRegisterTest,
                                public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRegisterCaseTest, TheDeskStopsWithTheDamageMessageAndWritesNothing) {
  const DamageCase& c = GetParam();
  SCOPED_TRACE(std::string(c.what) + " in " + c.flip.name + ", " + c.task);
  Seed();
  Apply(c.flip);
  std::string dos_name = std::string("C:\\ZEK\\NYCKEL\\DATA\\") + c.flip.name;
  ASSERT_EQ(admin::repair::CheckRegister(dos_name).ExitCode(), 1) << "check reports the damage";
  std::map<std::string, std::string> before = RegisterFiles();

  c.keys(*this);
  Dismiss().Esc().Esc().Esc().Keys("0");
  Ending ending = RunProgram();
  ASSERT_FALSE(ending.script_ran_out) << PageText(console.pages.back());
  EXPECT_EQ(ending.code, registers::kRegisterStopExitCode) << PageText(console.pages.back());
  ASSERT_FALSE(Boxes().empty()) << PageText(console.pages.back());
  EXPECT_EQ(Boxes().back(), DamageMessage(c.flip.name));
  EXPECT_EQ(ending.errors, "keyrental: " + DamageMessage(c.flip.name) + "\n");
  EXPECT_EQ(RegisterFiles(), before) << "nothing written, every register closed";
}

INSTANTIATE_TEST_SUITE_P(Flips, DamagedRegisterCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                           return std::string(param.param.name);
                         });

// Eighty keys: key 2's tree has a root and leaves. The last leaf's entry
// count is past what a page holds, so the record manager refuses that page
// when the key list reaches it (End): the record manager's error box, where
// the list used to end there as if it had no more keys.
TEST_F(DamagedRegisterTest, ABrokenPageFurtherOnIsTheErrorBoxNotTheEndOfTheList) {
  Seed();
  std::vector<std::vector<std::string>> keys;
  for (int i = 10; i < 90; ++i) {
    keys.push_back({"N" + std::to_string(i), "Nyckel " + std::to_string(i)});
  }
  AddPosts("NYCKREG", keys);
  Layout layout = LayoutOf("NYCKREG");
  int32_t root = layout.Page(2, layout.Root(2));
  int items = static_cast<uint8_t>(layout.ix[static_cast<size_t>(root)]);
  ASSERT_GE(items, 1) << "the root has children";
  int32_t last_leaf = I32At(layout.ix, static_cast<size_t>(layout.RootItem(2, items) + 4));
  ASSERT_GT(last_leaf, 0);
  Apply({"NYCKREG", true, [&](const Layout& l) { return l.Page(2, last_leaf); }, 0x40});
  std::map<std::string, std::string> before = RegisterFiles();

  Lend(*this);
  Ext(platform::kScanEnd).Dismiss().Esc().Esc().Esc().Keys("0");
  Ending ending = RunProgram();
  ASSERT_FALSE(ending.script_ran_out) << PageText(console.pages.back());
  EXPECT_EQ(ending.code, registers::kRegisterStopExitCode) << PageText(console.pages.back());
  ASSERT_FALSE(Boxes().empty()) << PageText(console.pages.back());
  EXPECT_EQ(Boxes().back(), "ISAMFEL 10010: Index file probably corrupt >06-1< !");
  EXPECT_EQ(RegisterFiles(), before);
}

// The real program in a real terminal (tmux): a lending on a key register
// whose post K2 is no live post shows the damage message, and the program
// ends with exit code 99 and the message on standard error; the registers
// are as they were. Skipped when tmux is missing.
TEST_F(DamagedRegisterTest, TheRealProgramShowsTheMessageAndEndsWith99) {
  if (!test_support::HaveTmux()) GTEST_SKIP() << "needs tmux";
  Seed();
  Apply(InRecord("NYCKREG", 2, 0));
  std::map<std::string, std::string> before = RegisterFiles();
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        << "'" << KEYRENTAL_BINARY << "'\n"
        << "echo $? > '" << work_ << "/exit-code.tmp'\n"
        << "mv '" << work_ << "/exit-code.tmp' '" << work_ << "/exit-code'\n"
        << "exec sleep 600\n";
  }
  test_support::TmuxSession t(work_, script, 80, 25);
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  t.Literal("1");
  WAIT_FOR(t, "Ange utlämningsdatum");
  t.Keys("Enter");
  WAIT_FOR(t, "KUNDLISTA");
  t.Keys("Enter");
  WAIT_FOR(t, DamageMessage("NYCKREG"));
  t.Keys("Enter");
  ASSERT_TRUE(test_support::WaitUntil([&] { return fs::exists(work_ + "/exit-code"); })) << t.Capture();
  EXPECT_EQ(WorkFile("exit-code"), "99\n");
  WAIT_FOR(t, "keyrental: " + DamageMessage("NYCKREG"));
  EXPECT_EQ(RegisterFiles(), before);
}

}  // namespace
}  // namespace keyrental::app::testing
