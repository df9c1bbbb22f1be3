// desk_driver: one desk of the shared-desk tests, run as its own process in
// network mode (single-user with --single first). It starts as the desk
// does (ZEKINIT, the desk's claims of the register folder and the station)
// and drives the desk's own lending and return code (app/loans) without the
// screens; every message box the register layer would show ends it with
// exit code 1 and the box on standard error ("message box: TEXT").
//
// The data root comes from KEYRENTAL_ROOT and the station from
// KEYRENTAL_STATION_NAME, as for keyrental --network.
//
//   desk_driver [--single] COMMAND ...
//
//   desk_driver seed KEYS CUSTOMERS
//     Adds the keys K1..KEYS and the customers 0001..CUSTOMERS.
//   desk_driver lend CUSTOMER KEY...
//     Writes "ready", reads a line (the start signal), lends the keys in one
//     batch and writes "lent RECEIPT" or "refused KEY...".
//   desk_driver return CUSTOMER KEY...
//     Writes "ready", reads a line, returns the keys in one batch and writes
//     "returned" or "refused KEY...".
//   desk_driver scan KEY
//     Returns KEY by its number as "Snabbinlämning." does: looks its loan up
//     (FindKeyLoan), writes "ready", reads a line, then stores the return of
//     that loan dated 910507 (CommitKeyReturn) and writes "returned
//     CUSTOMER", "refused MESSAGE", "not-lent" or "unknown". The look-up
//     comes before the start signal, so that desks started together have all
//     read the loan before any of them stores: the race the hold decides.
//   desk_driver churn CUSTOMER ROUNDS SEED KEYS [MOST [WRITE]]
//     Writes "ready", reads a line, then ROUNDS times (0: until killed) picks
//     one of K1..KEYS: one it holds it returns, another it tries to lend,
//     sometimes with further keys of the same kind in the batch (at most
//     MOST keys a batch, 2 when not given). With WRITE it kills itself
//     (SIGKILL) just before its WRITEth file write after the start signal:
//     at an exact point inside a batch's writes. Before each
//     commit it writes "lend KEY..." or "return KEY...", after it "lent
//     RECEIPT KEY...", "returned KEY..." or "refused KEY...". After each
//     lending it holds the out-register and writes "clash RECEIPT" when loans
//     of two customers carry one receipt number. Ends with "done".
//   desk_driver register COUNT
//     Writes "ready", reads a line, then registers COUNT customers as
//     "Registrera kund" does, writing "registered NUMBER" for each.
//   desk_driver loans
//     Writes "loan KEY CUSTOMER RECEIPT" for every out-register post.
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/customers.h"
#include "app/desk_common.h"
#include "app/lending.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "registers/station_claim.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::desk_driver {
namespace {

using app::ReceiptKeyList;
namespace outs = registers::out_register;

// A box on screen is a fault here: it is kept and ends the driver.
class FailingConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override {
    std::string line;
    for (int column = 1; column <= 80; ++column) line += static_cast<char>(page().at(column, 12).character);
    std::cerr << "message box: " << line << "\n";
    std::_Exit(1);
  }
};

// The real file system, with a SIGKILL before a chosen write.
class KillingFiles : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void KillAtWrite(long nth) { writes_left_ = nth; }
  int Write(platform::DosHandle h, const void* b, size_t c, size_t* d) override {
    if (writes_left_ > 0 && --writes_left_ == 0) ::raise(SIGKILL);
    return FileSystemWrapper::Write(h, b, c, d);
  }

 private:
  long writes_left_ = 0;
};

KillingFiles* killing_files = nullptr;

struct Desk {
  registers::RegisterHandle keys = 0;
  registers::RegisterHandle out = 0;
  registers::RegisterHandle in = 0;
  registers::RegisterHandle history = 0;
  registers::RegisterHandle customers = 0;
};

// Opens the registers as the lending does (key register on key 2, out-register on key 3).
Desk Open() {
  Desk d;
  d.keys = app::OpenDeskRegister(app::kKeyRegisterPath, 2);
  d.out = app::OpenDeskRegister(app::kOutRegisterPath, 3);
  d.in = app::OpenDeskRegister(app::kInRegisterPath, 1);
  d.history = app::OpenDeskRegister(app::kHistoryRegisterPath, 1);
  d.customers = app::OpenDeskRegister(app::kCustomerRegisterPath, 1);
  return d;
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text += " " + k;
  return text;
}

void Say(const std::string& line) {
  std::cout << line << "\n";
  std::cout.flush();
}

