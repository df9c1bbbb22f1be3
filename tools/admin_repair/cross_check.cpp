#include "cross_check.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "repair_files.h"
#include "repair_layer.h"
#include "repair_lock.h"
#include "repair_numbers.h"
#include "repair_options.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::admin::repair {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace customers = registers::customer_register;

const char* const kKeyRegister = "NYCKREG";
const char* const kCustomerRegister = "KUNDREG";
const char* const kOutRegister = "UTREG";

// Builds the full DOS name with its drive, as the file checks need it. WithHeldRegisters does not
// use it, because OpenRegister takes the drive as a separate argument.
std::string DosNameOf(const char* name) {
  return std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(name);
}

// Register fields are in code page 437 and the reports are UTF-8, so field texts pass through here
// before they are printed. The quotes make an empty field or trailing blanks visible.
std::string Shown(const std::string& cp437) { return "\"" + text::Cp437ToUtf8(cp437) + "\""; }

// A live post and its record number.
struct LivePost {
  int32_t number = 0;
  registers::Post post;
};

struct LiveRegister {
  registers::RegisterDescription description;
  std::vector<LivePost> posts;  // record order
};

// The live posts of a register's data file (first four bytes 0), in record
// order; "" or why they cannot be read.
std::string ReadLive(const char* name, LiveRegister* live) {
  RegisterFiles f;
  std::string why = OpenRegisterFiles(DosNameOf(name), &f);
  if (why.empty() && !f.description) why = text::Cp437ToUtf8(f.description_problem);
  if (why.empty() && f.header.record_length < codec::kDataHeaderSize) why = "record length below 21";
  if (!why.empty()) return std::string(name) + ": " + why;
  live->description = *f.description;
  int32_t last = std::min(std::max(0, f.header.alloc_count), f.RecordsInFile());
  bool read = f.ScanRecords(last, [&](int32_t record, std::string_view bytes) {
    if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0) return;
    LivePost post;
    post.number = record;
    registers::UnpackPost(*f.description, reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size(), post.post);
    live->posts.push_back(std::move(post));
  });
  return read ? "" : std::string(name) + ": the data file cannot be read";
}

std::string LoanText(const registers::Post& loan) {
  return "customer " + Shown(loan.Field(outs::kCustomerNumber)) + ", receipt " +
         Shown(loan.Field(outs::kReceiptNumber));
}

// Only the exact text "*" counts as marked; any other content of the field is treated as no mark.
bool Marked(const registers::Post& key_post) { return key_post.Field(keys::kLent) == "*"; }

// "3", "3 and 7", "3, 7 and 9".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

// The three registers, and their posts and loans by number text
// (repair_numbers.h): the registers are linked by these, as the desk finds
// a key or customer through key 1.
struct Across {
  LiveRegister keys, customers, loans;
  std::map<std::string, std::vector<const LivePost*>> keys_of;       // key number -> key posts
  std::map<std::string, std::vector<const LivePost*>> customers_of;  // customer number -> customer posts
  std::map<std::string, std::vector<const registers::Post*>> loans_of_key;
  std::map<std::string, std::vector<const registers::Post*>> loans_of_customer;

  std::string KeyText(const std::string& number) const { return NumberText(keys.description, number); }
  std::string CustomerText(const std::string& number) const {
    return NumberText(customers.description, number);
  }
  // Whether the key number `text` is held by two or more key posts.
  bool KeyHeldTwice(const std::string& text) const {
    auto it = keys_of.find(text);
    return it != keys_of.end() && it->second.size() > 1;
  }

  void Index() {
    for (const LivePost& k : keys.posts) keys_of[KeyText(k.post.Field(keys::kNumber))].push_back(&k);
    for (const LivePost& c : customers.posts) {
      customers_of[CustomerText(c.post.Field(customers::kNumber))].push_back(&c);
    }
    for (const LivePost& loan : loans.posts) {
      loans_of_key[KeyText(loan.post.Field(outs::kKeyNumber))].push_back(&loan.post);
      loans_of_customer[CustomerText(loan.post.Field(outs::kCustomerNumber))].push_back(&loan.post);
    }
  }
};

