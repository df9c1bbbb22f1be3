// Several desks on one data root, each its own process in network mode
// (desk_driver), lending and returning through the desk's own code. What a
// desk promises: no key lent twice, no receipt number shared between two
// lendings, no loan lost; afterwards `keyrental-admin check --all` is clean.
// And a desk killed (SIGKILL) at a random point of a lending or a return
// leaves a state that check --all reports (or that is clean) and that
// rebuild and reconcile mend without losing a loan.
//
// The short form (CI) takes seconds: 1500 batches a desk, 24 kills.
// KEYRENTAL_LONG=1 runs 400000 batches a desk (minutes) and 400 kills.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desks.h"

namespace keyrental::network_test {
namespace {

bool LongRun() {
  const char* value = std::getenv("KEYRENTAL_LONG");
  return value != nullptr && std::string(value) == "1";
}

class SharedDesksTest : public DesksTest {};

// What one desk's log says it holds at its end, and the receipt numbers of
// its lendings.
struct DeskLog {
  std::set<std::string> held;
  std::vector<int> receipts;
  std::vector<std::string> in_flight;  // the batch begun and not finished
  bool in_flight_is_return = false;
  int lendings = 0, returns = 0, refused_lendings = 0, refused_returns = 0, clashes = 0;
  bool done = false;
};

DeskLog ReadLog(const std::vector<std::string>& lines) {
  DeskLog log;
  bool returning = false;
  for (const std::string& line : lines) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "lend" || w[0] == "return") {
      returning = w[0] == "return";
      log.in_flight.assign(w.begin() + 1, w.end());
      log.in_flight_is_return = returning;
    } else if (w[0] == "lent" && w.size() >= 3) {
      log.receipts.push_back(std::stoi(w[1]));
      log.held.insert(w.begin() + 2, w.end());
      log.in_flight.clear();
      ++log.lendings;
    } else if (w[0] == "returned") {
      for (size_t i = 1; i < w.size(); ++i) log.held.erase(w[i]);
      log.in_flight.clear();
      ++log.returns;
    } else if (w[0] == "refused") {
      ++(returning ? log.refused_returns : log.refused_lendings);
      log.in_flight.clear();
    } else if (w[0] == "clash") {
      ++log.clashes;
    } else if (w[0] == "done") {
      log.done = true;
    }
  }
  return log;
}

// Desks started at once lend different keys: every lending gets its own
// receipt number.
TEST_F(SharedDesksTest, LendingsAtTheSameInstantGetDifferentReceiptNumbers) {
  const int rounds = LongRun() ? 25 : 5;
  const int desks = 4;
  RunDesk({"seed", std::to_string(rounds * desks), "4"});
  std::set<int> receipts;
  for (int round = 0; round < rounds; ++round) {
    DriverProcess process[desks];
    for (int d = 0; d < desks; ++d) {
      std::string key = "K" + std::to_string(round * desks + d + 1);
      ASSERT_TRUE(StartDesk(process[d], {"lend", "000" + std::to_string(d + 1), key}, kDeskNames[d]));
    }
    for (int d = 0; d < desks; ++d) ASSERT_EQ(process[d].ReadLine(), "ready") << process[d].Errors();
    for (int d = 0; d < desks; ++d) process[d].Send("go");
    for (int d = 0; d < desks; ++d) {
      std::vector<std::string> w = Words(process[d].ReadLine());
      ASSERT_EQ(w.size(), 2u) << process[d].Errors();
      EXPECT_EQ(w[0], "lent");
      EXPECT_TRUE(receipts.insert(std::stoi(w[1])).second) << "receipt " << w[1] << " given twice";
      EXPECT_EQ(process[d].Wait(), 0) << process[d].Errors();
    }
  }
  EXPECT_EQ(receipts.size(), static_cast<size_t>(rounds * desks));
  CommandResult check = Admin({"check", "--all"});
  EXPECT_EQ(check.status, 0) << check.output;
}

