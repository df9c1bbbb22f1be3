// Desk kill test: desks (desk_crash_driver processes) lend and return keys
// back to back through the desk's own CommitLending and CommitReturn, and
// are killed with SIGKILL at a random moment (or just before a random file
// write). One desk single-user, and two desks in network mode on one data
// root racing for the same keys. After each kill the test opens the
// registers as the desk does at its start; a register refused with 10010
// gets `keyrental-admin rebuild` and the open is tried again; then
// `keyrental-admin check --all` must find every register's files clean, and
// the registers must hold:
//   - every transaction a desk reported stored, wholly: a lending's loans in
//     UTREG under its receipt number, its history posts in HISTREG, the
//     keys marked in NYCKREG; a return's posts in INREG, its loans' history
//     posts given the return date and station, the loans gone, the marks
//     cleared (or taken by a later lending of the key);
//   - of a transaction in flight at the kill, either all of that or none
//     (Atomic below: with the journal off, a beginning of its write order);
//   - nothing else changed: no loan, history post or return nobody reported,
//     no key lent twice, marks as the loans are;
//   - receipt numbers never given twice, and the next one after the
//     recovery above every one reported.
// The data root carries over from round to round. Rounds: 20 a test by
// default, KEYRENTAL_LONG=1 200, KEYRENTAL_DESK_CRASH_ROUNDS any number;
// KEYRENTAL_DESK_CRASH_SEED replays a run's choices (its seed is printed;
// the kills that go by the clock land elsewhere each time). The figures
// of each run are printed at its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/temp_root.h"

namespace keyrental::desk_crash {
namespace {

// What a transaction killed in flight may leave. Through the redo journal
// (as shipped) all of it or none: nothing reaches a register file before
// the whole transaction is one synced journal entry, and the next open
// writes it in place again. With KEYRENTAL_JOURNAL=off the registers
// change in place in the order docs/desk-writes.md gives (loans, history,
// marks; returns, history, loans deleted, marks cleared), each step on the
// disk before the next, so a kill keeps a beginning of that order; the
// marks it leaves behind the loans are mended by `keyrental-admin
// reconcile`, which the test then runs. KEYRENTAL_DESK_CRASH_ATOMIC=1 or 0
// asks for either.
bool SettingOff(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  const std::string text = value;
  return text == "off" || text == "OFF" || text == "0" || text == "no";
}

bool Atomic() {
  if (const char* value = std::getenv("KEYRENTAL_DESK_CRASH_ATOMIC")) return std::string(value) == "1";
  return !SettingOff("KEYRENTAL_JOURNAL");
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Unblank(const std::string& field) { return field == "-" ? std::string() : field; }

// ---- the registers as the driver's "open" printed them -----------------------

struct Loan {
  std::string key, customer, date;
  int32_t receipt = 0;
};

struct HistoryPost {
  std::string customer, out_date, in_date, out_station, in_station;
  bool open() const { return in_date.empty(); }
  bool operator==(const HistoryPost&) const = default;
};

using ReturnPost = std::tuple<std::string, std::string, std::string>;  // key, customer, date
using HistoryId = std::pair<int32_t, std::string>;                     // receipt, key

struct Registers {
  int32_t next_receipt = 0;
  std::map<std::string, std::string> marks;  // key -> "*" or ""
  std::set<std::string> customers;
  std::map<std::string, Loan> loans;  // by key
  std::map<ReturnPost, int> returns;  // INREG posts and how many of each
  // A lending's key has one post; a loan whose return was cut after its
  // history gets a second one written whole when it is returned again.
  std::map<HistoryId, std::vector<HistoryPost>> history;
  std::vector<std::string> faults;  // what cannot be held in the maps above

  const Loan* LoanOf(const std::string& key) const {
    auto it = loans.find(key);
    return it == loans.end() ? nullptr : &it->second;
  }
  const HistoryPost* OpenPost(int32_t receipt, const std::string& key) const {
    auto it = history.find({receipt, key});
    if (it == history.end()) return nullptr;
    for (const HistoryPost& post : it->second) {
      if (post.open()) return &post;
    }
    return nullptr;
  }
  int32_t GreatestReceipt() const {
    int32_t greatest = 0;
    for (const auto& [id, posts] : history) greatest = std::max(greatest, id.first);
    for (const auto& [key, loan] : loans) greatest = std::max(greatest, loan.receipt);
    return greatest;
  }
};

Registers ParseRegisters(const std::string& text) {
  Registers r;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "opened" && w.size() == 2) {
      r.next_receipt = std::stoi(w[1]);
    } else if (w[0] == "key" && w.size() == 3) {
      if (!r.marks.emplace(w[1], Unblank(w[2])).second) r.faults.push_back("two key posts " + w[1]);
    } else if (w[0] == "customer" && w.size() == 2) {
      r.customers.insert(w[1]);
    } else if (w[0] == "loan" && w.size() == 5) {
      Loan loan{w[1], w[2], Unblank(w[4]), std::stoi(w[3])};
      if (!r.loans.emplace(w[1], loan).second) r.faults.push_back("key " + w[1] + " lent twice");
    } else if (w[0] == "return" && w.size() == 4) {
      ++r.returns[{w[1], w[2], Unblank(w[3])}];
    } else if (w[0] == "history" && w.size() == 8) {
      HistoryPost post{w[3], Unblank(w[4]), Unblank(w[5]), Unblank(w[6]), Unblank(w[7])};
      r.history[HistoryId{std::stoi(w[1]), w[2]}].push_back(post);
    } else {
      r.faults.push_back("unexpected line: " + line);
    }
  }
  return r;
}

// ---- what the desks reported --------------------------------------------------

struct Transaction {
  enum State { kInFlight, kStored, kRefused };
  char kind = 0;  // 'L' lending, 'R' return
  int desk = 0;
  std::string station;  // as the history records it
  std::string customer, date;
  std::vector<std::string> keys;
  std::vector<int32_t> loan_receipts;  // a return: the receipt of each key's loan
  State state = kInFlight;
  int32_t receipt = 0;  // a lending: reported, or found in the files when in flight
  std::vector<std::string> messages;

