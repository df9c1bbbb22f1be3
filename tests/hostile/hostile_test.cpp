// Hostile files given to the whole program: a register description with 61
// fields, a format file of 100 bytes, a printer definition with lines of
// 5000 characters, an index whose root page lies past the end of the file,
// a FIFO, a socket, a folder or a device in place of a file it reads, a
// printer definition far over its bound.
//
// Each run starts the program from its main menu (RunToExitCode, as main
// calls it) on a data root made by keyrental-admin init, with one file
// damaged, and chooses the menu line that reads it. Each must end with its
// described error or a clear message: never a crash, a hang (the key script
// running out) or a write to any other file; and at the end every register
// is closed (no dialog file, update flag 0, check clean).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "text/cp437.h"
#include "platform/dos_names.h"
#include "platform/keys.h"
#include "printing/printer_choice.h"
#include "printing/printer_definition.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "repair.h"
#include "screen/screen.h"
#include "support/guarded.h"
#include "support/keyrental_root.h"

namespace keyrental::hostile {
namespace {

namespace fs = std::filesystem;
using platform::ScriptConsole;

constexpr const char* kData = "C/ZEK/NYCKEL/DATA/";
const std::vector<std::string> kRegisters = {"NYCKREG", "KUNDREG", "UTREG", "INREG"};

// Keeps the text of every press-any-key box at the moment its key is read.
class BoxConsole : public ScriptConsole {
 public:
  int ReadKeyByte() override {
    if (Row(13).find("Tryck p") != std::string::npos) {
      // The message row inside the box's frame ("║" left and right).
      std::string text = Row(12);
      const std::string frame = "\u2551";
      size_t first = text.find_first_not_of(' ');
      size_t last = text.find_last_not_of(' ');
      text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
      if (text.rfind(frame, 0) == 0) text.erase(0, frame.size());
      if (text.size() >= frame.size() && text.compare(text.size() - frame.size(), frame.size(), frame) == 0) {
        text.erase(text.size() - frame.size());
      }
      first = text.find_first_not_of(' ');
      last = text.find_last_not_of(' ');
      boxes.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
    }
    return ScriptConsole::ReadKeyByte();
  }
  std::vector<std::string> boxes;  // UTF-8, blanks trimmed
};

// The 32-bit little-endian integer at `at`.
int32_t I32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// Names of the files that differ between two snapshots (new, gone or
// changed), each with what happened to it.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> differences;
  for (const auto& [name, bytes] : after) {
    auto it = before.find(name);
    if (it == before.end()) differences.push_back(name + " made");
    else if (it->second != bytes) differences.push_back(name + " changed");
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) differences.push_back(name + " removed");
  }
  return differences;
}