// Desks registering customers at the same time ("Registrera kund") never
// get one customer number: each number is decided under the customer
// register's hold.
TEST_F(SharedDesksTest, CustomersRegisteredAtOnceGetDifferentNumbers) {
  const int per_desk = LongRun() ? 500 : 40;
  const int desks = 3;
  DriverProcess process[desks];
  for (int d = 0; d < desks; ++d) {
    ASSERT_TRUE(StartDesk(process[d], {"register", std::to_string(per_desk)}, kDeskNames[d]));
  }
  for (DriverProcess& p : process) ASSERT_EQ(p.ReadLine(), "ready") << p.Errors();
  for (DriverProcess& p : process) p.Send("go");
  std::vector<std::vector<std::string>> lines(desks);
  std::vector<std::thread> readers;
  for (int d = 0; d < desks; ++d) {
    readers.emplace_back([&, d] {
      for (int i = 0; i < per_desk; ++i) {
        std::string line = process[d].ReadLine(120);
        if (line.empty()) break;
        lines[static_cast<size_t>(d)].push_back(line);
      }
    });
  }
  for (std::thread& t : readers) t.join();
  std::multiset<std::string> numbers;
  for (int d = 0; d < desks; ++d) {
    EXPECT_EQ(process[d].Wait(), 0) << process[d].Errors();
    EXPECT_EQ(lines[static_cast<size_t>(d)].size(), static_cast<size_t>(per_desk)) << kDeskNames[d];
    for (const std::string& line : lines[static_cast<size_t>(d)]) {
      std::vector<std::string> w = Words(line);
      ASSERT_EQ(w.size(), 2u) << line;
      EXPECT_EQ(w[0], "registered");
      numbers.insert(w[1]);
    }
  }
  std::multiset<std::string> expected;
  for (int n = 1; n <= desks * per_desk; ++n) {
    std::string text = std::to_string(n);
    expected.insert(std::string(4 - text.size(), '0') + text);
  }
  EXPECT_EQ(numbers, expected);
  CommandResult customers = Admin({"export", "KUNDREG"});
  ASSERT_EQ(customers.status, 0) << customers.output;
  for (const std::string& number : expected) {
    size_t first = customers.output.find("\r\n" + number + ",");
    EXPECT_NE(first, std::string::npos) << number;
    EXPECT_EQ(customers.output.find("\r\n" + number + ",", first + 1), std::string::npos)
        << number << " stored twice";
  }
}

// Two desks return the same loan at the same instant (the key was handed
// in at both, or a clerk's list was stale): one return is stored, the other
// refused by name; the in-register gets one post, the other loans stay.
TEST_F(SharedDesksTest, AKeyReturnedByAnotherDeskMeanwhileIsRefused) {
  const int rounds = LongRun() ? 20 : 4;
  RunDesk({"seed", std::to_string(2 * rounds), "2"});
  for (int round = 0; round < rounds; ++round) {
    std::string key = "K" + std::to_string(2 * round + 1);
    std::string other = "K" + std::to_string(2 * round + 2);
    {
      DriverProcess lending;
      ASSERT_TRUE(StartDesk(lending, {"lend", "0001", key, other}, kDeskNames[0]));
      ASSERT_EQ(lending.ReadLine(), "ready");
      lending.Send("go");
      ASSERT_EQ(Words(lending.ReadLine()).front(), "lent") << lending.Errors();
      ASSERT_EQ(lending.Wait(), 0);
    }
    DriverProcess process[2];
    for (int d = 0; d < 2; ++d) {
      ASSERT_TRUE(StartDesk(process[d], {"return", "0001", key}, kDeskNames[d]));
    }
    for (DriverProcess& p : process) ASSERT_EQ(p.ReadLine(), "ready") << p.Errors();
    for (DriverProcess& p : process) p.Send("go");
    std::multiset<std::string> answers;
    for (DriverProcess& p : process) {
      answers.insert(p.ReadLine());
      EXPECT_EQ(p.Wait(), 0) << p.Errors();
    }
    EXPECT_EQ(answers, (std::multiset<std::string>{"refused " + key, "returned"}));
    std::map<std::string, std::vector<std::string>> loans = Loans();
    EXPECT_EQ(loans.count(key), 0u) << key;
    EXPECT_EQ(loans.count(other), 1u) << other;
  }
  CommandResult inreg = Admin({"export", "INREG"});
  ASSERT_EQ(inreg.status, 0) << inreg.output;
  for (int round = 0; round < rounds; ++round) {
    std::string line = "\r\nK" + std::to_string(2 * round + 1) + ",";
    size_t first = inreg.output.find(line);
    EXPECT_NE(first, std::string::npos) << inreg.output;
    EXPECT_EQ(inreg.output.find(line, first + 1), std::string::npos) << "two returns:\n" << inreg.output;
  }
  CommandResult check = Admin({"check", "--all"});
  EXPECT_EQ(check.status, 0) << check.output;
}