// The post numbers of posts holding one number: "3, 7"; a post whose
// field differs from the first's (by blanks, or case in an upper-cased key)
// shows its own (`7 as "K5 "`), and `state` adds what tells the posts apart.
std::string HoldersText(const std::vector<const LivePost*>& posts, int field,
                        const std::function<std::string(const registers::Post&)>& state) {
  std::vector<std::string> items;
  const std::string& shown = posts.front()->post.Field(field);
  for (const LivePost* p : posts) {
    std::string item = std::to_string(p->number);
    if (p->post.Field(field) != shown) item += " as " + Shown(p->post.Field(field));
    item += state(p->post);
    items.push_back(item);
  }
  std::string text = "the number is held by " + std::to_string(posts.size()) + " posts (";
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ", ") + items[i];
  return text + ")";
}

// A key number or customer number held by two or more posts: the desk
// finds only one of them by the number, and a loan of the number cannot be
// told to one of them.
void CheckNumbers(const Across& a, std::vector<Finding>* findings) {
  for (const auto& [text, posts] : a.keys_of) {
    if (posts.size() < 2) continue;
    std::string what = HoldersText(posts, keys::kNumber, [](const registers::Post& p) {
      return Marked(p) ? " marked \"*\"" : " not marked";
    });
    auto loans = a.loans_of_key.find(text);
    if (loans == a.loans_of_key.end()) {
      what += "; no loan";
    } else {
      what += "; " + std::to_string(loans->second.size()) + (loans->second.size() == 1 ? " loan:" : " loans:");
      for (const registers::Post* loan : loans->second) what += " (" + LoanText(*loan) + ")";
    }
    findings->push_back({std::string(kKeyRegister) + ", key " + Shown(posts.front()->post.Field(keys::kNumber)),
                         what, "duplicate-number"});
  }
  for (const auto& [text, posts] : a.customers_of) {
    if (posts.size() < 2) continue;
    std::string what = HoldersText(posts, customers::kNumber, [](const registers::Post& p) {
      return " " + Shown(p.Field(customers::kName));
    });
    auto loans = a.loans_of_customer.find(text);
    size_t count = loans == a.loans_of_customer.end() ? 0 : loans->second.size();
    what += count == 0 ? "; no loan names it"
                       : "; " + std::to_string(count) + (count == 1 ? " loan names it" : " loans name it");
    findings->push_back(
        {std::string(kCustomerRegister) + ", customer " + Shown(posts.front()->post.Field(customers::kNumber)),
         what, "duplicate-number"});
  }
}

// The findings of the loans alone against the keys and customers: those
// reconcile cannot mend.
void CheckLoans(const Across& a, std::vector<Finding>* findings) {
  for (const LivePost& live : a.loans.posts) {
    const registers::Post& loan = live.post;
    const std::string& key = loan.Field(outs::kKeyNumber);
    const std::string& customer = loan.Field(outs::kCustomerNumber);
    if (a.keys_of.count(a.KeyText(key)) == 0) {
      findings->push_back({std::string(kOutRegister) + ", key " + Shown(key),
                           "a loan (" + LoanText(loan) + ") names a key the key register lacks",
                           "loan-of-missing-key"});
    }
    if (a.customers_of.count(a.CustomerText(customer)) == 0) {
      findings->push_back({std::string(kOutRegister) + ", key " + Shown(key),
                           "a loan (" + LoanText(loan) + ") names a customer the customer register lacks",
                           "loan-of-missing-customer"});
    }
  }
  // Per receipt: the customer numbers of its loans, each as its first loan gives it.
  std::map<std::string, std::map<std::string, std::string>> customers_of_receipt;
  for (const LivePost& live : a.loans.posts) {
    const std::string& customer = live.post.Field(outs::kCustomerNumber);
    customers_of_receipt[live.post.Field(outs::kReceiptNumber)].emplace(a.CustomerText(customer), customer);
  }
  for (const auto& [receipt, of_receipt] : customers_of_receipt) {
    if (of_receipt.size() < 2) continue;
    std::string what = "one receipt number for loans of " + std::to_string(of_receipt.size()) + " customers:";
    for (const auto& [text, customer] : of_receipt) what += " " + Shown(customer);
    findings->push_back({std::string(kOutRegister) + ", receipt " + Shown(receipt), what, "receipt-shared"});
  }
  for (const auto& [text, of_key] : a.loans_of_key) {
    // Loans of a number several keys hold are named by its duplicate-number.
    if (of_key.size() < 2 || a.KeyHeldTwice(text)) continue;
    std::string what = std::to_string(of_key.size()) + " loans:";
    for (const registers::Post* loan : of_key) what += " (" + LoanText(*loan) + ")";
    findings->push_back({std::string(kOutRegister) + ", key " + Shown(of_key.front()->Field(outs::kKeyNumber)),
                         what, "key-lent-twice"});
  }
}