struct Ending {
  int code = -1;
  std::string errors;   // what main would write to standard error
  bool hung = false;    // the key script ran out: the program waited for more
};

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COLORMODE");
    data_root_.emplace("hostile");
    root_ = data_root_->path();
    work_ = root_ + "/work";
    work_directory_.emplace(work_);
    console_ = BoxConsole();
    platform::SetConsole(&console_);
    platform::SetToday({1991, 5, 7});
    platform::SetSleeper([](int) {});
    recordmgr::ResetRecordManagerForTest();
    registers::ResetRegistersForTest();
    printing::ResetPrinting();
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    printing::ResetPrinting();
    platform::SetConsole(nullptr);
    work_directory_.reset();
    data_root_.reset();
  }

  std::string Host(const std::string& relative) const { return data_root_->Host(relative); }
  std::string Read(const std::string& relative) const { return data_root_->Read(relative); }
  void Write(const std::string& relative, const std::string& bytes) const { data_root_->Write(relative, bytes); }

  // Every file under the root, by relative path.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      std::string relative = fs::relative(entry.path(), root_).string();
      files[relative] = Read(relative);
    }
    return files;
  }

  // Adds posts to a register through the layer, before the program runs.
  void AddPosts(const std::string& name, const std::vector<std::vector<std::string>>& posts) {
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
    registers::RegisterHandle handle = 0;
    EXPECT_EQ(registers::OpenRegister(handle, "\\ZEK\\NYCKEL\\DATA\\" + name, 'C').error, 0);
    ASSERT_NE(handle, 0);
    registers::SelectKey(handle, 1);
    for (const std::vector<std::string>& fields : posts) {
      registers::Post post;
      for (size_t i = 0; i < fields.size(); ++i) post.Field(static_cast<int>(i) + 1) = fields[i];
      int32_t number = 0;
      EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
    }
    EXPECT_EQ(registers::CloseAllRegisters().error, 0);
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
  }

  // Runs the program as main does; then the record manager's exit handling,
  // which the process runs on its way out.
  Ending Run() {
    Ending ending;
    std::ostringstream errors;
    try {
      ending.code = app::RunToExitCode([] {}, errors);
    } catch (const ScriptConsole::ScriptExhausted&) {
      ending.hung = true;
    }
    ending.errors = errors.str();
    EXPECT_EQ(recordmgr::RunExitHandling().error, 0);
    return ending;
  }

  // Every register closed: no dialog file, update flag 0, check clean.
  void ExpectRegistersClosed() {
    for (const std::string& name : kRegisters) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(fs::exists(Host(kData + name + ".DIA")));
      std::string dat = Read(kData + name + ".DAT");
      ASSERT_GT(dat.size(), 20u);
      EXPECT_EQ(dat[20], 0) << "update flag";
    }
  }
  void ExpectCheckClean(const std::string& name) {
    recordmgr::ResetRecordManagerForTest();
    admin::repair::CheckReport report = admin::repair::CheckRegister("C:\\ZEK\\NYCKEL\\DATA\\" + name);
    std::ostringstream text;
    admin::repair::PrintReport(report, text);
    EXPECT_EQ(report.ExitCode(), 0) << text.str();
  }

  // The boxes shown, UTF-8.
  const std::vector<std::string>& Boxes() const { return console_.boxes; }

  std::optional<test_support::KeyRentalRoot> data_root_;
  std::optional<test_support::WorkingDirectory> work_directory_;
  std::string root_;
  std::string work_;
  BoxConsole console_;
};

// --- a register description with 61 fields ---------------------------------------

// Each menu line that opens the register: the program stops through the
// register message naming the value, with the register stop's exit code and
// the message on standard error, after closing all.
TEST_F(HostileTest, DescriptionWithSixtyOneFieldsStopsWithItsValue) {
  struct Case {
    const char* register_name;
    const char* keys;  // main menu (and submenu) choices
  };
  const Case cases[] = {
      {"NYCKREG", "1"},   // Utlämning opens the key register first
      {"KUNDREG", "43"},  // Registervård, Uppdatera kundregister
      {"UTREG", "2"},     // Inlämning
      {"INREG", "45"},    // Registervård, Uppdatera inregister
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.register_name);
    TearDown();
    SetUp();
    std::string sys = std::string(kData) + c.register_name + ".SYS";
    std::string bytes = Read(sys);
    ASSERT_EQ(bytes.size(), 3490u);
    bytes[4] = 61;  // number of fields, 16-bit at offset 4
    bytes[5] = 0;
    Write(sys, bytes);
    std::map<std::string, std::string> before = Snapshot();

    console_.Type(c.keys).Key(13).Key(27).Key(27).Key(27);
    Ending ending = Run();
    ASSERT_FALSE(ending.hung) << console_.Text();
    EXPECT_EQ(ending.code, registers::kRegisterStopExitCode);
    ASSERT_FALSE(Boxes().empty()) << console_.Text();
    EXPECT_EQ(Boxes().back(), std::string("C:\\ZEK\\NYCKEL\\DATA\\") + c.register_name +
                                  ": ANTAL F\u00c4LT 61 (1-60)");
    EXPECT_EQ(ending.errors, std::string("keyrental: C:\\ZEK\\NYCKEL\\DATA\\") + c.register_name +
                                 ": ANTAL F\u00c4LT 61 (1-60)\n");
    EXPECT_EQ(Differences(before, Snapshot()), std::vector<std::string>{});
    ExpectRegistersClosed();
  }
}