// Two desks return the same key by its number ("Snabbinlämning.") at the
// same instant, each having read the loan: one return is stored, the other
// is refused by name; the in-register gets one post. The loans are of two
// customers, so each desk's return is for the customer the loan names.
TEST_F(SharedDesksTest, AKeyReturnedByNumberAtTwoDesksAtOnceIsReturnedOnce) {
  const int rounds = LongRun() ? 20 : 4;
  RunDesk({"seed", std::to_string(rounds), "2"});
  for (int round = 0; round < rounds; ++round) {
    std::string key = "K" + std::to_string(round + 1);
    std::string customer = round % 2 == 0 ? "0001" : "0002";
    {
      DriverProcess lending;
      ASSERT_TRUE(StartDesk(lending, {"lend", customer, key}, kDeskNames[0]));
      ASSERT_EQ(lending.ReadLine(), "ready");
      lending.Send("go");
      ASSERT_EQ(Words(lending.ReadLine()).front(), "lent") << lending.Errors();
      ASSERT_EQ(lending.Wait(), 0);
    }
    DriverProcess process[2];
    for (int d = 0; d < 2; ++d) ASSERT_TRUE(StartDesk(process[d], {"scan", key}, kDeskNames[d]));
    for (DriverProcess& p : process) ASSERT_EQ(p.ReadLine(), "ready") << p.Errors();
    for (DriverProcess& p : process) p.Send("go");
    std::multiset<std::string> answers;
    for (DriverProcess& p : process) {
      answers.insert(p.ReadLine());
      EXPECT_EQ(p.Wait(), 0) << p.Errors();
    }
    EXPECT_EQ(answers, (std::multiset<std::string>{"refused NYCKEL " + key + " ÄR REDAN INLÄMNAD !",
                                                   "returned " + customer}));
    EXPECT_EQ(Loans().count(key), 0u) << key;
    // Scanned again afterwards: no loan any more.
    EXPECT_EQ(RunDesk({"scan", key}), (std::vector<std::string>{"ready", "not-lent"}));
  }
  CommandResult inreg = Admin({"export", "INREG"});
  ASSERT_EQ(inreg.status, 0) << inreg.output;
  for (int round = 0; round < rounds; ++round) {
    std::string line = "\r\nK" + std::to_string(round + 1) + "," + (round % 2 == 0 ? "0001" : "0002") + ",";
    size_t first = inreg.output.find(line);
    EXPECT_NE(first, std::string::npos) << inreg.output;
    EXPECT_EQ(inreg.output.find(line, first + 1), std::string::npos) << "two returns:\n" << inreg.output;
  }
  CommandResult history = Admin({"export", "HISTREG"});
  ASSERT_EQ(history.status, 0) << history.output;
  EXPECT_EQ(history.output.find(",,"), std::string::npos) << "a loan left open:\n" << history.output;
  CommandResult check = Admin({"check", "--all"});
  EXPECT_EQ(check.status, 0) << check.output;
}