  std::string Describe() const {
    std::string text = std::string(kind == 'L' ? "lending" : "return") + " at desk " + std::to_string(desk) +
                       " to " + customer + " dated " + date + ":";
    for (size_t i = 0; i < keys.size(); ++i) {
      text += " " + keys[i];
      if (kind == 'R') text += "(receipt " + std::to_string(loan_receipts[i]) + ")";
    }
    if (kind == 'L' && receipt != 0) text += ", receipt " + std::to_string(receipt);
    return text + (state == kInFlight ? " [in flight]" : state == kStored ? " [stored]" : " [refused]");
  }
};

// The transactions of one desk's report; a line cut by the kill is dropped.
std::vector<Transaction> ParseReport(const std::string& report, int desk, const std::string& station) {
  std::vector<Transaction> list;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (lines.eof() && !report.empty() && report.back() != '\n') break;
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if ((w[0] == "L" || w[0] == "R") && w.size() >= 4) {
      Transaction t;
      t.kind = w[0][0];
      t.desk = desk;
      t.station = station;
      t.customer = w[1];
      t.date = w[2];
      for (size_t i = 3; i < w.size(); ++i) {
        if (t.kind == 'L') {
          t.keys.push_back(w[i]);
        } else {
          size_t colon = w[i].find(':');
          t.keys.push_back(w[i].substr(0, colon));
          t.loan_receipts.push_back(std::stoi(w[i].substr(colon + 1)));
        }
      }
      list.push_back(t);
    } else if (w[0] == "M" && !list.empty()) {
      list.back().messages.push_back(line.substr(2));
    } else if (w[0] == "OK" && !list.empty()) {
      list.back().state = Transaction::kStored;
      if (list.back().kind == 'L' && w.size() == 2) list.back().receipt = std::stoi(w[1]);
    } else if (w[0] == "REFUSED" && !list.empty()) {
      list.back().state = Transaction::kRefused;
    } else {
      ADD_FAILURE() << "desk " << desk << " reported: " << line;
    }
  }
  return list;
}

// ---- processes ---------------------------------------------------------------

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult Shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A running desk: its process, the read end of its report pipe, what it
// reported so far, its standard error file.
struct Desk {
  pid_t pid = -1;
  int report = -1;
  std::string reported;
  std::string error_file;
  int status = 0;
  bool ended = false;

