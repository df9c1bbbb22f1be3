// Printouts that fail never end the desk: with LPT1 set to a sink that
// fails (a spool command that refuses the job, a file in a missing folder,
// a folder, a full device) the clerk sees the cause, is back at the printer
// list "SKRIVARVAL" and may choose another printer or leave with Esc. After
// F10 the loans are stored whatever becomes of the receipt; a receipt not
// printed is said, and "Historik." prints it later as a copy. A spool
// command or converter that hangs is stopped at the time limit, or by Esc,
// with its whole process group, and goes the same way.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "expected_pages.h"
#include "support/test_deadline.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

const std::vector<std::string> kAnna = {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345",
                                        "LKAB"};
constexpr const char* kNotPrinted = "LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !";

class PrintFailureTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {kAnna});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    ::unsetenv("KEYRENTAL_PRINT_TIMEOUT");
    DeskTest::TearDown();
  }

 public:
  // "Utlämning." today, customer 0001, key K1, F10: the printer list.
  PrintFailureTest& LendK1() {
    Keys("1").Enter().Enter().Enter().F(10);
    return *this;
  }
  // The printer list's first line: SYSTEM.KOD on LPT1.
  PrintFailureTest& OnLpt1() {
    Ext(platform::kScanHome).Enter();
    return *this;
  }
  // Whether a page showing `first` on row 12 (a message box) came before
  // one showing `then` anywhere.
  bool ShowedThen(const std::string& first, const std::string& then) const {
    bool seen = false;
    for (const platform::TextPage& page : console.pages) {
      if (!seen) {
        seen = TrimmedRow(page, 12).find(first) != std::string::npos;
        continue;
      }
      for (int row = 1; row <= platform::kScreenRows; ++row) {
        if (TrimmedRow(page, row).find(then) != std::string::npos) return true;
      }
    }
    return false;
  }
  // The receipt of the lending of K1 to Anna as printed again from the
  // history ("KOPIA" on the line after the receipt number).
  static std::string ExpectedCopy() {
    std::string page = ExpectedReceipt(1, {"K1         Huvudentre"}, kAnna);
    std::string original = "Kvittonr:     1\r\n\r\n";
    size_t at = page.find(original);
    EXPECT_NE(at, std::string::npos);
    return page.replace(at, original.size(), "Kvittonr:     1\r\nKOPIA\r\n");
  }
  // "Historik." by key, K1, its newest loan printed again to PRINTFIL.DAT.
  std::string PrintCopyFromHistory() {
    RemoveWorkFile("PRINTFIL.DAT");
    Keys("37").Keys("1").Enter().Enter().PrintToFile().Esc().Keys("0").Esc();
    EXPECT_EQ(Run(), 0);
    return WorkFile("PRINTFIL.DAT");
  }
  void ExpectLentAndInHistory() {
    EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
    std::vector<registers::Post> history = PostsOf("HISTREG");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Field(1), "K1");
    EXPECT_EQ(history[0].Field(2), "0001");
    EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), std::vector<std::string>{"*"});
  }
};

struct FailingSink {
  const char* name;
  std::string setting;  // KEYRENTAL_LPT1; "@" stands for the working directory
  std::string message;  // the box (UTF-8); "..." at its end: the beginning of it
  const char* limit = nullptr;  // KEYRENTAL_PRINT_TIMEOUT, when set
};

void PrintTo(const FailingSink& sink, std::ostream* out) { *out << sink.name; }

class FailingSinkTest : public PrintFailureTest, public ::testing::WithParamInterface<FailingSink> {};