// The mark a key post should carry: "*" exactly when the key has a loan.
// A number held by several posts has no such rule (which of them is lent is
// not known); its duplicate-number says so.
void CheckMarks(const Across& a, std::vector<Finding>* findings) {
  for (const LivePost& live : a.keys.posts) {
    const registers::Post& k = live.post;
    const std::string& number = k.Field(keys::kNumber);
    const std::string text = a.KeyText(number);
    if (a.KeyHeldTwice(text)) continue;
    auto loans = a.loans_of_key.find(text);
    bool lent = loans != a.loans_of_key.end();
    if (lent && !Marked(k)) {
      findings->push_back({std::string(kKeyRegister) + ", key " + Shown(number),
                           "lent (" + LoanText(*loans->second.front()) + ") but not marked \"*\"",
                           "mark-missing"});
    } else if (!lent && Marked(k)) {
      findings->push_back({std::string(kKeyRegister) + ", key " + Shown(number),
                           "marked \"*\" but has no loan", "mark-without-loan"});
    }
  }
}

// The key-rental registers that another program has open, by the open
// guard of each one's dialog file.
std::vector<std::string> OpenElsewhere() {
  std::vector<std::string> open;
  for (const char* name : {kKeyRegister, kCustomerRegister, kOutRegister}) {
    if (RegisterOpenedBy(DosNameOf(name)) != platform::LockKind::kNone) open.push_back(name);
  }
  return open;
}

// Runs `work` through the register layer (WithRegisterLayer) on two
// registers of the data root, opened and held in the desks' order (first,
// then second). Returns "" or why it stopped (the boxes' texts included).
std::string WithHeldRegisters(
    std::string_view first, std::string_view second,
    const std::function<std::string(registers::RegisterHandle, registers::RegisterHandle)>& work) {
  std::string stop;
  std::string layer = WithRegisterLayer([&] {
    registers::RegisterHandle first_handle = 0;
    registers::RegisterHandle second_handle = 0;
    bool opened = registers::OpenRegister(first_handle, registers::KeyRentalPath(first), 'C').ok();
    opened = registers::OpenRegister(second_handle, registers::KeyRentalPath(second), 'C').ok() &&
             opened;
    if (!opened) {
      stop = "the register layer did not open " + std::string(first) + " and " + std::string(second);
      return;
    }
    registers::HoldRegister(first_handle);
    registers::HoldRegister(second_handle);
    stop = work(first_handle, second_handle);
    registers::ReleaseRegister(second_handle);
    registers::ReleaseRegister(first_handle);
    // A failed close shows a box, which WithRegisterLayer reports.
    (void)registers::CloseRegister(second_handle);
    (void)registers::CloseRegister(first_handle);
  });
  if (layer.empty()) return stop;
  return stop.empty() ? layer : stop + "; " + layer;
}

// Marks changed between two commits: a large reconcile waits for the disk
// once a batch, not once a key.
constexpr size_t kReconcileBatch = 500;