  // Reads what is there without waiting.
  void Drain() {
    char buffer[65536];
    for (;;) {
      pollfd p{report, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      ssize_t got = ::read(report, buffer, sizeof buffer);
      if (got <= 0) return;
      reported.append(buffer, static_cast<size_t>(got));
    }
  }
  bool Running() {
    if (ended) return false;
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == pid) {
      ended = true;
      status = s;
    }
    return !ended;
  }
  void Kill() {
    if (!Running()) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ended = true;
  }
  // After the end: the rest of the report; the pipe closed.
  void Finish() {
    Kill();
    Drain();
    ::close(report);
    report = -1;
  }
  bool Killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  std::string Errors() const {
    std::ifstream in(error_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

int Rounds() {
  if (const char* rounds = std::getenv("KEYRENTAL_DESK_CRASH_ROUNDS")) return std::atoi(rounds);
  const char* long_run = std::getenv("KEYRENTAL_LONG");
  return long_run != nullptr && std::string(long_run) == "1" ? 200 : 20;
}

uint32_t MasterSeed(uint32_t fallback) {
  if (const char* seed = std::getenv("KEYRENTAL_DESK_CRASH_SEED")) {
    return static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
  }
  return fallback;
}

// The day after `date` (YYMMDD, years 1980 to 2079 by the desk's rule).
std::string NextDay(const std::string& date) {
  int year = std::stoi(date.substr(0, 2)), month = std::stoi(date.substr(2, 2)), day = std::stoi(date.substr(4, 2));
  int full = year < 80 ? 2000 + year : 1900 + year;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int in_month = kDays[month - 1] + (month == 2 && full % 4 == 0 && (full % 100 != 0 || full % 400 == 0) ? 1 : 0);
  if (++day > in_month) {
    day = 1;
    if (++month > 12) {
      month = 1;
      year = (year + 1) % 100;
    }
  }
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d", year, month, day);
  return text;
}

// The run's figures.
struct Figures {
  int rounds = 0, rebuilds = 0, reconciles = 0;
  long stored = 0, refused = 0;
  int in_flight = 0, in_flight_whole = 0, in_flight_none = 0, in_flight_partial = 0;
  int between = 0;          // kills of a desk that had no transaction in flight
  int stopped_by_flag = 0;  // a surviving desk stopped by a register another left at flag 1
  int dropped_by_rebuild = 0;  // cut transactions with posts a rebuild dropped as torn
};

class DeskCrashTest : public ::testing::Test {
 protected:
  static constexpr int kKeys = 16;
  static constexpr int kCustomers = 6;

  void SetUp() override {
    CommandResult init = Admin({"init"});
    ASSERT_EQ(init.status, 0) << init.output;
  }

  void Prepare(bool network) {
    network_ = network;
    CommandResult seeded = Shell(DriverCommand("DESKA") + " seed " + std::to_string(kKeys) + " " +
                                 std::to_string(kCustomers) + " 2>&1");
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    ASSERT_NO_FATAL_FAILURE(Recover(&before_));
    ASSERT_EQ(before_.marks.size(), static_cast<size_t>(kKeys));
    ASSERT_EQ(before_.customers.size(), static_cast<size_t>(kCustomers));
  }

  CommandResult Admin(const std::vector<std::string>& args) {
    std::string command = Quoted(KEYRENTAL_ADMIN);
    for (const std::string& a : args) command += " " + Quoted(a);
    return Shell(command + " --root " + Quoted(root_) + " 2>&1");
  }

  std::string DriverCommand(const std::string& station) const {
    return "KEYRENTAL_ROOT=" + Quoted(root_) + " KEYRENTAL_STATION_NAME=" + station + " " +
           Quoted(DESK_CRASH_DRIVER) + (network_ ? "" : " --single");
  }

  // Starts desk `desk` of `desks` running transactions dated `date`.
  // `group`: the process group to join, 0 for one of its own.
  bool StartDesk(Desk& d, int desk, int desks, uint32_t seed, const std::string& date, bool pauses,
                 long kill_at_write, pid_t group) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    d.error_file = root_ + "/desk" + std::to_string(desk) + ".err";
    std::vector<std::string> args = {DESK_CRASH_DRIVER};
    if (!network_) args.push_back("--single");
    for (const std::string& a : {std::string("run"), std::to_string(fds[1]), std::to_string(seed), date,
                                 std::to_string(desk), std::to_string(desks),
                                 std::string(pauses ? "pauses" : "steady")}) {
      args.push_back(a);
    }
    if (kill_at_write > 0) args.push_back(std::to_string(kill_at_write));
    std::string station = Station(desk);
    d.pid = ::fork();
    if (d.pid == 0) {
      ::setpgid(0, group);
      ::close(fds[0]);
      ::setenv("KEYRENTAL_ROOT", root_.c_str(), 1);
      ::setenv("KEYRENTAL_STATION_NAME", station.c_str(), 1);
      FILE* err = std::freopen(d.error_file.c_str(), "w", stderr);
      (void)err;
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (d.pid > 0) ::setpgid(d.pid, group);  // either side may come first
    ::close(fds[1]);
    d.report = fds[0];
    return d.pid > 0;
  }

  static std::string Station(int desk) { return desk == 0 ? "DESKA" : "DESKB"; }
  std::string HistoryStation(int desk) const { return network_ ? Station(desk) : std::string(); }

  // The desk's start-up open, with a rebuild of each register it refuses
  // with 10010; then check --all of the files. `after` receives what the
  // registers hold. `cross_findings` receives the cross-register findings
  // check reported (empty when it found none).
  void Recover(Registers* after, std::string* cross_findings = nullptr) {
    CommandResult opened;
    std::set<std::string> rebuilt;
    for (int attempt = 0;; ++attempt) {
      opened = Shell(DriverCommand("DESKA") + " open 2>&1");
      ASSERT_EQ(opened.status, 0) << opened.output;
      std::vector<std::string> w = Words(opened.output.substr(0, opened.output.find('\n')));
      ASSERT_FALSE(w.empty()) << opened.output;
      if (w[0] == "opened") break;
      ASSERT_EQ(w[0], "refused") << opened.output;
      ASSERT_NE(opened.output.find("ISAMFEL 10010"), std::string::npos)
          << "a register refused otherwise than with 10010: " << opened.output;
      ASSERT_TRUE(rebuilt.insert(w[1]).second) << w[1] << " refused again after its rebuild: " << opened.output;
      ASSERT_LT(attempt, 5);
      CommandResult rebuild = Admin({"rebuild", w[1]});
      ASSERT_EQ(rebuild.status, 0) << rebuild.output;
      rebuilds_ += rebuild.output;
      if (rebuild.output.find(" torn, dropped") != std::string::npos) dropped_.insert(w[1]);
      ++figures_.rebuilds;
    }
    CommandResult check = Admin({"check", "--all"});
    std::istringstream report(check.output);
    std::string findings;
    for (std::string line; std::getline(report, line);) {
      if (line.find(": clean") != std::string::npos || line.find(": note: ") != std::string::npos) continue;
      if (line.rfind("across registers: ", 0) == 0) {
        findings += line + "\n";
        continue;
      }
      FAIL() << "check finds a register's files damaged after the open:\n" << check.output;
    }
    if (cross_findings != nullptr) {
      *cross_findings = findings;
    } else {
      EXPECT_EQ(check.status, 0) << check.output;
    }
    *after = ParseRegisters(opened.output);
    for (const std::string& fault : after->faults) ADD_FAILURE() << fault;
  }

  void RunRounds(int desks, bool survivor, const char* name, uint32_t default_seed);
  void Verify(const Registers& before, const Registers& after, std::vector<Transaction>& round,
              const std::string& cross_findings);

  test_support::TempDataRoot temp_{"deskcrash"};
  const std::string root_ = temp_.path();
  bool network_ = false;
  Registers before_;
  Figures figures_;
  std::set<int32_t> issued_;  // every receipt number a desk reported
  std::string rebuilds_;       // what the round's rebuilds said
  std::set<std::string> dropped_;  // registers whose rebuild dropped records it took as torn
};

// One step of a transaction, and whether the registers show it done.
struct Step {
  std::string what;
  bool done = false;
  std::string key;
  bool mark = false;        // the step sets or clears a mark
  const char* adds = "";    // the register the step adds a post to
};

void DeskCrashTest::Verify(const Registers& before, const Registers& after, std::vector<Transaction>& round,
                           const std::string& cross_findings) {
  // The keys and customers stay as they were.
  std::set<std::string> keys_before, keys_after;
  for (const auto& [k, mark] : before.marks) keys_before.insert(k);
  for (const auto& [k, mark] : after.marks) keys_after.insert(k);
  EXPECT_EQ(keys_after, keys_before) << "the key register's posts changed";
  EXPECT_EQ(after.customers, before.customers) << "the customer register changed";

  // Receipt numbers: each stored lending's its own, above all before it.
  int32_t greatest_before = std::max(before.GreatestReceipt(), issued_.empty() ? 0 : *issued_.rbegin());
  std::set<int32_t> stored_receipts;
  for (const Transaction& t : round) {
    if (!t.messages.empty()) ADD_FAILURE() << t.Describe() << " had messages, the first: " << t.messages.front();
    if (t.kind == 'R' && t.state == Transaction::kRefused) {
      ADD_FAILURE() << "a return of loans only its desk returns was refused: " << t.Describe();
    }
    if (t.kind != 'L' || t.state != Transaction::kStored) continue;
    EXPECT_GT(t.receipt, greatest_before) << "receipt number below one given before: " << t.Describe();
    EXPECT_TRUE(issued_.insert(t.receipt).second) << "receipt number given twice: " << t.Describe();
    stored_receipts.insert(t.receipt);
  }
  if (!issued_.empty()) {
    EXPECT_GT(after.next_receipt, *issued_.rbegin()) << "the next receipt number after the recovery";
  }
  EXPECT_GT(after.next_receipt, after.GreatestReceipt()) << "the next receipt number is held by a post";

  // Receipts in the files that nobody reported: lendings in flight.
  std::set<int32_t> known;
  for (const auto& [id, posts] : before.history) known.insert(id.first);
  for (const auto& [k, loan] : before.loans) known.insert(loan.receipt);
  known.insert(stored_receipts.begin(), stored_receipts.end());
  std::map<int32_t, std::set<std::string>> unreported;  // receipt -> keys
  std::map<int32_t, std::set<std::string>> lent_to;     // receipt -> customers
  for (const auto& [k, loan] : after.loans) {
    if (known.count(loan.receipt) != 0) continue;
    unreported[loan.receipt].insert(k);
    lent_to[loan.receipt].insert(loan.customer);
  }
  for (const auto& [id, posts] : after.history) {
    if (known.count(id.first) != 0) continue;
    unreported[id.first].insert(id.second);
    for (const HistoryPost& post : posts) lent_to[id.first].insert(post.customer);
  }
  for (const auto& [receipt, keys] : unreported) {
    Transaction* owner = nullptr;
    for (Transaction& t : round) {
      if (t.kind != 'L' || t.state != Transaction::kInFlight || t.receipt != 0) continue;
      if (lent_to[receipt] != std::set<std::string>{t.customer}) continue;
      bool within = std::all_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return std::find(t.keys.begin(), t.keys.end(), k) != t.keys.end();
      });
      // Of two desks lending to one customer at once, the one whose keys
      // are all there, else the first that has them.
      if (within && (owner == nullptr || keys.size() == t.keys.size())) owner = &t;
      if (within && keys.size() == t.keys.size()) break;
    }
    if (owner == nullptr) {
      std::string list;
      for (const std::string& k : keys) list += " " + k;
      ADD_FAILURE() << "receipt " << receipt << " (keys" << list << ") is in the files, but no desk lent it";
      continue;
    }
    owner->receipt = receipt;
    EXPECT_GT(receipt, greatest_before) << owner->Describe();
  }

  // The in-register posts this round added, against the returns.
  std::map<ReturnPost, int> new_returns;
  for (const auto& [post, count] : after.returns) {
    auto it = before.returns.find(post);
    int was = it == before.returns.end() ? 0 : it->second;
    if (count < was) ADD_FAILURE() << "an in-register post was lost: " << std::get<0>(post);
    if (count > was) new_returns[post] = count - was;
  }
  for (const auto& [post, count] : before.returns) {
    if (after.returns.count(post) == 0) ADD_FAILURE() << "an in-register post was lost: " << std::get<0>(post);
  }
  for (const Transaction& t : round) {
    if (t.kind != 'R' || t.state != Transaction::kStored) continue;
    for (const std::string& k : t.keys) {
      int& left = new_returns[{k, t.customer, t.date}];
      if (left == 0) ADD_FAILURE() << "the in-register post of " << k << " is missing: " << t.Describe();
      else --left;
    }
  }

  // The history posts this round wrote or closed, for the transactions to
  // claim: each new post by its lending (or by a return that wrote it
  // whole), each closing by its return.
  struct Changed {
    HistoryPost post;
    bool is_new = false;
    bool by_lending = false, by_return = false;
  };
  std::map<HistoryId, std::vector<Changed>> changed;
  {
    std::set<HistoryId> ids;
    for (const auto& [id, posts] : before.history) ids.insert(id);
    for (const auto& [id, posts] : after.history) ids.insert(id);
    for (const HistoryId& id : ids) {
      auto now_it = after.history.find(id);
      std::vector<HistoryPost> left = now_it == after.history.end() ? std::vector<HistoryPost>() : now_it->second;
      auto was_it = before.history.find(id);
      for (const HistoryPost& was : was_it == before.history.end() ? std::vector<HistoryPost>() : was_it->second) {
        auto same = std::find(left.begin(), left.end(), was);
        if (same != left.end()) {
          left.erase(same);
          continue;
        }
        auto closing = std::find_if(left.begin(), left.end(), [&](const HistoryPost& p) {
          return was.open() && !p.open() && p.customer == was.customer && p.out_date == was.out_date &&
                 p.out_station == was.out_station;
        });
        if (closing == left.end()) {
          ADD_FAILURE() << "history post of receipt " << id.first << " key " << id.second << " lost or changed";
          continue;
        }
        changed[id].push_back({*closing, false});
        left.erase(closing);
      }
      for (const HistoryPost& post : left) changed[id].push_back({post, true});
    }
  }
  auto changes_of = [&](int32_t receipt, const std::string& key) -> std::vector<Changed>* {
    if (receipt == 0) return nullptr;
    auto it = changed.find({receipt, key});
    return it == changed.end() ? nullptr : &it->second;
  };

  // What each transaction left, step by step in the order it writes them.
  std::set<std::string> claimed_loans;   // keys whose loan changed, explained
  std::set<std::string> partial_keys;    // keys of a transaction left in part
  // The lendings first, so that a return knows which of its loans got
  // their history post this round.
  std::vector<std::vector<Step>> all_steps(round.size());
  std::set<HistoryId> written_by_lending;
  std::vector<size_t> order;
  for (char kind : {'L', 'R'}) {
    for (size_t i = 0; i < round.size(); ++i) {
      if (round[i].kind == kind) order.push_back(i);
    }
  }
  for (size_t index : order) {
    Transaction& t = round[index];
    std::vector<Step>& steps = all_steps[index];
    if (t.kind == 'L') {
      const int32_t r = t.receipt;
      std::vector<Changed*> posts;  // the key's new history post, or null
      for (const std::string& k : t.keys) {
        Changed* mine = nullptr;
        if (std::vector<Changed>* c = changes_of(r, k)) {
          for (Changed& change : *c) {
            if (change.is_new && !change.by_lending && change.post.customer == t.customer &&
                change.post.out_date == t.date && change.post.out_station == t.station) {
              mine = &change;
              break;
            }
          }
        }
        if (mine != nullptr) {
          mine->by_lending = true;
          written_by_lending.insert({r, k});
        }
        posts.push_back(mine);
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        const Loan* loan = after.LoanOf(t.keys[i]);
        bool lent = r != 0 && loan != nullptr && loan->receipt == r;
        if (lent) {
          EXPECT_EQ(loan->customer, t.customer) << t.keys[i] << ": " << t.Describe();
          EXPECT_EQ(loan->date, t.date) << t.keys[i] << ": " << t.Describe();
          claimed_loans.insert(t.keys[i]);
        }
        // Returned again later this round: its history says so.
        bool returned_since = posts[i] != nullptr && !posts[i]->post.open();
        steps.push_back({"loan of " + t.keys[i], lent || returned_since, t.keys[i], false, "UTREG"});
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        steps.push_back({"history post of " + t.keys[i], posts[i] != nullptr, t.keys[i], false, "HISTREG"});
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        const Loan* loan = after.LoanOf(t.keys[i]);
        bool lent = r != 0 && loan != nullptr && loan->receipt == r;
        bool returned_since = posts[i] != nullptr && !posts[i]->post.open();
        steps.push_back({"mark of " + t.keys[i], (lent && after.marks.at(t.keys[i]) == "*") || returned_since, t.keys[i],
                         true});
      }
    } else {
      for (size_t i = 0; i < t.keys.size(); ++i) {
        int& left = new_returns[{t.keys[i], t.customer, t.date}];
        bool recorded = t.state == Transaction::kStored;
        if (t.state == Transaction::kInFlight && left > 0) {
          --left;
          recorded = true;
        }
        steps.push_back({"in-register post of " + t.keys[i], recorded, t.keys[i], false, "INREG"});
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        Changed* closing = nullptr;
        if (std::vector<Changed>* c = changes_of(t.loan_receipts[i], t.keys[i])) {
          for (Changed& change : *c) {
            if (!change.post.open() && !change.by_return && change.post.customer == t.customer &&
                change.post.in_date == t.date && change.post.in_station == t.station) {
              closing = &change;
              break;
            }
          }
        }
        if (closing != nullptr) closing->by_return = true;
        // A loan without an open post gets one written whole: an add.
        HistoryId id{t.loan_receipts[i], t.keys[i]};
        bool whole = before.OpenPost(id.first, id.second) == nullptr && written_by_lending.count(id) == 0;
        steps.push_back({"history post of " + t.keys[i] + " closed", closing != nullptr, t.keys[i], false,
                         whole ? "HISTREG" : ""});
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        const Loan* loan = after.LoanOf(t.keys[i]);
        steps.push_back({"loan of " + t.keys[i] + " deleted", loan == nullptr || loan->receipt != t.loan_receipts[i],
                         t.keys[i]});
        claimed_loans.insert(t.keys[i]);
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        const Loan* loan = after.LoanOf(t.keys[i]);
        bool gone = loan == nullptr || loan->receipt != t.loan_receipts[i];
        // A key lent again since carries the later lending's mark.
        bool cleared = gone && (loan != nullptr || after.marks.at(t.keys[i]).empty());
        steps.push_back({"mark of " + t.keys[i] + " cleared", cleared, t.keys[i], true});
      }
    }
  }
  // A key that a transaction cut in part left with its mark behind carries
  // that mark: the mark steps on it of a transaction otherwise done before
  // it are that transaction's to show.
  auto counted = [](const std::vector<Step>& steps) {
    return static_cast<size_t>(std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.done; }));
  };
  std::vector<std::set<std::string>> cut_keys(round.size());
  for (size_t i = 0; i < round.size(); ++i) {
    size_t done = counted(all_steps[i]);
    if (round[i].state == Transaction::kInFlight && done != 0 && done != all_steps[i].size()) {
      cut_keys[i].insert(round[i].keys.begin(), round[i].keys.end());
    }
  }
  for (size_t i = 0; i < round.size(); ++i) {
    bool rest_done = std::all_of(all_steps[i].begin(), all_steps[i].end(), [](const Step& s) { return s.mark || s.done; });
    for (Step& step : all_steps[i]) {
      if (!rest_done || !step.mark || step.done) continue;
      for (size_t j = 0; j < round.size(); ++j) {
        if (j != i && cut_keys[j].count(step.key) != 0) step.done = true;
      }
    }
  }
  for (size_t index = 0; index < round.size(); ++index) {
    const Transaction& t = round[index];
    std::vector<Step>& steps = all_steps[index];
    size_t done = counted(steps);
    std::string shown;
    for (const Step& s : steps) shown += std::string("  ") + (s.done ? "[x] " : "[ ] ") + s.what + "\n";
    if (t.state == Transaction::kStored) {
      EXPECT_EQ(done, steps.size()) << "a stored transaction is not wholly in the files: " << t.Describe() << "\n" << shown;
      ++figures_.stored;
      continue;
    }
    if (t.state == Transaction::kRefused) {
      EXPECT_EQ(done, 0u) << "a refused transaction left changes: " << t.Describe() << "\n" << shown;
      ++figures_.refused;
      continue;
    }
    ++figures_.in_flight;
    if (done == steps.size()) {
      ++figures_.in_flight_whole;
      continue;
    }
    if (done == 0) {
      ++figures_.in_flight_none;
      continue;
    }
    ++figures_.in_flight_partial;
    EXPECT_FALSE(Atomic()) << "a transaction killed in flight is in the files in part: " << t.Describe() << "\n"
                           << shown;
    // The steps that add a post to a register whose rebuild dropped records
    // it could not tell from torn ones (records after allocCount) are not
    // known to have been lost by the kill: they are left out of the order.
    std::vector<Step> ordered;
    for (const Step& step : steps) {
      if (dropped_.count(step.adds) == 0 || step.done) ordered.push_back(step);
    }
    if (ordered.size() != steps.size()) ++figures_.dropped_by_rebuild;
    bool in_order = std::is_partitioned(ordered.begin(), ordered.end(), [](const Step& s) { return s.done; });
    EXPECT_TRUE(in_order) << "a transaction killed in flight left steps out of their order: " << t.Describe()
                          << "\n" << shown;
    partial_keys.insert(t.keys.begin(), t.keys.end());
  }
  for (const auto& [post, count] : new_returns) {
    if (count > 0) ADD_FAILURE() << count << " in-register post(s) of " << std::get<0>(post) << " nobody returned";
  }

  // Every history post written or closed is some transaction's. A new post
  // no lending wrote is one a return wrote whole, for a loan that had no
  // open post: its lending cut before its history, or its return cut after.
  for (const auto& [id, changes] : changed) {
    for (const Changed& c : changes) {
      std::string which = "history post of receipt " + std::to_string(id.first) + " key " + id.second;
      if (!c.post.open() && !c.by_return) ADD_FAILURE() << which << " closed by no return";
      if (!c.is_new || c.by_lending) continue;
      const Loan* loan = before.LoanOf(id.second);
      bool whole = c.by_return && c.post.out_station.empty() && loan != nullptr && loan->receipt == id.first &&
                   loan->customer == c.post.customer && loan->date == c.post.out_date &&
                   before.OpenPost(id.first, id.second) == nullptr;
      EXPECT_TRUE(whole) << which << " written by nobody";
    }
  }
  // Loans: one changed only by a transaction; every open history post has
  // its loan; a loan without an open post is one of a transaction cut in
  // part, now or in an earlier round (then it is as it was).
  std::map<std::string, int> open_posts;
  for (const auto& [id, posts] : after.history) {
    for (const HistoryPost& post : posts) {
      if (!post.open()) continue;
      ++open_posts[id.second];
      const Loan* loan = after.LoanOf(id.second);
      EXPECT_TRUE(loan != nullptr && loan->receipt == id.first && loan->customer == post.customer)
          << "history post of receipt " << id.first << " key " << id.second << " open without its loan";
    }
  }
  for (const auto& [k, count] : open_posts) EXPECT_LE(count, 1) << "key " << k << " has two open history posts";
  for (const std::string& k : keys_after) {
    const Loan* was = before.LoanOf(k);
    const Loan* now = after.LoanOf(k);
    bool same = (was == nullptr && now == nullptr) ||
                (was != nullptr && now != nullptr && was->receipt == now->receipt && was->customer == now->customer &&
                 was->date == now->date);
    if (!same && claimed_loans.count(k) == 0) ADD_FAILURE() << "the loan of " << k << " changed by nobody";
    if (now != nullptr && after.OpenPost(now->receipt, k) == nullptr) {
      bool carried = same && before.OpenPost(now->receipt, k) == nullptr;
      EXPECT_TRUE(carried || partial_keys.count(k) != 0) << "loan of " << k << " without an open history post";
    }
    // The mark follows the loan, but for a transaction cut in part.
    bool marked = after.marks.at(k) == "*";
    if (marked != (now != nullptr) && partial_keys.count(k) == 0) {
      ADD_FAILURE() << "key " << k << (marked ? " marked without a loan" : " lent without its mark");
    }
  }
  // check's findings across the registers: none, but marks behind the
  // loans of a transaction cut in part.
  if (!cross_findings.empty()) {
    std::istringstream lines(cross_findings);
    for (std::string line; std::getline(lines, line);) {
      bool mark = line.find("[mark-missing]") != std::string::npos ||
                  line.find("[mark-without-loan]") != std::string::npos || line.find("finding") != std::string::npos;
      EXPECT_TRUE(mark && !partial_keys.empty()) << "check across the registers: " << line;
    }
  }
}

