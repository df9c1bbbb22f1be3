// keyrental-admin backup beside live desks, as processes: two network desks
// (desk_driver churn) lend and return in a loop while backups are taken.
// Every copy is one moment of the data root: it passes check --all, its
// open history posts are exactly its loans, its in-register holds one post
// for every closed history post, and it holds every lending and return the
// desks reported before the backup began. Beside a single-user desk a
// backup is refused.
//
// The short form (CI) takes a few seconds: 4 backups. KEYRENTAL_LONG=1
// takes 100.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "desks.h"

namespace keyrental::network_test {
namespace {

bool LongRun() {
  const char* value = std::getenv("KEYRENTAL_LONG");
  return value != nullptr && std::string(value) == "1";
}

// The rows of an export (CSV of plain values: no field of these registers
// holds a comma or a quote here), the header left out.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// (key, customer, receipt as a number)
using Loan = std::tuple<std::string, std::string, int>;

class BackupTest : public DesksTest {
 protected:
  void SetUp() override {
    DesksTest::SetUp();
    char folder[] = "/tmp/keyrental-copies-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    copies_ = folder;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(copies_, ec);
  }

  // keyrental-admin on the data root `root`; standard output and error together.
  CommandResult AdminOn(const std::string& root, const std::vector<std::string>& args) {
    std::string command = std::string("'") + KEYRENTAL_ADMIN + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " --root '" + root + "' 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  std::vector<std::vector<std::string>> Export(const std::string& root, const std::string& name) {
    CommandResult result = AdminOn(root, {"export", name});
    EXPECT_EQ(result.status, 0) << result.output;
    return Rows(result.output);
  }