// The marks set from the loans through the register layer, both registers
// held while they are read and changed. The changes go to the disk a batch
// at a time; between batches the key register is let go, so that a desk
// waiting for it gets its turn. One line on `out` per change, printed once
// its batch is committed: a stop lists no change a power cut could still
// take back. Returns "" or why it stopped.
std::string SetMarks(std::ostream& out, int* changed) {
  return WithHeldRegisters(kOutRegister, kKeyRegister, [&](registers::RegisterHandle out_handle,
                                                           registers::RegisterHandle key_handle) {
    std::string stop;
    const registers::RegisterDescription& key_description = registers::Description(key_handle);
    auto key_text = [&](const std::string& key_number) { return NumberText(key_description, key_number); };
    registers::SelectKey(out_handle, 1);
    std::set<std::string> lent;  // key number texts
    registers::Post post;
    int32_t number = 0;
    for (;;) {
      registers::ReadNextPost(out_handle, number, post);
      if (number == 0) break;
      lent.insert(key_text(post.Field(outs::kKeyNumber)));
    }
    registers::SelectKey(key_handle, 1);
    struct KeyPost {
      int32_t number;
      bool change;
    };
    // Per key number (in number order): its posts, the number as the first
    // gives it.
    std::map<std::string, std::pair<std::string, std::vector<KeyPost>>> posts_of;
    for (;;) {
      registers::ReadNextPost(key_handle, number, post);
      if (number == 0) break;
      const std::string& key_number = post.Field(keys::kNumber);
      auto& [shown, posts] = posts_of[key_text(key_number)];
      if (posts.empty()) shown = key_number;
      bool has_loan = lent.count(key_text(key_number)) != 0;
      posts.push_back({number, has_loan != Marked(post)});
    }
    // A number held by several posts keeps its marks: which of the keys a
    // loan of it is of is not known.
    std::set<std::string> held_twice;
    std::vector<int32_t> to_change;  // post numbers: a post is read again when it is changed
    for (const auto& [text, of_number] : posts_of) {
      const auto& [shown, posts] = of_number;
      if (posts.size() > 1) {
        held_twice.insert(text);
        std::vector<std::string> numbers;
        for (const KeyPost& p : posts) numbers.push_back(std::to_string(p.number));
        out << kKeyRegister << ": key " << Shown(shown) << ": marks left alone (the number is held by "
            << posts.size() << " posts, " << Listed(numbers) << ": which of them is lent is not known)\n";
        continue;
      }
      if (posts.front().change) to_change.push_back(posts.front().number);
    }
    if (to_change.empty()) return stop;
    std::vector<std::string> pending;  // the lines of the changes since the last commit
    // Makes the pending changes durable and reports them; false when the
    // commit failed (they are then not reported).
    auto commit = [&](bool hold_again) {
      registers::ReleaseRegister(key_handle);
      if (registers::Status status = registers::CommitBatch(key_handle); !status.ok()) {
        if (stop.empty()) {
          stop = "the changed marks could not be written to the disk (error " +
                 std::to_string(status.error) + ")";
        }
        return false;
      }
      for (const std::string& line : pending) out << line;
      *changed += static_cast<int>(pending.size());
      pending.clear();
      if (hold_again) registers::HoldRegister(key_handle);
      return true;
    };
    (void)registers::BeginBatch(key_handle);  // fails only for a handle not open
    registers::Post old_post;
    for (size_t i = 0; i < to_change.size(); ++i) {
      const int32_t post_number = to_change[i];
      registers::ReadPost(key_handle, post_number, old_post);
      // Between two batches a desk may have deleted the key, put another
      // in its place, or set the mark itself.
      if (old_post.header != 0) continue;
      const std::string text = key_text(old_post.Field(keys::kNumber));
      if (held_twice.count(text) != 0) continue;
      bool has_loan = lent.count(text) != 0;
      if (has_loan == Marked(old_post)) continue;
      registers::Post new_post = old_post;
      new_post.Field(keys::kLent) = has_loan ? "*" : "";
      if (registers::Status status =
              registers::UpdatePost(key_handle, post_number, new_post, old_post);
          !status.ok()) {
        stop = "the register layer did not change a key post (" + std::to_string(status.error) + ")";
        break;
      }
      pending.push_back(std::string(kKeyRegister) + ": key " + Shown(old_post.Field(keys::kNumber)) +
                        (has_loan ? ": marked \"*\" (it has a loan)\n"
                                  : ": mark cleared (it has no loan)\n"));
      if (pending.size() == kReconcileBatch && i + 1 < to_change.size() && !commit(true)) {
        return stop;
      }
    }
    // The changes since the last commit, also those made before a stop.
    if (!pending.empty()) (void)commit(false);
    return stop;
  });
}

}  // namespace