void WaitForStart() {
  Say("ready");
  std::string line;
  std::getline(std::cin, line);
}

ReceiptKeyList ListOf(const std::string& customer, const std::vector<std::string>& keys) {
  ReceiptKeyList list;
  for (const std::string& k : keys) {
    bool added = false;
    app::AddToReceiptKeyList(list, customer, k, "910507", added);
  }
  return list;
}

std::string CustomerNumber(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

int Seed(int keys, int customers) {
  Desk d = Open();
  for (int i = 1; i <= keys; ++i) {
    registers::Post post;
    post.Field(registers::key_register::kNumber) = "K" + std::to_string(i);
    post.Field(registers::key_register::kDescription) = "Nyckel " + std::to_string(i);
    int32_t number = 0;
    if (!registers::AddPost(d.keys, number, post).ok()) return 1;
  }
  for (int i = 1; i <= customers; ++i) {
    registers::Post post;
    post.Field(registers::customer_register::kNumber) = CustomerNumber(i);
    post.Field(registers::customer_register::kName) = "Kund " + std::to_string(i);
    int32_t number = 0;
    if (!registers::AddPost(d.customers, number, post).ok()) return 1;
  }
  return 0;
}

int Lend(const std::string& customer, const std::vector<std::string>& keys) {
  Desk d = Open();
  WaitForStart();
  app::LendingOutcome outcome = app::CommitLending(d.out, d.history, d.keys, d.customers, ListOf(customer, keys));
  if (outcome.Stored()) {
    Say("lent " + std::to_string(outcome.receipt));
  } else {
    Say("refused" + Joined(outcome.refused));
  }
  return 0;
}

int Return(const std::string& customer, const std::vector<std::string>& keys) {
  Desk d = Open();
  WaitForStart();
  app::ReturnOutcome outcome = app::CommitReturn(d.in, d.out, d.history, d.keys, ListOf(customer, keys));
  Say(outcome.Stored() ? std::string("returned") : "refused" + Joined(outcome.refused));
  return 0;
}

int Scan(const std::string& key) {
  Desk d = Open();
  registers::Post loan;
  app::KeyLoan found = app::FindKeyLoan(d.out, d.keys, key, loan);
  WaitForStart();
  if (found != app::KeyLoan::kLent) {
    Say(found == app::KeyLoan::kNotLent ? "not-lent" : "unknown");
    return 0;
  }
  app::ReturnOutcome outcome = app::CommitKeyReturn(d.in, d.out, d.history, d.keys, loan, "910507");
  if (outcome.Stored()) {
    Say("returned " + loan.Field(outs::kCustomerNumber));
  } else {
    for (const std::string& refusal : outcome.refusals) Say("refused " + text::Cp437ToUtf8(refusal));
  }
  return 0;
}

// Under the out-register's hold: a receipt number that loans of two
// customers share, or "".
std::string SharedReceipt(registers::RegisterHandle out) {
  registers::HoldRegister(out);
  int16_t remembered = registers::CurrentKey(out);
  registers::SelectKey(out, 1);
  std::map<std::string, std::set<std::string>> customers;
  std::string shared;
  registers::Post post;
  int32_t number = 0;
  for (;;) {
    registers::ReadNextPost(out, number, post);
    if (number == 0) break;
    auto& of_receipt = customers[post.Field(outs::kReceiptNumber)];
    of_receipt.insert(post.Field(outs::kCustomerNumber));
    if (of_receipt.size() > 1) shared = post.Field(outs::kReceiptNumber);
  }
  registers::SelectKey(out, remembered);
  registers::ReleaseRegister(out);
  return shared;
}

int Churn(const std::string& customer, long rounds, unsigned seed, int key_count, int most,
          long kill_at_write) {
  Desk d = Open();
  std::mt19937 random(seed);
  // It goes on from the loans of its customer that the registers hold.
  std::set<std::string> held;
  registers::SelectKey(d.out, 1);
  registers::Post post;
  int32_t number = 0;
  for (;;) {
    registers::ReadNextPost(d.out, number, post);
    if (number == 0) break;
    if (post.Field(outs::kCustomerNumber) == customer) held.insert(post.Field(outs::kKeyNumber));
  }
  registers::SelectKey(d.out, 3);
  WaitForStart();
  if (kill_at_write > 0) killing_files->KillAtWrite(kill_at_write);
  for (long round = 0; rounds == 0 || round < rounds; ++round) {
    std::string first = "K" + std::to_string(1 + random() % key_count);
    bool returning = held.count(first) != 0;
    std::vector<std::string> batch{first};
    while (static_cast<int>(batch.size()) < most && random() % 3 == 0) {
      std::string more = "K" + std::to_string(1 + random() % key_count);
      bool same_kind = (held.count(more) != 0) == returning;
      if (same_kind && std::find(batch.begin(), batch.end(), more) == batch.end()) batch.push_back(more);
    }
    ReceiptKeyList list = ListOf(customer, batch);
    if (returning) {
      Say("return" + Joined(batch));
      app::ReturnOutcome outcome = app::CommitReturn(d.in, d.out, d.history, d.keys, list);
      if (!outcome.messages.empty()) Say("message " + outcome.messages.front());
      if (outcome.Stored()) {
        for (const std::string& k : batch) held.erase(k);
        Say("returned" + Joined(batch));
      } else {
        Say("refused" + Joined(outcome.refused));
      }
    } else {
      Say("lend" + Joined(batch));
      app::LendingOutcome outcome = app::CommitLending(d.out, d.history, d.keys, d.customers, list);
      if (!outcome.messages.empty()) Say("message " + outcome.messages.front());
      if (outcome.Stored()) {
        for (const std::string& k : batch) held.insert(k);
        Say("lent " + std::to_string(outcome.receipt) + Joined(batch));
        std::string shared = SharedReceipt(d.out);
        if (!shared.empty()) Say("clash " + shared);
      } else {
        Say("refused" + Joined(outcome.refused));
      }
    }
    // Let the other desks in between two batches also on one or two cores.
    sched_yield();
  }
  Say("done");
  return 0;
}

int Register(int count) {
  Desk d = Open();
  WaitForStart();
  registers::Post post;
  for (int i = 1; i <= count; ++i) {
    app::CustomerTexts texts{"Kund " + std::to_string(i), "Gatan 1", "Lund", "", ""};
    int32_t number = 0;
    if (app::StoreNewCustomer(d.customers, texts, post, number) != app::CustomerStored::kStored) {
      Say("refused");
      return 1;
    }
    Say("registered " + post.Field(registers::customer_register::kNumber));
    sched_yield();
  }
  return 0;
}

int Loans() {
  Desk d = Open();
  registers::SelectKey(d.out, 1);
  registers::Post post;
  int32_t number = 0;
  for (;;) {
    registers::ReadNextPost(d.out, number, post);
    if (number == 0) break;
    Say("loan " + post.Field(outs::kKeyNumber) + " " + post.Field(outs::kCustomerNumber) + " " +
        post.Field(outs::kReceiptNumber));
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "seed") return Seed(std::stoi(args[1]), std::stoi(args[2]));
  if (args.size() >= 3 && args[0] == "lend") {
    return Lend(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (args.size() >= 3 && args[0] == "return") {
    return Return(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (args.size() == 2 && args[0] == "scan") return Scan(args[1]);
  if (args.size() >= 5 && args.size() <= 7 && args[0] == "churn") {
    return Churn(args[1], std::stol(args[2]), static_cast<unsigned>(std::stoul(args[3])),
                 std::stoi(args[4]), args.size() >= 6 ? std::stoi(args[5]) : 2,
                 args.size() == 7 ? std::stol(args[6]) : 0);
  }
  if (args.size() == 2 && args[0] == "register") return Register(std::stoi(args[1]));
  if (args.size() == 1 && args[0] == "loans") return Loans();
  std::cerr << "desk_driver: unknown command\n";
  return 2;
}

}  // namespace
}  // namespace keyrental::desk_driver

int main(int argc, char** argv) {
  using namespace keyrental;
  desk_driver::FailingConsole console;
  platform::SetConsole(&console);
  desk_driver::KillingFiles files(platform::Files());
  desk_driver::killing_files = &files;
  platform::SetFiles(&files);
  int code = 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool network = args.empty() || args.front() != "--single";
  if (!network) args.erase(args.begin());
  try {
    screen::InitScreen();
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), network);
    registers::ClaimThisDesk(network);
    code = desk_driver::Run(args);
    if (!registers::CloseAllRegisters().ok() && code == 0) code = 1;
  } catch (const platform::ProgramExit& e) {
    std::cerr << "desk_driver: the register layer stopped\n";
    code = 1;
  } catch (const std::exception& e) {
    std::cerr << "desk_driver: " << e.what() << "\n";
    code = 1;
  }
  if (!recordmgr::RunExitHandling().ok() && code == 0) code = 1;
  platform::SetFiles(nullptr);
  platform::SetConsole(nullptr);
  return code;
}