// --- a format file of 100 bytes -----------------------------------------------------

// Register maintenance reads the format list (Alt-F, F1 "Byt Format") or
// the next format (Alt-G) from a file cut short: run-time error 100 (disk
// read error) naming the file, exit code 100. The file is not made anew or
// written.
TEST_F(HostileTest, FormatFileOfOneHundredBytesIsARunTimeError) {
  for (bool format_list : {true, false}) {
    SCOPED_TRACE(format_list ? "Alt-F F1" : "Alt-G");
    TearDown();
    SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna", "Gatan 1", "111 11 Stad", "08-1", "KQ"},
                         {"0002", "Bertil", "Gatan 2", "222 22 Stad", "08-2", "KQ"}});
    std::string fmt = std::string(kData) + "KUNDREG.FMT";
    Write(fmt, std::string(100, '\x05'));
    std::map<std::string, std::string> before = Snapshot();

    console_.Type("43");
    if (format_list) {
      console_.Extended(platform::kScanAltF).Extended(platform::kScanF1);
    } else {
      console_.Extended(platform::kScanAltG);
    }
    console_.Key(27).Key(27).Key(27).Key(27);
    Ending ending = Run();
    ASSERT_FALSE(ending.hung) << console_.Text();
    EXPECT_EQ(ending.code, 100) << console_.Text();
    EXPECT_EQ(ending.errors.rfind("keyrental: run-time error 100: ", 0), 0u) << ending.errors;
    EXPECT_NE(ending.errors.find("KUNDREG.FMT"), std::string::npos) << ending.errors;
    EXPECT_EQ(Differences(before, Snapshot()), std::vector<std::string>{});
    ExpectRegistersClosed();
    ExpectCheckClean("KUNDREG");
  }
}

// --- a printer definition with lines of 5000 characters ------------------------------

// Each setting line is read up to 80 characters, the output name up to 255
// and the display name shows 30: the key list goes to the output the first
// line names, and its new page is the 10 codes that fit in 80 characters.
TEST_F(HostileTest, PrinterDefinitionWithLongLinesIsReadCut) {
  AddPosts("NYCKREG", {{"101", "Entr\x82", ""}, {"102", "Garage", ""}});
  std::string nysid = "NYSID=12";
  while (nysid.size() < 5000) nysid += " 12";
  std::string definition = "LANGUT.TXT" + std::string(4990, ' ') + "\r\n" +
                           "PRNAMN=Long line printer " + std::string(4975, 'x') + "\r\n" +
                           "PARAMMODE=STR\r\nPRTYP=PC8\r\nMARGMODE=1\r\n" + nysid + "\r\n" +
                           std::string(5000, 'y') + "\r\n";
  std::string feton = "FETON=";
  while (feton.size() < 5000) feton += "# ";
  definition += feton + "\r\n";
  Write("C/ZEK/PRINTER/LANG.KOD", definition);
  std::map<std::string, std::string> before = Snapshot();

  // Listor, Nyckellista; the printer list's first line is LANG.KOD.
  console_.Type("33").Key(13).Key(27).Key(27).Key(27).Key(27);
  Ending ending = Run();
  ASSERT_FALSE(ending.hung) << console_.Text();
  EXPECT_EQ(ending.code, 0) << ending.errors;
  EXPECT_EQ(printing::LoadedDefinition().control(printing::kNysid), std::string(10, '\x0C'));
  EXPECT_EQ(printing::LoadedDefinition().control(printing::kFetOn), std::string(10, '#'));

  std::map<std::string, std::string> after = Snapshot();
  ASSERT_EQ(after.count("work/LANGUT.TXT"), 1u) << console_.Text();
  std::string printed = after["work/LANGUT.TXT"];
  EXPECT_NE(printed.find("Garage"), std::string::npos) << printed;
  EXPECT_NE(printed.find(std::string(10, '\x0C')), std::string::npos);
  EXPECT_EQ(printed.find(std::string(11, '\x0C')), std::string::npos);
  after.erase("work/LANGUT.TXT");
  EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
  ExpectRegistersClosed();
}