// Fills HISTREG from the loans in UTREG with both registers held, and returns "" or the reason it
// stopped. The count is set to 0 first, so the caller has a defined value even when the registers
// could not be opened.
std::string SeedHistoryRegister(int* seeded) {
  *seeded = 0;
  return WithHeldRegisters(kOutRegister, "HISTREG", [&](registers::RegisterHandle out_handle,
                                                       registers::RegisterHandle history_handle) {
    *seeded = registers::SeedHistoryFromLoans(out_handle, history_handle);
    return std::string();
  });
}

const char* const kReconcileHelp =
    "usage: keyrental-admin reconcile [--root DIR] [--page-budget BYTES]\n"
    "\n"
    "The out-register UTREG is the truth of what is lent. reconcile sets each key's\n"
    "mark in NYCKREG (field 3, \"*\" while lent) from the loans: \"*\" on every key\n"
    "with a loan, none on every other, and prints each key it changed. A key\n"
    "number held by two or more posts keeps its marks (which of the keys is lent\n"
    "is not known) and is listed as left alone. Loans it cannot mend (a key or\n"
    "customer that does not exist, a key lent twice, one receipt number for two\n"
    "customers) and numbers held twice are reported and left as they are; no\n"
    "loan, key or customer is ever deleted.\n"
    "The changes reach the disk 500 at a time, and a key is listed once its batch\n"
    "is there: a reconcile that stops lists only what it stored.\n"
    "Refused while a register is damaged (run check, then rebuild) or open in\n"
    "another program (close every keyrental first).\n"
    "--page-budget BYTES gives the record manager BYTES of page buffers (20000,\n"
    "the desk's 8 buffers, to 1073741824) instead of KEYRENTAL_PAGE_BUDGET;\n"
    "without either, 33554432 (32 MiB).\n"
    "Exit codes: 0 the marks agree with the loans and nothing is left to report,\n"
    "1 loans or numbers held twice left to mend by hand, a register missing,\n"
    "refused or a failure, 2 usage error.\n";

// Looks for a rule by its code, for example "mark-missing", whatever the place or wording of the
// finding.
bool CrossReport::Has(std::string_view code) const {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const Finding& f) { return f.code == code; });
}

// Tries to open the data file and the description of each register, the two files ReadLive depends
// on. The first that does not open gives false, whether it is absent or merely unreadable. Indexes
// are not asked for.
bool HasKeyRentalRegisters() {
  for (const char* name : {kKeyRegister, kCustomerRegister, kOutRegister}) {
    ReadOnlyFile data;
    if (data.Open(DosNameOf(name) + ".DAT") != platform::kDosOk) return false;
    ReadOnlyFile description;
    if (description.Open(DosNameOf(name) + ".SYS") != platform::kDosOk) return false;
  }
  return true;
}

CrossReport CheckAcrossRegisters() {
  CrossReport report;
  Across a;
  for (auto [name, live] : {std::pair{kKeyRegister, &a.keys}, std::pair{kCustomerRegister, &a.customers},
                            std::pair{kOutRegister, &a.loans}}) {
    report.unusable = ReadLive(name, live);
    if (!report.unusable.empty()) return report;
  }
  a.Index();
  CheckNumbers(a, &report.findings);
  CheckLoans(a, &report.findings);
  CheckMarks(a, &report.findings);
  return report;
}