// The receipt's printout fails: the cause, the printer list again, Esc
// there, the lending stored and said to be without its receipt; the copy
// from the history is the receipt, byte for byte.
TEST_P(FailingSinkTest, ReceiptFailsBackToThePrinterListThenEscSaysStoredAndTheCopyPrints) {
  test_support::TestDeadline deadline(120);
  const FailingSink& sink = GetParam();
  if (sink.limit != nullptr) ::setenv("KEYRENTAL_PRINT_TIMEOUT", sink.limit, 1);
  std::string setting = sink.setting;
  if (setting.starts_with("@")) setting = work_ + setting.substr(1);
  std::filesystem::create_directories(work_ + "/a-folder");
  ::setenv("KEYRENTAL_LPT1", setting.c_str(), 1);

  LendK1().OnLpt1().Dismiss().Esc().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  if (sink.message.ends_with("...")) {
    std::string start = sink.message.substr(0, sink.message.size() - 3);
    EXPECT_TRUE(boxes[0].starts_with(start)) << boxes[0];
    EXPECT_TRUE(boxes[0].ends_with(" !")) << boxes[0];
  } else {
    EXPECT_EQ(boxes[0], sink.message);
  }
  EXPECT_EQ(boxes[1], kNotPrinted);
  EXPECT_TRUE(ShowedThen(boxes[0], "SKRIVARVAL")) << "not back at the printer list";
  ExpectLentAndInHistory();
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));

  ::unsetenv("KEYRENTAL_LPT1");
  EXPECT_EQ(PrintCopyFromHistory(), ExpectedCopy());
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, FailingSinkTest,
    ::testing::Values(
        FailingSink{"false", "|false", "UTSKRIFT MISSLYCKAD: LPT1 STATUS 1 !"},
        FailingSink{"no_default_destination", "|sh -c \"echo lp: Error - No default destination >&2; exit 1\"",
                    "UTSKRIFT MISSLYCKAD: LPT1 STATUS 1: lp: Error - No default destination !"},
        FailingSink{"missing_folder", "@/no/such/folder/lpt1", "UTSKRIFT MISSLYCKAD: SÖKVÄGEN FINNS EJ: ..."},
        FailingSink{"a_folder", "@/a-folder", "UTSKRIFT MISSLYCKAD: KAN EJ SKRIVA I EN MAPP: ..."},
        FailingSink{"full_device", "/dev/full", "UTSKRIFT MISSLYCKAD: DISKEN ÄR FULL: /dev/full !"},
        FailingSink{"sleeping_spooler", "|sleep 20", "UTSKRIFT MISSLYCKAD: LPT1 SVARAR EJ PÅ 1 S !", "1"}),
    [](const ::testing::TestParamInfo<FailingSink>& case_info) { return std::string(case_info.param.name); });

// Esc in the printer list after F10: the loans are stored, the clerk is told
// the receipt is not printed, and the history prints it.
TEST_F(PrintFailureTest, EscAtThePrinterListAfterF10SaysTheLendingIsStoredWithoutReceipt) {
  LendK1().Esc().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNotPrinted});
  ExpectLentAndInHistory();
  EXPECT_EQ(PrintCopyFromHistory(), ExpectedCopy());
}

// After a failed printout the clerk chooses another printer: the receipt is
// printed there (the original, not a copy) and nothing more is said.
TEST_F(PrintFailureTest, AnotherPrinterAfterAFailedPrintoutPrintsTheReceipt) {
  ::setenv("KEYRENTAL_LPT1", "|false", 1);
  LendK1().OnLpt1().Dismiss().PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UTSKRIFT MISSLYCKAD: LPT1 STATUS 1 !"});
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), ExpectedReceipt(1, {"K1         Huvudentre"}, kAnna));
  ExpectLentAndInHistory();
}

// Every printout of the desk goes back to the printer list when it fails,
// and prints on the next printer chosen.
struct Printout {
  const char* name;
  void (*before)(DeskTest&);  // from the main menu to the printer list
  void (*after)(DeskTest&);   // from the end of the printout back to the main menu
  const char* printed;        // a text the printout holds (UTF-8)
};

void PrintTo(const Printout& printout, std::ostream* out) { *out << printout.name; }

// A loan of 1991-04-01, overdue today under a loan period of 14 days.
void AddOverdueLoan(DeskTest& desk) {
  desk.AddPosts("UTREG", {{"K9", "0001", "9", "910401"}});
  std::ostringstream out, err;
  EXPECT_EQ(admin::RunAdmin({"config", "--root", desk.root_, "LANETID=14"}, out, err), 0) << err.str();
}

class FailingPrintoutTest : public PrintFailureTest, public ::testing::WithParamInterface<Printout> {};