// A first line of 5000 characters naming a folder that does not exist: the
// output cannot be opened; the box names it (path not found), cut to fit,
// and the printer list comes back (Esc there, then the menus).
TEST_F(HostileTest, PrinterOutputNameOfFiveThousandCharactersIsAClearError) {
  AddPosts("NYCKREG", {{"101", "Entr\x82", ""}});
  std::string definition = "C:\\SAKNAS\\" + std::string(4990, 'B') + "\r\n" +
                           "PRNAMN=Lang\r\nPARAMMODE=STR\r\nPRTYP=PC8\r\nMARGMODE=1\r\nNYSID=12\r\n";
  Write("C/ZEK/PRINTER/LANG.KOD", definition);
  std::map<std::string, std::string> before = Snapshot();

  console_.Type("33").Key(13).Key(27).Key(27).Key(27).Key(27);
  Ending ending = Run();
  ASSERT_FALSE(ending.hung) << console_.Text();
  EXPECT_EQ(ending.code, 0) << ending.errors;
  EXPECT_EQ(ending.errors, "");
  ASSERT_EQ(Boxes().size(), 1u) << console_.Text();
  // 76 characters in all: the name keeps its end.
  EXPECT_EQ(Boxes()[0], "UTSKRIFT MISSLYCKAD: S\u00D6KV\u00C4GEN FINNS EJ: ..." + std::string(31, 'B') + " !");
  EXPECT_EQ(Differences(before, Snapshot()), std::vector<std::string>{});
  ExpectRegistersClosed();
}

// --- an index whose root page lies past the end of the file ---------------------------

