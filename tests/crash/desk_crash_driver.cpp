// desk_crash_driver: one desk of the desk kill test (desk_crash_test), run
// as its own process. It starts as the desk does (ZEKINIT, the claims of
// the register folder and of the station), single-user with --single and
// in network mode otherwise, and works through the desk's own lending and
// return code (app/loans) without the screens. A message box is a fault in
// "run": the box goes to standard error and the driver ends with exit code 1.
//
// The data root comes from KEYRENTAL_ROOT and the station from
// KEYRENTAL_STATION_NAME, as for keyrental --network.
//
//   desk_crash_driver [--single] seed KEYS CUSTOMERS
//     Adds the keys K1..KEYS and the customers 0001..CUSTOMERS.
//   desk_crash_driver [--single] run FD SEED DATE DESK DESKS PACE [WRITE]
//     Lendings and returns back to back, dated DATE, until killed. Each is a
//     task of its own, as a menu choice is: its registers opened as the
//     lending (or the return) opens them, the loans read to choose from (as
//     the pickers show them), CommitLending or CommitReturn (the desk's F10),
//     the registers closed. A lending takes 1 to 3 free keys to a random
//     customer; a return takes back 1 to 3 loans of one customer, and only
//     of a customer whose number modulo DESKS is DESK (so that two desks
//     never return the same loan: a return's loans are known when it
//     starts). Reported on file descriptor FD before each starts and after
//     it returned (below). PACE "steady" goes on at once;
//     "pauses" waits up to 3 ms between two transactions now and then, so
//     that a kill lands between them as well. With WRITE the driver kills
//     itself (SIGKILL) just before its WRITEth file write: at an exact
//     point of a transaction's writes; in a process group other than its
//     parent's, the whole group with it.
//   desk_crash_driver [--single] open
//     Opens the five registers as the desk's tasks open them. Prints
//     "refused NAME BOX" (the register refused and its box, which ends the
//     program) or "opened NEXT", NEXT the receipt number the next lending
//     would get (NextReceiptNumber under the hold of the out-register and
//     the history), then every post: "key NUMBER MARK", "customer NUMBER",
//     "loan KEY CUSTOMER RECEIPT DATE", "return KEY CUSTOMER DATE" and
//     "history RECEIPT KEY CUSTOMER OUTDATE INDATE OUTSTATION INSTATION"
//     (empty fields as "-").
//
// The lines "run" reports, one a line:
//   "L CUSTOMER DATE KEY..."          a lending of these keys is about to start
//   "R CUSTOMER DATE KEY:RECEIPT..."  a return of these loans is about to start
//   "M TEXT"                          a message the stored one had for the clerk
//   "OK [RECEIPT]"                    the one announced last is stored (a
//                                     lending: its receipt number)
//   "REFUSED"                         it was refused: nothing stored
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/desk_common.h"
#include "app/lending.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "registers/station_claim.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::desk_crash {
namespace {

using app::ReceiptKeyList;
using registers::RegisterHandle;
namespace keys_fields = registers::key_register;
namespace customer_fields = registers::customer_register;
namespace outs = registers::out_register;
namespace ins = registers::in_register;
namespace hist = registers::history_register;

// The text of the last box shown (row 12, where the register layer's boxes
// stand), UTF-8 and without the blanks around it.
std::string last_box;
bool box_is_fault = true;

class BoxConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override {
    std::string line;
    for (int column = 1; column <= 80; ++column) line += static_cast<char>(page().at(column, 12).character);
    size_t first = line.find_first_not_of(' ');
    size_t last = line.find_last_not_of(' ');
    last_box = first == std::string::npos ? std::string() : text::Cp437ToUtf8(line.substr(first, last - first + 1));
    if (box_is_fault) {
      std::cerr << "message box: " << last_box << "\n";
      std::_Exit(1);
    }
    return 13;  // Enter: the box is taken note of and the program goes on (or stops)
  }
};

// The real file system, with a SIGKILL before a chosen write. A driver in
// a process group of its own making (not its parent's: the test starts the
// desks of one run so) kills the whole group, every desk at once.
class KillingFiles : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void KillAtWrite(long nth) { writes_left_ = nth; }
  int Write(platform::DosHandle h, const void* b, size_t c, size_t* d) override {
    if (writes_left_ > 0 && --writes_left_ == 0) {
      if (::getpgrp() != ::getpgid(::getppid())) ::kill(0, SIGKILL);
      ::raise(SIGKILL);
    }
    return FileSystemWrapper::Write(h, b, c, d);
  }

 private:
  long writes_left_ = 0;
};