// Two and four desks lend and return at once on a few shared keys, each
// for its own customer.
class ChurningDesks : public SharedDesksTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChurningDesks, NoKeyLentTwiceNoReceiptSharedNoLoanLost) {
  const int desks = GetParam();
  const int keys = 6;
  const int batches = LongRun() ? 400000 : 1500;  // the long form: minutes
  // The long form is about the desks' exclusion, not the disk: its desks do
  // not sync (400000 batches a desk with every lending synced would take
  // most of an hour). The kill test below and the power-cut tests keep the
  // syncs; the short form keeps them here too.
  if (LongRun()) ::setenv("KEYRENTAL_SYNC", "off", 1);
  RunDesk({"seed", std::to_string(keys), std::to_string(desks)});
  std::vector<std::unique_ptr<DriverProcess>> process;
  for (int d = 0; d < desks; ++d) {
    process.push_back(std::make_unique<DriverProcess>());
    ASSERT_TRUE(StartDesk(*process.back(),
                          {"churn", "000" + std::to_string(d + 1), std::to_string(batches),
                           std::to_string(100 + d), std::to_string(keys)},
                          kDeskNames[d]));
  }
  for (auto& p : process) ASSERT_EQ(p->ReadLine(), "ready") << p->Errors();
  for (auto& p : process) p->Send("go");
  std::vector<std::vector<std::string>> lines(static_cast<size_t>(desks));
  std::vector<std::thread> readers;
  for (int d = 0; d < desks; ++d) {
    readers.emplace_back([&, d] {
      for (std::string line = process[d]->ReadLine(120); !line.empty(); line = process[d]->ReadLine(120)) {
        lines[static_cast<size_t>(d)].push_back(line);
        if (line == "done") break;
      }
    });
  }
  for (std::thread& t : readers) t.join();

  std::map<std::string, std::string> expected;  // key -> customer
  int lendings = 0, refused = 0;
  for (int d = 0; d < desks; ++d) {
    EXPECT_EQ(process[d]->Wait(), 0) << process[d]->Errors();
    DeskLog log = ReadLog(lines[static_cast<size_t>(d)]);
    EXPECT_TRUE(log.done) << kDeskNames[d];
    // A desk returns only keys it holds: a refused return would mean its loan
    // was taken over or lost.
    EXPECT_EQ(log.refused_returns, 0) << kDeskNames[d];
    // Receipt numbers come back once their loans are returned; while in
    // use one is one customer's.
    EXPECT_EQ(log.clashes, 0) << kDeskNames[d] << " saw a receipt number of two customers";
    for (const std::string& k : log.held) {
      auto [it, added] = expected.emplace(k, "000" + std::to_string(d + 1));
      EXPECT_TRUE(added) << k << " held by " << kDeskNames[d] << " and customer " << it->second;
    }
    lendings += log.lendings;
    refused += log.refused_lendings;
  }
  EXPECT_GT(lendings, 0);
  EXPECT_GT(refused, 0) << "the desks never met on a key";
  std::map<std::string, std::vector<std::string>> loans = Loans();
  std::map<std::string, std::vector<std::string>> wanted;
  for (const auto& [k, customer] : expected) wanted[k].push_back(customer);
  EXPECT_EQ(loans, wanted);
  CommandResult check = Admin({"check", "--all"});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("across registers: clean"), std::string::npos) << check.output;
  std::cout << desks << " desks: " << lendings << " lendings, " << refused
            << " refused because another desk had the key\n";
}

INSTANTIATE_TEST_SUITE_P(Desks, ChurningDesks, ::testing::Values(2, 4));