// The key register's root of key 1 or 2 points at page 1000 of a file of two
// rows: register maintenance and lending stop through the error box of the
// open ("10010 ... >06-1<"), the register stop's exit code and the box's
// text on standard error, the other registers closed. No
// file is written, the damaged index included, and none is left made: the
// damaged register's dialog file, made before the index is read, goes
// again with the failed open.
TEST_F(HostileTest, IndexRootPastTheEndStopsThroughTheErrorBox) {
  struct Case {
    const char* keys;
    int key;  // the key whose root is damaged
  };
  const Case cases[] = {{"42", 1}, {"1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TearDown();
    SetUp();
    AddPosts("NYCKREG", {{"101", "Entr\x82", ""}, {"102", "Garage", ""}});
    AddPosts("KUNDREG", {{"0001", "Anna", "Gatan 1", "111 11 Stad", "08-1", "KQ"}});
    std::string ix_name = std::string(kData) + "NYCKREG.IX";
    std::string ix = Read(ix_name);
    // Key headers are 26 bytes at the start of each key's section of row 0;
    // key 1's section starts at 0, key 2's after key 1's page length.
    int32_t section = 0;
    if (c.key == 2) section = I32At(ix, 12);  // pageLength of key 1
    ASSERT_GT(ix.size(), static_cast<size_t>(section + 26));
    ix[section + 16] = static_cast<char>(0xE8);  // rootPage = 1000
    ix[section + 17] = 0x03;
    ix[section + 18] = 0;
    ix[section + 19] = 0;
    Write(ix_name, ix);
    std::map<std::string, std::string> before = Snapshot();

    // Lending: date (Enter), then the customer picker (Enter on Anna), then
    // the key picker walks key 2 of NYCKREG.
    console_.Type(c.keys).Key(13).Key(13).Key(13).Key(13).Key(27).Key(27).Key(27).Key(27);
    Ending ending = Run();
    ASSERT_FALSE(ending.hung) << console_.Text();
    EXPECT_EQ(ending.code, registers::kRegisterStopExitCode) << ending.errors;
    ASSERT_FALSE(Boxes().empty()) << console_.Text();
    EXPECT_EQ(Boxes().back(), "ISAMFEL 10010: Index file probably corrupt >06-1< !");
    EXPECT_EQ(ending.errors, "keyrental: ISAMFEL 10010: Index file probably corrupt >06-1< !\n");
    EXPECT_EQ(Differences(before, Snapshot()), std::vector<std::string>{});
    ExpectRegistersClosed();
  }
}

// --- a FIFO, a socket, a folder or a device in place of a file --------------------------

// What a run in a guarded child reports back.
struct GuardedEnding {
  bool timed_out = false;
  Ending ending;
  std::string last_box;
};

// A FIFO in place of NYCKREG.SYS hung the desk in the open of its first
// lending, where Esc did nothing. Every file the desk reads or writes is
// now opened without waiting and refused unless it is a regular file: a
// register file stops the program with the register message naming it
// (the way a linked one does), a format file is a run-time error 5 that
// says what is in its place, a print file a failed printout that says it,
// and the settings file counts as absent. (The printer list offers regular
// files only.) Each run is in a child killed after
// 30 s, so a regression fails instead of hanging; the special file is
// still there, of its kind, afterwards, and no register is left open.
TEST_F(HostileTest, SpecialFileInPlaceOfAFileStopsWithAMessageNamingIt) {
  const std::string data = "C:\\ZEK\\NYCKEL\\DATA\\";
  const std::string not_regular = " \u00c4R EJ EN VANLIG FIL !";
  struct Case {
    std::string file;  // relative to the data root
    const char* keys;  // main menu (and submenu) choices, then Enter
    int code;
    std::string says;  // the last box (register stops, a failed printout) or the start of the error text
  };
  const std::vector<Case> cases = {
      {std::string(kData) + "NYCKREG.SYS", "1", registers::kRegisterStopExitCode, data + "NYCKREG.SYS" + not_regular},
      {std::string(kData) + "NYCKREG.DAT", "1", registers::kRegisterStopExitCode, data + "NYCKREG.DAT" + not_regular},
      {std::string(kData) + "NYCKREG.IX", "1", registers::kRegisterStopExitCode, data + "NYCKREG.IX" + not_regular},
      {std::string(kData) + "NYCKREG.DIA", "1", registers::kRegisterStopExitCode, data + "NYCKREG.DIA" + not_regular},
      {std::string(kData) + "KUNDREG.DAT", "43", registers::kRegisterStopExitCode, data + "KUNDREG.DAT" + not_regular},
      {std::string(kData) + "KUNDREG.FMT", "43\x1b", 5, "keyrental: run-time error 5: cannot open " + data + "KUNDREG.FMT: not a regular file (a "},
      {"work/PRINTFIL.DAT", "33\x1b", 0, "UTSKRIFT MISSLYCKAD: EJ EN VANLIG FIL: PRINTFIL.DAT !"},
      {"C/ZEK/NYCKEL/NYCKEL.INI", "36", 0, ""},  // the list of keys out: no loan period
  };
  std::string skipped;
  for (const test_support::SpecialFile& kind : test_support::SpecialKinds(&skipped)) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + " a " + kind.name);
      TearDown();
      SetUp();
      ASSERT_TRUE(test_support::MakeSpecialFile(kind.kind, Host(c.file)));
      const std::map<std::string, std::string> before = Snapshot();
      // ESC in the keys stands for Alt-F F1 (the format list) in register
      // maintenance, and for the last line of the printer list (PRINTFIL.DAT)
      // in a printout.
      std::string keys = c.keys;
      bool format_list = keys.find('\x1b') != std::string::npos && keys[0] == '4';
      bool print_file = keys.find('\x1b') != std::string::npos && keys[0] == '3';
      keys.erase(std::remove(keys.begin(), keys.end(), '\x1b'), keys.end());
      console_.Type(keys);
      if (format_list) console_.Extended(platform::kScanAltF).Extended(platform::kScanF1);
      if (print_file) console_.Extended(platform::kScanEnd);
      console_.Key(13).Key(27).Key(27).Key(27).Key(27);
      test_support::GuardedRun run = test_support::RunGuarded(30, [this] {
        Ending ending = Run();
        std::string box = Boxes().empty() ? "" : Boxes().back();
        return std::to_string(ending.code) + "\n" + (ending.hung ? "hung" : "ended") + "\n" + box + "\n" +
               ending.errors;
      });
      ASSERT_FALSE(run.timed_out) << "the program waited";
      ASSERT_EQ(run.exit_code, 0) << run.report;
      std::istringstream report(run.report);
      std::string code, ended, box;
      std::getline(report, code);
      std::getline(report, ended);
      std::getline(report, box);
      std::string errors(std::istreambuf_iterator<char>(report), {});
      EXPECT_EQ(ended, "ended") << run.report;
      EXPECT_EQ(code, std::to_string(c.code)) << run.report;
      if (c.code == registers::kRegisterStopExitCode) {
        EXPECT_EQ(box, c.says);
        EXPECT_EQ(errors, "keyrental: " + c.says + "\n");
      } else if (c.code == 0 && !c.says.empty()) {
        EXPECT_EQ(box, c.says);
        EXPECT_EQ(errors, "");
      } else {
        EXPECT_EQ(errors.rfind(c.says, 0), 0u) << errors;
        if (c.code != 0) {
          EXPECT_NE(errors.find(kind.name), std::string::npos) << errors;
        }
      }
      struct stat st {};
      ASSERT_EQ(::lstat(Host(c.file).c_str(), &st), 0) << "removed";
      EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
      EXPECT_EQ(Differences(before, Snapshot()), std::vector<std::string>{});
      for (const std::string& name : kRegisters) {
        if (c.file == std::string(kData) + name + ".DIA") continue;
        EXPECT_FALSE(fs::exists(Host(kData + name + ".DIA"))) << name << " left open";
      }
    }
  }
  if (!skipped.empty()) std::printf("note: %s\n", skipped.c_str());
}