KillingFiles* killing_files = nullptr;
int report_fd = -1;

void Report(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(report_fd, text.data() + done, text.size() - done);
    if (put <= 0) std::_Exit(4);  // the test went away
    done += static_cast<size_t>(put);
  }
}

std::string CustomerNumber(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

std::string Field(const std::string& text) { return text.empty() ? "-" : text; }

ReceiptKeyList ListOf(const std::string& customer, const std::vector<std::string>& keys,
                      const std::string& date) {
  ReceiptKeyList list;
  for (const std::string& k : keys) {
    bool added = false;
    app::AddToReceiptKeyList(list, customer, k, date, added);
  }
  return list;
}

int Seed(int key_count, int customer_count) {
  RegisterHandle keys = app::OpenDeskRegister(app::kKeyRegisterPath, 1);
  RegisterHandle customers = app::OpenDeskRegister(app::kCustomerRegisterPath, 1);
  for (int i = 1; i <= key_count; ++i) {
    registers::Post post;
    post.Field(keys_fields::kNumber) = "K" + std::to_string(i);
    post.Field(keys_fields::kDescription) = "Nyckel " + std::to_string(i);
    int32_t number = 0;
    if (!registers::AddPost(keys, number, post).ok()) return 1;
  }
  for (int i = 1; i <= customer_count; ++i) {
    registers::Post post;
    post.Field(customer_fields::kNumber) = CustomerNumber(i);
    post.Field(customer_fields::kName) = "Kund " + std::to_string(i);
    int32_t number = 0;
    if (!registers::AddPost(customers, number, post).ok()) return 1;
  }
  app::CloseDeskRegister(keys);
  app::CloseDeskRegister(customers);
  return 0;
}

// Every post of the register in key 1 order; the current key is left on 1.
std::vector<registers::Post> AllPosts(RegisterHandle handle) {
  std::vector<registers::Post> posts;
  registers::SelectKey(handle, 1);
  for (;;) {
    int32_t number = 0;
    registers::Post post;
    registers::ReadNextPost(handle, number, post);
    if (number == 0) break;
    posts.push_back(post);
  }
  return posts;
}

// The loans the out-register holds: key -> customer, receipt. The current
// key is selected again afterwards.
std::map<std::string, std::pair<std::string, std::string>> Loans(RegisterHandle out) {
  int16_t remembered = registers::CurrentKey(out);
  std::map<std::string, std::pair<std::string, std::string>> loans;
  for (const registers::Post& post : AllPosts(out)) {
    loans[post.Field(outs::kKeyNumber)] = {post.Field(outs::kCustomerNumber), post.Field(outs::kReceiptNumber)};
  }
  registers::SelectKey(out, remembered > 0 ? remembered : 1);
  return loans;
}

struct RunArgs {
  unsigned seed = 0;
  std::string date;
  int desk = 0, desks = 1;
  bool pauses = false;
  long kill_at_write = 0;
};

// One lending as the menu's "Utlämning" makes it: its registers opened as
// LendKeys opens them, the choice made from the loans read there. False
// when every key is out.
bool LendOnce(std::mt19937& random, const RunArgs& args, int key_count, int customer_count) {
  RegisterHandle keys = app::OpenDeskRegister(app::kKeyRegisterPath, 2);
  RegisterHandle out = app::OpenDeskRegister(app::kOutRegisterPath, 3);
  RegisterHandle history = app::OpenDeskRegister(app::kHistoryRegisterPath, 1);
  RegisterHandle customers = app::OpenDeskRegister(app::kCustomerRegisterPath, 1);
  auto loans = Loans(out);
  std::vector<std::string> free;
  for (int k = 1; k <= key_count; ++k) {
    std::string key = "K" + std::to_string(k);
    if (loans.count(key) == 0) free.push_back(key);
  }
  bool any = !free.empty();
  if (any) {
    std::shuffle(free.begin(), free.end(), random);
    size_t count = std::min<size_t>(free.size(), 1 + random() % 3);
    std::vector<std::string> chosen(free.begin(), free.begin() + static_cast<long>(count));
    std::string customer = CustomerNumber(1 + static_cast<int>(random() % static_cast<unsigned>(customer_count)));
    std::string keys_text;
    for (const std::string& k : chosen) keys_text += " " + k;
    Report("L " + customer + " " + args.date + keys_text);
    app::LendingOutcome outcome =
        app::CommitLending(out, history, keys, customers, ListOf(customer, chosen, args.date));
    for (const std::string& message : outcome.messages) Report("M " + text::Cp437ToUtf8(message));
    Report(outcome.Stored() ? "OK " + std::to_string(outcome.receipt) : std::string("REFUSED"));
  }
  app::CloseDeskRegister(keys);
  app::CloseDeskRegister(out);
  app::CloseDeskRegister(history);
  app::CloseDeskRegister(customers);
  return any;
}

// One return as the menu's "Inlämning" makes it (ReturnKeys' registers),
// of loans of one of this desk's customers. False when it has none.
bool ReturnOnce(std::mt19937& random, const RunArgs& args) {
  RegisterHandle keys = app::OpenDeskRegister(app::kKeyRegisterPath, 1);
  RegisterHandle out = app::OpenDeskRegister(app::kOutRegisterPath, 1);
  RegisterHandle in = app::OpenDeskRegister(app::kInRegisterPath, 1);
  RegisterHandle history = app::OpenDeskRegister(app::kHistoryRegisterPath, 1);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> by_customer;
  for (const auto& [key, loan] : Loans(out)) {
    int number = std::atoi(loan.first.c_str());
    if (number % args.desks == args.desk) by_customer[loan.first].emplace_back(key, loan.second);
  }
  bool any = !by_customer.empty();
  if (any) {
    auto it = by_customer.begin();
    std::advance(it, static_cast<long>(random() % by_customer.size()));
    auto held = it->second;
    std::shuffle(held.begin(), held.end(), random);
    held.resize(std::min<size_t>(held.size(), 1 + random() % 3));
    std::vector<std::string> chosen;
    std::string keys_text;
    for (const auto& [key, receipt] : held) {
      chosen.push_back(key);
      keys_text += " " + key + ":" + receipt;
    }
    Report("R " + it->first + " " + args.date + keys_text);
    app::ReturnOutcome outcome = app::CommitReturn(in, out, history, keys, ListOf(it->first, chosen, args.date));
    for (const std::string& message : outcome.messages) Report("M " + text::Cp437ToUtf8(message));
    Report(outcome.Stored() ? std::string("OK") : std::string("REFUSED"));
  }
  app::CloseDeskRegister(keys);
  app::CloseDeskRegister(out);
  app::CloseDeskRegister(in);
  app::CloseDeskRegister(history);
  return any;
}

int Run(const RunArgs& args) {
  std::mt19937 random(args.seed);
  int key_count = 0, customer_count = 0;
  {
    RegisterHandle keys = app::OpenDeskRegister(app::kKeyRegisterPath, 1);
    RegisterHandle customers = app::OpenDeskRegister(app::kCustomerRegisterPath, 1);
    key_count = registers::CountPosts(keys);
    customer_count = registers::CountPosts(customers);
    app::CloseDeskRegister(keys);
    app::CloseDeskRegister(customers);
  }
  if (key_count == 0 || customer_count == 0) return 2;
  if (args.kill_at_write > 0) killing_files->KillAtWrite(args.kill_at_write);
  for (;;) {
    // A lending when no loan is there to take back, a return when every key is out.
    if (random() % 2 == 0) {
      if (!ReturnOnce(random, args)) LendOnce(random, args, key_count, customer_count);
    } else if (!LendOnce(random, args, key_count, customer_count)) {
      ReturnOnce(random, args);
    }
    if (args.pauses && random() % 3 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
  }
}

int Open() {
  box_is_fault = false;
  struct Named {
    const char* name;
    std::string_view path;
    RegisterHandle handle = 0;
  };
  Named registers_in_order[] = {{"NYCKREG", app::kKeyRegisterPath}, {"UTREG", app::kOutRegisterPath},
                                {"HISTREG", app::kHistoryRegisterPath}, {"KUNDREG", app::kCustomerRegisterPath},
                                {"INREG", app::kInRegisterPath}};
  const char* current = "";
  int32_t next = 0;
  try {
    // Opened, and held once as the first change of a task would hold it: in
    // network mode an update flag left 1 shows at the lock, not the open.
    for (Named& r : registers_in_order) {
      current = r.name;
      r.handle = app::OpenDeskRegister(r.path, 1);
      if (r.handle == 0) {
        std::cout << "refused " << r.name << " " << last_box << "\n";
        return 0;
      }
      registers::HoldRegister(r.handle);
      registers::ReleaseRegister(r.handle);
    }
    current = "UTREG";
    registers::HoldRegister(registers_in_order[1].handle);
    current = "HISTREG";
    registers::HoldRegister(registers_in_order[2].handle);
    next = app::NextReceiptNumber(registers_in_order[1].handle, registers_in_order[2].handle);
    registers::ReleaseRegister(registers_in_order[2].handle);
    registers::ReleaseRegister(registers_in_order[1].handle);
  } catch (const platform::ProgramExit&) {
    std::cout << "refused " << current << " " << last_box << "\n";
    return 0;
  }
  RegisterHandle keys = registers_in_order[0].handle, out = registers_in_order[1].handle;
  RegisterHandle history = registers_in_order[2].handle, customers = registers_in_order[3].handle;
  RegisterHandle in = registers_in_order[4].handle;
  std::cout << "opened " << next << "\n";
  for (const registers::Post& p : AllPosts(keys)) {
    std::cout << "key " << p.Field(keys_fields::kNumber) << " " << Field(p.Field(keys_fields::kLent)) << "\n";
  }
  for (const registers::Post& p : AllPosts(customers)) {
    std::cout << "customer " << p.Field(customer_fields::kNumber) << "\n";
  }
  for (const registers::Post& p : AllPosts(out)) {
    std::cout << "loan " << p.Field(outs::kKeyNumber) << " " << p.Field(outs::kCustomerNumber) << " "
              << p.Field(outs::kReceiptNumber) << " " << Field(p.Field(outs::kDate)) << "\n";
  }
  for (const registers::Post& p : AllPosts(in)) {
    std::cout << "return " << p.Field(ins::kKeyNumber) << " " << p.Field(ins::kCustomerNumber) << " "
              << Field(p.Field(ins::kDate)) << "\n";
  }
  for (const registers::Post& p : AllPosts(history)) {
    std::cout << "history " << Field(p.Field(hist::kReceiptNumber)) << " " << p.Field(hist::kKeyNumber) << " "
              << p.Field(hist::kCustomerNumber) << " " << Field(p.Field(hist::kOutDate)) << " "
              << Field(p.Field(hist::kInDate)) << " " << Field(p.Field(hist::kOutStation)) << " "
              << Field(p.Field(hist::kInStation)) << "\n";
  }
  return 0;
}

int Dispatch(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "seed") return Seed(std::stoi(args[1]), std::stoi(args[2]));
  if ((args.size() == 7 || args.size() == 8) && args[0] == "run") {
    report_fd = std::stoi(args[1]);
    RunArgs run;
    run.seed = static_cast<unsigned>(std::stoul(args[2]));
    run.date = args[3];
    run.desk = std::stoi(args[4]);
    run.desks = std::max(1, std::stoi(args[5]));
    run.pauses = args[6] == "pauses";
    run.kill_at_write = args.size() == 8 ? std::stol(args[7]) : 0;
    return Run(run);
  }
  if (args.size() == 1 && args[0] == "open") return Open();
  std::cerr << "desk_crash_driver: unknown command\n";
  return 2;
}

}  // namespace
}  // namespace keyrental::desk_crash

int main(int argc, char** argv) {
  using namespace keyrental;
  desk_crash::BoxConsole console;
  platform::SetConsole(&console);
  desk_crash::KillingFiles files(platform::Files());
  desk_crash::killing_files = &files;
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
    code = desk_crash::Dispatch(args);
    if (!registers::CloseAllRegisters().ok() && code == 0) code = 1;
  } catch (const platform::ProgramExit& e) {
    std::cerr << "desk_crash_driver: the register layer stopped: " << text::Cp437ToUtf8(e.message) << "\n";
    code = 1;
  } catch (const std::exception& e) {
    std::cerr << "desk_crash_driver: " << e.what() << "\n";
    code = 1;
  }
  if (!recordmgr::RunExitHandling().ok() && code == 0) code = 1;
  platform::SetFiles(nullptr);
  platform::SetConsole(nullptr);
  return code;
}