TEST_P(FailingPrintoutTest, FailsBackToThePrinterListAndPrintsOnTheNextChoice) {
  const Printout& printout = GetParam();
  // A loan and its return, then a loan out, for the lists of loans.
  LendK1().PrintToFile().Keys("2").Enter().Enter().Enter().F(10);
  LendK1().PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  RemoveWorkFile("PRINTFIL.DAT");
  console.pages.clear();

  ::setenv("KEYRENTAL_LPT1", "|sh -c \"echo lp: Error - No default destination >&2; exit 1\"", 1);
  printout.before(*this);
  OnLpt1().Dismiss().PrintToFile();
  printout.after(*this);
  Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], "UTSKRIFT MISSLYCKAD: LPT1 STATUS 1: lp: Error - No default destination !");
  EXPECT_TRUE(ShowedThen(boxes[0], "SKRIVARVAL"));
  std::string printed = WorkFile("PRINTFIL.DAT");
  EXPECT_NE(printed.find(Cp(printout.printed)), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Printouts, FailingPrintoutTest,
    ::testing::Values(
        Printout{"key_list", [](DeskTest& desk) { desk.Keys("33"); }, [](DeskTest& desk) { desk.Keys("0"); }, "NYCKELLISTA"},
        Printout{"customer_list", [](DeskTest& desk) { desk.Keys("34"); }, [](DeskTest& desk) { desk.Keys("0"); },
                 "Anna Andersson"},
        Printout{"incoming_keys", [](DeskTest& desk) { desk.Keys("35").Enter(); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "INKOMNA NYCKLAR"},
        Printout{"loans_out", [](DeskTest& desk) { desk.Keys("36").F(1); }, [](DeskTest& desk) { desk.Esc().Keys("0"); },
                 "UTLÄMNADE NYCKLAR"},
        Printout{"history", [](DeskTest& desk) { desk.Keys("371").Enter().F(1); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "HISTORIK FÖR NYCKEL K1"},
        Printout{"history_copy", [](DeskTest& desk) { desk.Keys("371").Enter().Enter(); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "Kvittonr:     2\r\nKOPIA\r\n"},
        Printout{"overdue", [](DeskTest& desk) { AddOverdueLoan(desk); desk.Keys("38").F(1); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "FÖRSENADE NYCKLAR"},
        Printout{"reminder_letters", [](DeskTest& desk) { AddOverdueLoan(desk); desk.Keys("38").F(2); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "PÅMINNELSE"},
        Printout{"period", [](DeskTest& desk) { desk.Keys("373").Enter().Enter().F(1); },
                 [](DeskTest& desk) { desk.Esc().Esc().Keys("0"); }, "HISTORIK 1991-05-01 - 1991-05-07"},
        Printout{"incoming_from_history", [](DeskTest& desk) { desk.Keys("39").Enter(); },
                 [](DeskTest& desk) { desk.Esc().Keys("0"); }, "INKOMNA NYCKLAR"},
        Printout{"register_printout", [](DeskTest& desk) { desk.Keys("43").Ext(31).F(10); },
                 [](DeskTest& desk) { desk.Esc().Esc().Keys("0"); }, "REGISTERUTSKRIFT"}),
    [](const ::testing::TestParamInfo<Printout>& case_info) { return std::string(case_info.param.name); });

// A printout whose spool command or converter hangs: the limit (1 s here)
// or Esc while it runs stops it and its whole process group; the clerk is
// told, is back at the printer list, and Esc there says the lending is
// stored. Each child writes its process number first, so the test can see
// that nothing of its group is left.
struct StoppedPrintout {
  const char* name;
  bool converter;       // the converter hangs; else the spool command
  bool esc;             // Esc while it runs; else the limit stops it
  const char* message;  // the box (UTF-8)
};

void PrintTo(const StoppedPrintout& printout, std::ostream* out) { *out << printout.name; }

class StoppedPrintoutTest : public PrintFailureTest, public ::testing::WithParamInterface<StoppedPrintout> {
 protected:
  std::string PidFile() const { return work_ + "/child.pid"; }
  // A hanging child: it says its number and sleeps far longer than the test.
  std::string Hang() const { return "echo $$ > '" + PidFile() + "'; sleep 20"; }
  // A ROM8 printer on LPT1, first in the list, with its converter beside it.
  void AddRoman8Printer(const std::string& converter) {
    std::string dir = root_ + "/C/ZEK/PRINTER/";
    std::ofstream(dir + "AROMAN8.KOD", std::ios::binary)
        << "LPT1\r\nPRNAMN=Roman-8 (LPT1)\r\nPARAMMODE=STR\r\nPRTYP=ROM8\r\nMARGMODE=1\r\n";
    std::ofstream(dir + "ZEK_ROM8.EXE") << "#!/bin/sh\n" << converter << "\n";
    std::filesystem::permissions(dir + "ZEK_ROM8.EXE", std::filesystem::perms::owner_all);
  }
  void ExpectChildGroupGone() {
    pid_t group = test_support::ReadPid(PidFile());
    ASSERT_GT(group, 1) << "the child never ran";
    EXPECT_TRUE(test_support::WaitUntil([&] { return test_support::GroupGone(group); }, 5000))
        << "process group " << group << " is left";
  }
};

TEST_P(StoppedPrintoutTest, IsStoppedWithItsGroupAndTheLendingIsStored) {
  test_support::TestDeadline deadline(120);
  const StoppedPrintout& printout = GetParam();
  // Esc must be what stops it: the limit is then far beyond the sleep.
  ::setenv("KEYRENTAL_PRINT_TIMEOUT", printout.esc ? "600" : "1", 1);
  if (printout.converter) {
    AddRoman8Printer(Hang());
    ::setenv("KEYRENTAL_LPT1", (work_ + "/lpt1.txt").c_str(), 1);
  } else {
    ::setenv("KEYRENTAL_LPT1", ("|" + Hang()).c_str(), 1);
  }
  LendK1().OnLpt1();
  if (printout.esc) console.EscWhileBusy();
  Dismiss().Esc().Dismiss().Esc();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(), 0);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Boxes(), (std::vector<std::string>{printout.message, kNotPrinted}));
  EXPECT_TRUE(ShowedThen(printout.message, "SKRIVARVAL")) << "not back at the printer list";
  // "UTSKRIFT PÅGÅR !!" was on the screen while the child ran.
  EXPECT_TRUE(Showed("UTSKRIFT PÅGÅR !!"));
  ExpectLentAndInHistory();
  ExpectChildGroupGone();
  EXPECT_LT(took, std::chrono::seconds(10));  // the child alone would take 20 s
  EXPECT_FALSE(std::filesystem::exists(work_ + "/lpt1.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Children, StoppedPrintoutTest,
    ::testing::Values(
        StoppedPrintout{"spooler_at_the_limit", false, false, "UTSKRIFT MISSLYCKAD: LPT1 SVARAR EJ PÅ 1 S !"},
        StoppedPrintout{"spooler_by_esc", false, true, "UTSKRIFT AVBRUTEN !"},
        StoppedPrintout{"converter_at_the_limit", true, false,
                        "UTSKRIFT MISSLYCKAD: ZEK_ROM8.EXE SVARAR EJ PÅ 1 S !"},
        StoppedPrintout{"converter_by_esc", true, true, "UTSKRIFT AVBRUTEN !"}),
    [](const ::testing::TestParamInfo<StoppedPrintout>& case_info) { return std::string(case_info.param.name); });

// A long key list into a spool command that never reads: the pipe fills
// and the desk gives up at the limit instead of waiting; the list then
// prints whole on the next printer chosen.
TEST_F(StoppedPrintoutTest, ALongListIntoASpoolerThatNeverReadsGivesUpAtTheLimit) {
  test_support::TestDeadline deadline(120);
  std::vector<std::vector<std::string>> keys;
  for (int i = 1; i <= 3000; ++i) {
    std::string number = std::to_string(10000 + i).substr(1);
    keys.push_back({"N" + number, "Dörr " + number + " i trapphuset mot gården, källarplan"});
  }
  AddPosts("NYCKREG", keys);
  ::setenv("KEYRENTAL_PRINT_TIMEOUT", "1", 1);
  ::setenv("KEYRENTAL_LPT1", ("|" + Hang()).c_str(), 1);
  Keys("33");
  OnLpt1().Dismiss().PrintToFile();
  Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UTSKRIFT MISSLYCKAD: LPT1 SVARAR EJ PÅ 1 S !"});
  std::string printed = WorkFile("PRINTFIL.DAT");
  ASSERT_GT(printed.size(), 150000u);  // far more than a pipe holds (64 KiB)
  EXPECT_NE(printed.find(Cp("N3000")), std::string::npos);
  ExpectChildGroupGone();
}

}  // namespace
}  // namespace keyrental::app::testing
