// A lending and a return whose file writes fail (a full disk, a drive that
// is not ready), one write after the other: the desk either stores the batch
// or stops with the record manager's error box, never worse (no crash);
// afterwards check, rebuild and the check across the registers find nothing
// but marks that reconcile sets, and no loan that was there before is lost.
// A stop between two loans of one lending keeps the loans already written.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/lending.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "cross_check.h"
#include "desk_fixture.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "registers/registers.h"
#include "repair.h"

namespace keyrental::app::testing {
namespace {

namespace fs = std::filesystem;
using Fault = platform::FaultInjectingFiles::Fault;
using Op = platform::FaultInjectingFiles::Op;

// Answers every box with Enter and keeps its text (row 12).
class AnsweringConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override {
    std::string line;
    for (int column = 2; column <= 79; ++column) line += static_cast<char>(page().at(column, 12).character);
    boxes.push_back(line);
    return 13;
  }
  std::vector<std::string> boxes;
};

struct Kind {
  const char* name;
  int error;
  long short_bytes;
};

const Kind kKinds[] = {
    {"disk full", platform::kDosOk, 0},
    {"drive not ready", platform::kDosDriveNotReady, -1},
};

class CommitFaultsTest : public DeskTest {
 protected:
  std::string Data() const { return root_ + "/C/ZEK/NYCKEL/DATA"; }

  // One run on the saved files: the lending of K1 and K2 to 0001, or the
  // return of K4 by 0001. True when it was stored; false when the program
  // stopped.
  bool Run(bool lending, const Fault& fault, int* writes) {
    fs::remove_all(Data());
    fs::copy(root_ + "/saved", Data());
    AnsweringConsole answering;
    platform::SetConsole(&answering);
    StartDesk();
    RegisterHandle keys = OpenNamed("NYCKREG", lending ? 2 : 1);
    RegisterHandle out = OpenNamed("UTREG", lending ? 3 : 1);
    RegisterHandle in = OpenNamed("INREG", 1);
    RegisterHandle history = OpenNamed("HISTREG", 1);
    RegisterHandle customers = OpenNamed("KUNDREG", 1);
    platform::FaultInjectingFiles faults(platform::Files());
    platform::SetFiles(&faults);
    faults.Arm(fault);
    bool stored = true;
    try {
      ReceiptKeyList list;
      bool added = false;
      for (const char* key : lending ? std::vector<const char*>{"K1", "K2"} : std::vector<const char*>{"K4"}) {
        AddToReceiptKeyList(list, "0001", key, "910507", added);
      }
      if (lending) {
        EXPECT_TRUE(CommitLending(out, history, keys, customers, list).Stored());
      } else {
        EXPECT_TRUE(CommitReturn(in, out, history, keys, list).Stored());
      }
      (void)registers::CloseAllRegisters();
    } catch (const platform::ProgramExit&) {
      stored = false;
      EXPECT_FALSE(answering.boxes.empty());
      if (!answering.boxes.empty()) {
        EXPECT_NE(answering.boxes.front().find("ISAMFEL"), std::string::npos) << answering.boxes.front();
      }
    }
    *writes = faults.calls(Op::kWrite);
    platform::SetFiles(nullptr);
    (void)registers::CloseAllRegisters();
    registers::ResetRegistersForTest();
    platform::SetConsole(&console);
    return stored;
  }

  // Every register made clean (rebuilt where check finds damage), then the
  // findings across the registers.
  std::vector<std::string> MendAndCheckAcross() {
    for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "INREG", "HISTREG"}) {
      std::string dos = std::string("C:\\ZEK\\NYCKEL\\DATA\\") + name;
      if (admin::repair::CheckRegister(dos).ExitCode() == 0) continue;
      std::ostringstream progress;
      EXPECT_EQ(admin::repair::RebuildRegister(dos, progress), "") << name;
    }
    std::vector<std::string> codes;
    for (const admin::repair::Finding& f : admin::repair::CheckAcrossRegisters().findings) {
      codes.push_back(f.code);
    }
    return codes;
  }
};

TEST_F(CommitFaultsTest, EachFailedWriteOfALendingOrAReturnStoresOrStopsAndLosesNoLoan) {
  AddPosts("NYCKREG", {{"K1", "Entre"}, {"K2", "Garage"}, {"K3", "Cykel", "*"}, {"K4", "Vind", "*"}});
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
  AddPosts("UTREG", {{"K3", "0002", "1", "910506"}, {"K4", "0001", "2", "910506"}});
  fs::copy(Data(), root_ + "/saved");
  for (bool lending : {true, false}) {
    int writes = 0;
    ASSERT_TRUE(Run(lending, Fault{Op::kWrite, 1000000, 0, -1, false}, &writes));
    ASSERT_GT(writes, 2);
    for (const Kind& kind : kKinds) {
      for (int nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE(std::string(lending ? "lending" : "return") + ", " + kind.name + ", write " +
                     std::to_string(nth) + " of " + std::to_string(writes));
        int ignored = 0;
        bool stored = Run(lending, Fault{Op::kWrite, nth, kind.error, kind.short_bytes, false}, &ignored);
        for (const std::string& code : MendAndCheckAcross()) {
          EXPECT_TRUE(code == "mark-missing" || code == "mark-without-loan") << code;
        }
        std::set<std::string> lent;
        for (const registers::Post& loan : PostsOf("UTREG")) lent.insert(loan.Field(1));
        EXPECT_EQ(lent.count("K3"), 1u) << "another customer's loan lost";
        if (lending) {
          EXPECT_EQ(lent.count("K4"), 1u) << "a loan lost";
          // A stop between two loans of one batch keeps the first: the
          // program said it stopped, and the loan is the truth of a key
          // handed out.
          if (stored) {
            EXPECT_EQ(lent.count("K1") + lent.count("K2"), 2u) << "a stored lending lacks a loan";
          }
        } else if (stored) {
          EXPECT_EQ(lent.count("K4"), 0u) << "a stored return kept its loan";
        }
      }
    }
  }
}

}  // namespace
}  // namespace keyrental::app::testing