namespace {

// The findings, one line each.
void PrintFindings(const CrossReport& report, std::ostream& out) {
  for (const Finding& f : report.findings) {
    out << "across registers: " << f.where << ": " << f.what << " [" << f.code << "]\n";
  }
}

// What of the findings needs a clerk: reconcile mends the marks, a clerk the
// numbers held twice and the loans.
std::vector<std::string> ForAClerk(const CrossReport& report) {
  auto any = [&](const std::function<bool(std::string_view)>& is) {
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) { return is(f.code); });
  };
  std::vector<std::string> for_a_clerk;
  if (any([](std::string_view code) { return code == "duplicate-number"; })) {
    for_a_clerk.push_back("the numbers held twice");
  }
  if (any([](std::string_view code) {
        return code != "duplicate-number" && code != "mark-missing" && code != "mark-without-loan";
      })) {
    for_a_clerk.push_back("the loans");
  }
  return for_a_clerk;
}

std::string Findings(size_t count) { return std::to_string(count) + " finding" + (count == 1 ? "" : "s"); }

}  // namespace

void PrintCrossReport(const CrossReport& report, std::ostream& out) {
  const char* what = "across registers";
  if (!report.unusable.empty()) {
    out << what << ": cannot be checked: " << report.unusable << "\n";
    return;
  }
  PrintFindings(report, out);
  if (report.findings.empty()) {
    out << what << ": clean\n";
    return;
  }
  std::vector<std::string> for_a_clerk = ForAClerk(report);
  out << what << ": " << Findings(report.findings.size());
  if (for_a_clerk.empty()) {
    out << "; run 'keyrental-admin reconcile' to set the marks from the loans\n";
  } else {
    out << "; 'keyrental-admin reconcile' sets the marks, " << Listed(for_a_clerk) << " need a clerk\n";
  }
}

int RunReconcile(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, false, false, true);
  if (o.help) {
    out << kReconcileHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kReconcileHelp);
  if (!o.operands.empty()) return UsageError(err, "reconcile takes no register names", kReconcileHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  UsePageBudget(o.page_budget);
  if (!HasKeyRentalRegisters()) {
    err << "keyrental-admin: reconcile: NYCKREG, KUNDREG and UTREG are not all under "
        << platform::DataRoot() << "\n";
    return kExitFailure;
  }
  for (const char* name : {kKeyRegister, kOutRegister}) {
    CheckReport damage = CheckRegister(DosNameOf(name));
    if (damage.ExitCode() != kExitOk) {
      PrintReport(damage, err);
      err << "keyrental-admin: reconcile: " << name
          << " is damaged; run 'keyrental-admin rebuild " << name << "' first\n";
      return kExitFailure;
    }
  }
  std::vector<std::string> open = OpenElsewhere();
  if (!open.empty()) {
    err << "keyrental-admin: reconcile: " << open.front()
        << " is open in another program; close every keyrental first\n";
    return kExitFailure;
  }
  int changed = 0;
  std::string stop = SetMarks(out, &changed);
  if (!stop.empty()) {
    err << "keyrental-admin: reconcile: " << stop << "\n";
    return kExitFailure;
  }
  out << "reconcile: " << changed << " mark" << (changed == 1 ? "" : "s") << " changed\n";
  CrossReport after = CheckAcrossRegisters();
  if (!after.unusable.empty()) {
    PrintCrossReport(after, out);
    out << "reconcile: the registers could not be checked after the marks were set\n";
    return kExitFailure;
  }
  if (after.ExitCode() != kExitOk) {
    // What reconcile leaves: it has set the marks and changes no loan or
    // number, so the last line says what is left and for whom.
    PrintFindings(after, out);
    std::vector<std::string> for_a_clerk = ForAClerk(after);
    out << "reconcile: " << Findings(after.findings.size()) << " left as found (no loan or number is changed)";
    if (!for_a_clerk.empty()) out << ": " << Listed(for_a_clerk) << " need a clerk";
    out << "\n";
    return kExitFailure;
  }
  out << "reconcile: the marks agree with the loans\n";
  return kExitOk;
}

}  // namespace keyrental::admin::repair