// A printer definition is a few kilobytes: one of 100 KB (every line a
// comment) is offered in the list, but choosing it shows
// "SKRIVARDEFINITIONEN ÄR FÖR STOR !" and rejects it as a definition with
// a bad setting is rejected: nothing goes to its output, the printout goes
// to the channel as it was (LPT1 at the start).
TEST_F(HostileTest, PrinterDefinitionOverItsBoundIsRefusedWithAMessage) {
  const std::string lpt1 = work_ + "/lpt1.txt";
  ::setenv("KEYRENTAL_LPT1", lpt1.c_str(), 1);
  AddPosts("NYCKREG", {{"101", "Entr\x82", ""}});
  std::string definition = "STOR.TXT\r\nPRNAMN=Stor\r\nPARAMMODE=STR\r\nPRTYP=PC8\r\nMARGMODE=1\r\n";
  while (definition.size() <= 100 * 1000) definition += "; " + std::string(76, 'x') + "\r\n";
  Write("C/ZEK/PRINTER/STOR.KOD", definition);
  std::map<std::string, std::string> before = Snapshot();

  console_.Type("33").Key(13).Key(27).Key(27).Key(27).Key(27);
  Ending ending = Run();
  ASSERT_FALSE(ending.hung) << console_.Text();
  EXPECT_EQ(ending.code, 0) << ending.errors;
  EXPECT_NE(std::find(Boxes().begin(), Boxes().end(), "SKRIVARDEFINITIONEN \u00c4R F\u00d6R STOR !"), Boxes().end())
      << console_.Text();
  ::unsetenv("KEYRENTAL_LPT1");
  std::map<std::string, std::string> after = Snapshot();
  EXPECT_NE(after["work/lpt1.txt"].find("Entr\x82"), std::string::npos);
  after.erase("work/lpt1.txt");
  EXPECT_EQ(Differences(before, after), std::vector<std::string>{});
  ExpectRegistersClosed();
}

}  // namespace
}  // namespace keyrental::hostile