// A desk killed at a random point of its lendings and returns. The registers
// it leaves are checked, mended (rebuild for a register killed in the middle
// of a change, then reconcile), and then hold exactly the loans its log says
// it made; only the batch it was killed in may have gone either way.
TEST_F(SharedDesksTest, AKilledDeskLeavesWhatCheckReportsAndReconcileMends) {
  const int rounds = LongRun() ? 400 : 24;
  const int keys = 12;
  RunDesk({"seed", std::to_string(keys), "1"});
  std::mt19937 random(7);
  std::set<std::string> held;  // what the killed desks lent and did not return
  std::map<std::string, int> outcomes;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DriverProcess desk;
    // Every other round the desk kills itself just before a random file
    // write: inside a batch's writes, at a point the clock would rarely
    // meet. The others are killed a random time after a random batch began.
    const bool at_a_write = round % 2 == 0;
    std::vector<std::string> args = {"churn", "0001", "0", std::to_string(round), std::to_string(keys), "6"};
    if (at_a_write) args.push_back(std::to_string(1 + random() % 400));
    ASSERT_TRUE(StartDesk(desk, args, kDeskNames[0]));
    ASSERT_EQ(desk.ReadLine(), "ready") << desk.Errors();
    desk.Send("go");
    std::vector<std::string> lines;
    if (!at_a_write) {
      const int batch = 1 + static_cast<int>(random() % 12);
      for (int started = 0; started < batch;) {
        std::string line = desk.ReadLine(10);
        ASSERT_FALSE(line.empty()) << desk.Errors();
        lines.push_back(line);
        if (line.rfind("lend ", 0) == 0 || line.rfind("return ", 0) == 0) ++started;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
      desk.Kill();
    }
    ASSERT_EQ(desk.Wait(), 128 + SIGKILL) << desk.Errors();
    for (std::string line = desk.ReadLine(1); !line.empty(); line = desk.ReadLine(1)) lines.push_back(line);
    // The desk starts from the loans the registers hold: its log goes on
    // from there.
    std::vector<std::string> replay;
    for (const std::string& k : held) replay.push_back("lent 0 " + k);
    replay.insert(replay.end(), lines.begin(), lines.end());
    DeskLog log = ReadLog(replay);

    CommandResult check = Admin({"check", "--all"});
    ASSERT_LE(check.status, 1) << check.output;
    std::string outcome = "clean";
    if (check.status == 1) {
      bool damaged_register = false;
      std::istringstream report(check.output);
      for (std::string line; std::getline(report, line);) {
        if (line.find(": clean") != std::string::npos || line.find(": note: ") != std::string::npos) continue;
        if (line.rfind("across registers: ", 0) == 0) {
          bool mark = line.find("[mark-missing]") != std::string::npos ||
                      line.find("[mark-without-loan]") != std::string::npos ||
                      line.find("finding") != std::string::npos;
          EXPECT_TRUE(mark) << "only marks may disagree after a kill: " << line;
          continue;
        }
        damaged_register = true;
      }
      outcome = damaged_register ? "register in the middle of a change" : "marks behind the loans";
      if (damaged_register) {
        for (const char* name : {"NYCKREG", "UTREG", "HISTREG", "INREG", "KUNDREG"}) {
          if (check.output.find(std::string("DATA\\") + name + ": clean") != std::string::npos) continue;
          CommandResult rebuilt = Admin({"rebuild", name});
          ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
        }
      }
      CommandResult reconciled = Admin({"reconcile"});
      ASSERT_EQ(reconciled.status, 0) << check.output << reconciled.output;
      CommandResult after = Admin({"check", "--all"});
      ASSERT_EQ(after.status, 0) << after.output;
    }
    ++outcomes[outcome];
    if (!log.in_flight.empty()) {
      ++outcomes[log.in_flight_is_return ? "(killed in a return)" : "(killed in a lending)"];
    }

    std::map<std::string, std::vector<std::string>> loans = Loans();
    std::set<std::string> open(log.in_flight.begin(), log.in_flight.end());
    for (int k = 1; k <= keys; ++k) {
      std::string key = "K" + std::to_string(k);
      bool lent = loans.count(key) != 0;
      if (lent) {
        EXPECT_EQ(loans[key], std::vector<std::string>{"0001"}) << key;
      }
      if (open.count(key) != 0) continue;  // killed in its batch: either way
      EXPECT_EQ(lent, log.held.count(key) != 0)
          << key << (lent ? " lent, but its log returned it or never lent it"
                          : " lost: its log lent it and never returned it");
    }
    held.clear();
    for (const auto& [key, customers] : loans) held.insert(key);
  }
  for (const auto& [outcome, count] : outcomes) std::cout << count << " kills: " << outcome << "\n";
}

}  // namespace
}  // namespace keyrental::network_test