  std::string copies_;
};

// The lines the desks wrote so far, read as they come. The desks are
// killed at the end (they loop until then).
class DeskLines {
 public:
  explicit DeskLines(std::vector<std::unique_ptr<DriverProcess>>& desks) : desks_(desks), lines_(desks.size()) {
    for (size_t d = 0; d < desks.size(); ++d) {
      readers_.emplace_back([this, &desks, d] {
        for (std::string line = desks[d]->ReadLine(120); !line.empty(); line = desks[d]->ReadLine(120)) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_[d].push_back(line);
        }
      });
    }
  }
  ~DeskLines() {
    for (auto& desk : desks_) desk->Kill();
    for (std::thread& t : readers_) t.join();
  }
  std::vector<std::vector<std::string>> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Waits until every desk has written `more` further batches' results
  // after `seen` (its lines of an earlier snapshot); false when one stops.
  bool WaitForProgress(const std::vector<std::vector<std::string>>& seen, size_t more) {
    for (int tries = 0; tries < 12000; ++tries) {
      std::vector<std::vector<std::string>> now = Snapshot();
      bool all = true;
      for (size_t d = 0; d < now.size(); ++d) all = all && now[d].size() >= seen[d].size() + 2 * more;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<DriverProcess>>& desks_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> lines_;
  std::vector<std::thread> readers_;
};

// What a desk's log says it lent and returned: every loan by its receipt,
// and of those the ones returned.
struct Reported {
  std::set<Loan> lent;
  std::set<Loan> returned;
};

Reported ReadReported(const std::vector<std::string>& lines, const std::string& customer) {
  Reported reported;
  std::map<std::string, int> receipt_of;  // key -> receipt of its loan now
  for (const std::string& line : lines) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 3 && w[0] == "lent") {
      for (size_t i = 2; i < w.size(); ++i) {
        receipt_of[w[i]] = std::stoi(w[1]);
        reported.lent.insert({w[i], customer, std::stoi(w[1])});
      }
    } else if (w.size() >= 2 && w[0] == "returned") {
      for (size_t i = 1; i < w.size(); ++i) reported.returned.insert({w[i], customer, receipt_of[w[i]]});
    }
  }
  return reported;
}

TEST_F(BackupTest, CopiesTakenWhileTwoDesksLendAndReturnAreOneMomentWithEveryReportedLending) {
  const int backups = LongRun() ? 100 : 4;
  const int keys = 12;
  RunDesk({"seed", std::to_string(keys), "2"});
  std::vector<std::unique_ptr<DriverProcess>> desks;
  for (int d = 0; d < 2; ++d) {
    desks.push_back(std::make_unique<DriverProcess>());
    ASSERT_TRUE(StartDesk(*desks.back(),
                          {"churn", "000" + std::to_string(d + 1), "0", std::to_string(40 + d),
                           std::to_string(keys), "3"},
                          kDeskNames[d]));
  }
  for (auto& desk : desks) ASSERT_EQ(desk->ReadLine(), "ready") << desk->Errors();
  for (auto& desk : desks) desk->Send("go");
  int lendings_checked = 0, returns_checked = 0;
  {
    DeskLines lines(desks);
    std::vector<std::vector<std::string>> seen(desks.size());
    for (int b = 0; b < backups; ++b) {
      SCOPED_TRACE("backup " + std::to_string(b));
      // The desks are in their loop: each has stored more since the last copy.
      ASSERT_TRUE(lines.WaitForProgress(seen, 5)) << desks[0]->Errors() << desks[1]->Errors();
      seen = lines.Snapshot();
      const std::string copy = copies_ + "/copy" + std::to_string(b);
      CommandResult backup = Admin({"backup", copy});
      ASSERT_EQ(backup.status, 0) << backup.output;
      EXPECT_NE(backup.output.find("across registers: clean"), std::string::npos) << backup.output;
      CommandResult check = AdminOn(copy, {"check", "--all"});
      EXPECT_EQ(check.status, 0) << check.output;

      // One moment: the open history posts are the loans, and every closed
      // one has its in-register post.
      std::set<Loan> loans, open;
      size_t closed = 0;
      for (const auto& row : Export(copy, "UTREG")) {
        ASSERT_GE(row.size(), 3u);
        EXPECT_TRUE(loans.insert({row[0], row[1], std::stoi(row[2])}).second) << row[0];
      }
      std::map<Loan, bool> history;  // -> returned
      for (const auto& row : Export(copy, "HISTREG")) {
        ASSERT_GE(row.size(), 5u);
        Loan loan{row[0], row[1], std::stoi(row[2])};
        history[loan] = !row[4].empty();
        if (row[4].empty()) {
          open.insert(loan);
        } else {
          ++closed;
        }
      }
      EXPECT_EQ(open, loans) << "a lending or return half in the copy";
      EXPECT_EQ(Export(copy, "INREG").size(), closed) << "a return half in the copy";

      // Everything the desks reported before the backup began.
      for (size_t d = 0; d < desks.size(); ++d) {
        Reported reported = ReadReported(seen[d], "000" + std::to_string(d + 1));
        for (const Loan& loan : reported.lent) {
          EXPECT_EQ(history.count(loan), 1u) << "lending of " << std::get<0>(loan) << " receipt "
                                             << std::get<2>(loan) << " missing from the copy";
          ++lendings_checked;
        }
        for (const Loan& loan : reported.returned) {
          EXPECT_TRUE(history[loan]) << "return of " << std::get<0>(loan) << " missing from the copy";
          EXPECT_EQ(loans.count(loan), 0u) << std::get<0>(loan) << " returned but still lent in the copy";
          ++returns_checked;
        }
      }
    }
  }
  EXPECT_GT(lendings_checked, 0);
  EXPECT_GT(returns_checked, 0);
}

// A single-user program takes no locks: no moment can be copied beside it.
// A network desk with its registers open does not keep a backup out.
TEST_F(BackupTest, RefusedBesideASingleUserDeskAndTakenBesideANetworkDesk) {
  RunDesk({"seed", "2", "1"});
  {
    DriverProcess single;
    ASSERT_TRUE(StartDesk(single, {"--single", "lend", "0001", "K1"}, "DESKA"));
    ASSERT_EQ(single.ReadLine(), "ready") << single.Errors();
    CommandResult backup = Admin({"backup", copies_ + "/beside-single"});
    EXPECT_EQ(backup.status, 1) << backup.output;
    EXPECT_NE(backup.output.find("keyrental-admin: backup: the registers in C:\\ZEK\\NYCKEL\\DATA\\ are in use "
                                 "by a program in single-user mode"),
              std::string::npos)
        << backup.output;
    EXPECT_NE(backup.output.find("; nothing copied"), std::string::npos) << backup.output;
    EXPECT_FALSE(std::filesystem::exists(copies_ + "/beside-single"));
    single.Send("go");
    EXPECT_EQ(Words(single.ReadLine()).at(0), "lent") << single.Errors();
    EXPECT_EQ(single.Wait(), 0) << single.Errors();
  }
  DriverProcess network;
  ASSERT_TRUE(StartDesk(network, {"lend", "0001", "K2"}, "DESKB"));
  ASSERT_EQ(network.ReadLine(), "ready") << network.Errors();
  CommandResult backup = Admin({"backup", copies_ + "/beside-network"});
  EXPECT_EQ(backup.status, 0) << backup.output;
  // The desk's lending after the copy is stored as usual.
  network.Send("go");
  EXPECT_EQ(Words(network.ReadLine()).at(0), "lent") << network.Errors();
  EXPECT_EQ(network.Wait(), 0) << network.Errors();
  std::vector<std::vector<std::string>> copied = Export(copies_ + "/beside-network", "UTREG");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0][0], "K1");
  EXPECT_EQ(Loans().size(), 2u);
}

}  // namespace
}  // namespace keyrental::network_test