void DeskCrashTest::RunRounds(int desks, bool survivor, const char* name, uint32_t default_seed) {
  const uint32_t seed = MasterSeed(default_seed);
  std::printf("desk crash test (%s): seed %u (KEYRENTAL_DESK_CRASH_SEED replays it)\n", name, seed);
  std::mt19937 random(seed);
  const int rounds = Rounds();
  std::string date = "910101";
  for (int round = 1; round <= rounds; ++round) {
    date = NextDay(date);
    // Each third round kills just before a file write, the others after a
    // time; of these every other one pauses between transactions.
    const int kind = round % 3;
    const bool pauses = kind == 2;
    std::vector<long> kill_at(static_cast<size_t>(desks), 0);
    if (kind == 0) {
      for (long& at : kill_at) at = 1 + static_cast<long>(random() % 700);
    }
    const int microseconds = 3000 + static_cast<int>(random() % 60000);
    // With two desks: both killed at once (a desk that kills itself at its
    // write kills the other with it: they are one process group), or, with
    // `survivor`, one first and the other after a further while (it goes
    // on alone, or stops at a register the first left in the middle of a
    // change).
    const bool one_first = survivor && random() % 2 == 0;
    const int first = static_cast<int>(random() % static_cast<unsigned>(desks));
    const int later = static_cast<int>(random() % 20000);
    std::vector<uint32_t> seeds;
    for (int d = 0; d < desks; ++d) seeds.push_back(static_cast<uint32_t>(random()));
    SCOPED_TRACE(std::string(name) + " round " + std::to_string(round) + " (seed " + std::to_string(seed) + "): " +
                 (kind == 0 ? "kill at writes " + std::to_string(kill_at[0]) +
                                  (desks == 2 ? "/" + std::to_string(kill_at[1]) : "")
                            : std::to_string(microseconds) + " us") +
                 (one_first ? ", desk " + std::to_string(first) + " first, the other " + std::to_string(later) + " us later"
                            : ""));

    std::vector<Desk> desk(static_cast<size_t>(desks));
    pid_t group = 0;
    for (int d = 0; d < desks; ++d) {
      ASSERT_TRUE(StartDesk(desk[static_cast<size_t>(d)], d, desks, seeds[static_cast<size_t>(d)], date, pauses,
                            kill_at[static_cast<size_t>(d)], survivor ? 0 : group));
      if (group == 0) group = desk[static_cast<size_t>(d)].pid;
    }
    auto wait = [&](int us) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
      while (std::chrono::steady_clock::now() < deadline) {
        bool any = false;
        for (Desk& d : desk) {
          d.Drain();
          any = any || d.Running();
        }
        if (!any) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
    if (kind == 0) {
      wait(20000000);  // each kills itself at its write
    } else if (one_first) {
      wait(microseconds);
      desk[static_cast<size_t>(first)].Kill();
      wait(later);
    } else {
      wait(microseconds);
    }
    if (!survivor) ::kill(-group, SIGKILL);
    for (Desk& d : desk) d.Finish();

    std::vector<Transaction> transactions;
    for (int d = 0; d < desks; ++d) {
      Desk& dk = desk[static_cast<size_t>(d)];
      if (!dk.Killed()) {
        // Only a desk that meets a register the other desk, killed, left in
        // the middle of a change may stop by itself, at its 10010.
        std::string errors = dk.Errors();
        bool by_flag = survivor && desk[static_cast<size_t>(1 - d)].Killed() &&
                       errors.find("10010") != std::string::npos;
        ASSERT_TRUE(by_flag) << "desk " << d << " ended by itself (status " << dk.status << "):\n" << errors;
        ++figures_.stopped_by_flag;
      }
      std::vector<Transaction> of_desk = ParseReport(dk.reported, d, HistoryStation(d));
      if (of_desk.empty() || of_desk.back().state != Transaction::kInFlight) ++figures_.between;
      transactions.insert(transactions.end(), of_desk.begin(), of_desk.end());
    }
    if (HasFatalFailure()) return;

    Registers after;
    std::string findings;
    rebuilds_.clear();
    dropped_.clear();
    ASSERT_NO_FATAL_FAILURE(Recover(&after, &findings));
    Verify(before_, after, transactions, findings);
    if (HasFailure()) {
      std::printf("the round's transactions:\n");
      for (const Transaction& t : transactions) std::printf("  %s\n", t.Describe().c_str());
      std::printf("the round's rebuilds:\n%s", rebuilds_.c_str());
      return;
    }
    if (!findings.empty()) {
      CommandResult reconciled = Admin({"reconcile"});
      ASSERT_EQ(reconciled.status, 0) << reconciled.output;
      ++figures_.reconciles;
      CommandResult check = Admin({"check", "--all"});
      ASSERT_EQ(check.status, 0) << check.output;
      for (auto& [k, mark] : after.marks) mark = after.LoanOf(k) != nullptr ? "*" : "";
    }
    before_ = after;
    ++figures_.rounds;
  }
  EXPECT_GT(figures_.stored, 0) << "no desk stored anything";
  std::printf("desk crash test (%s): %d rounds, %ld transactions stored, %ld refused, %zu receipts; %d rebuilds, "
              "%d reconciles; %d kills inside a transaction (%d wholly there, %d not at all, %d in part), %d between "
              "transactions; %d desks stopped by a register left at flag 1; %d cut transactions with posts a rebuild dropped as torn; "
              "%zu loans out at the end\n",
              name, figures_.rounds, figures_.stored, figures_.refused, issued_.size(), figures_.rebuilds,
              figures_.reconciles, figures_.in_flight, figures_.in_flight_whole, figures_.in_flight_none,
              figures_.in_flight_partial, figures_.between, figures_.stopped_by_flag, figures_.dropped_by_rebuild,
              before_.loans.size());
}

// One desk, single-user (the desk without --network), killed at random.
TEST_F(DeskCrashTest, OneDeskKilledKeepsEveryReportedTransaction) {
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  RunRounds(1, false, "one desk", 20270102);
}

// Two desks in network mode on one data root, lending the same free keys
// and taking back loans, both killed at once.
TEST_F(DeskCrashTest, TwoDesksKilledKeepEveryReportedTransaction) {
  ASSERT_NO_FATAL_FAILURE(Prepare(true));
  RunRounds(2, false, "two desks", 20270103);
}

// As above, but in every other round one desk is killed first and the
// other goes on alone for up to 20 ms. The desk that goes on must never
// work from copies of headers and pages the killed one changed: the
// release posts its change sets before the flag 0, so a kill between them
// leaves flag 1 (10010 at the other desk's lock), and a replay of the
// killed desk's journal tells every station that everything changed. A
// desk's look at an empty journal does not hold the journal's lock, which
// sent the other desk's transaction the way in place (and a kill then cut
// it in part).
TEST_F(DeskCrashTest, TwoDesksOneKilledTheOtherGoingOnKeepEveryReportedTransaction) {
  ASSERT_NO_FATAL_FAILURE(Prepare(true));
  RunRounds(2, true, "two desks, one going on", 20270104);
}

}  // namespace
}  // namespace keyrental::desk_crash
