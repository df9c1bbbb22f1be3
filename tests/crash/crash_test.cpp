// Crash test: the driver process (crash_driver) changes a register with four
// keys by a seeded random mix of AddPost, UpdatePost and DeletePost and is
// killed with SIGKILL at a random moment. After each kill:
//   - the register opens, and keyrental-admin check finds it clean; or the
//     open fails with 10010 (the update flag was left set), and
//     keyrental-admin rebuild makes it open and check clean;
//   - every operation the driver reported as returned is in the files (an
//     added post present, an updated post changed, a deleted post absent),
//     and the one operation in flight at the kill is either wholly there or
//     not at all;
//   - every index holds exactly the key texts of the live posts.
// The register carries over from round to round. 20 rounds by default;
// KEYRENTAL_LONG=1 runs 250 (KEYRENTAL_CRASH_ROUNDS sets any number). The
// figures of the run are printed at its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crash_model.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/post.h"
#include "repair.h"
#include "support/temp_root.h"

namespace keyrental::crash {
namespace {

namespace fs = std::filesystem;
namespace rg = registers;
namespace rm = recordmgr;

using Posts = std::map<int32_t, rg::Post>;  // post number -> post as stored

// The register as its files hold it, read with the record manager alone.
struct Files {
  bool opened = false;
  Posts live;
  std::vector<std::vector<std::pair<std::string, int32_t>>> entries;  // [key], sorted
};

Files ReadRegister(const rg::RegisterDescription& d) {
  Files files;
  rm::Fileblock* fb = nullptr;
  if (!rm::OpenFileblock(fb, kCrashName).ok()) return files;
  files.opened = true;
  std::string record(static_cast<size_t>(rm::RecordLength(fb)), '\0');
  for (int32_t rec = 1; rec < rm::FileLen(fb); ++rec) {
    rm::Status read = rm::GetRecord(fb, rec, std::span<char>(record.data(), record.size()));
    if (read.ok() && record.compare(0, 4, std::string(4, '\0')) == 0) {
      rg::Post post;
      rg::UnpackPost(d, reinterpret_cast<const uint8_t*>(record.data()), record.size(), post);
      files.live[rec] = post;
    }
  }
  files.entries.resize(static_cast<size_t>(d.key_count) + 1);
  for (int k = 1; k <= d.key_count; ++k) {
    EXPECT_EQ(rm::ClearKey(fb, k).error, 0);
    for (;;) {
      int32_t rec = 0;
      std::string text;
      if (!rm::NextKey(fb, k, rec, text).ok()) break;
      files.entries[static_cast<size_t>(k)].emplace_back(text, rec);
    }
    std::sort(files.entries[static_cast<size_t>(k)].begin(), files.entries[static_cast<size_t>(k)].end());
  }
  EXPECT_EQ(rm::CloseFileblock(fb).error, 0);
  return files;
}

// The operation announced last and whether it returned.
struct Operation {
  char kind = 0;  // 'A', 'U', 'D'
  int32_t number = 0;
  rg::Post post;  // as stored (fields cut to their widths)
  bool returned = false;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t blank = line.find(' ', start);
    parts.push_back(line.substr(start, blank - start));
    if (blank == std::string::npos) return parts;
    start = blank + 1;
  }
}

std::string Describe(const rg::Post& post) {
  return post.Field(1) + "|" + post.Field(2) + "|" + post.Field(3) + "|" + post.Field(4);
}

std::string Describe(const Posts& posts) {
  std::ostringstream text;
  for (const auto& [number, post] : posts) text << "  " << number << ": " << Describe(post) << "\n";
  return text.str();
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("crash");
    root_ = temp_root_->path();
    temp_root_->MakeDataDirectory('C');
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    ASSERT_EQ(rg::CreateRegister(kCrashName, CrashLayout()), "");
    description_ = rg::BuildDescription(CrashLayout());
  }
  void TearDown() override {
    rm::ResetRecordManagerForTest();
    temp_root_.reset();
  }

  // Starts the driver, lets it work for `microseconds`, kills it and returns
  // what it reported. False (with a failure) when it ended by itself.
  bool RunDriverAndKill(uint32_t seed, int microseconds, const char* mode, std::string* report) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string seed_text = std::to_string(seed), fd_text = std::to_string(fds[1]);
      ::execl(CRASH_DRIVER, CRASH_DRIVER, root_.c_str(), seed_text.c_str(), fd_text.c_str(), mode,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    char buffer[65536];
    bool eof = false;
    while (!eof) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) eof = true;
      else report->append(buffer, static_cast<size_t>(got));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      report->append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      ADD_FAILURE() << "the driver ended by itself with status " << status << "; it reported:\n"
                    << report->substr(report->size() > 2000 ? report->size() - 2000 : 0);
      return false;
    }
    return true;
  }

  // Applies the report to the model; the operation in flight (announced, not
  // returned) comes back in `pending`.
  void ApplyReport(const std::string& report, std::optional<Operation>* pending) {
    std::istringstream lines(report);
    std::string line;
    Operation op;
    bool announced = false;
    while (std::getline(lines, line)) {
      if (lines.eof() && !report.empty() && report.back() != '\n') break;  // cut by the kill
      std::vector<std::string> p = Split(line);
      if (p[0] == "I") {
        op = Operation{};
        op.kind = p[1][0];
        size_t at = 2;
        if (op.kind != 'A') op.number = std::stoi(p[at++]);
        if (op.kind != 'D') {
          rg::Post post;
          for (int i = 1; i <= 4; ++i) post.Field(i) = p[at++];
          op.post = rg::StoredForm(description_, post);
        }
        announced = true;
      } else if (p[0] == "C") {
        ASSERT_TRUE(announced) << line;
        int32_t number = std::stoi(p[1]);
        if (op.kind == 'A') {
          ASSERT_EQ(model_.count(number), 0u) << "post " << number << " added twice";
          model_[number] = op.post;
        } else if (op.kind == 'U') {
          model_[number] = op.post;
        } else {
          model_.erase(number);
        }
        ++operations_;
        announced = false;
      }
    }
    if (announced) *pending = op;
  }

  // The model with the operation in flight applied, for the files' numbers.
  bool MatchesWithPending(const Posts& live, const Operation& op) {
    Posts expected = model_;
    if (op.kind == 'A') {
      for (const auto& [number, post] : live) {
        if (model_.count(number) == 0) {
          expected[number] = op.post;
          break;
        }
      }
    } else if (op.kind == 'U') {
      expected[op.number] = op.post;
    } else {
      expected.erase(op.number);
    }
    if (!SamePosts(live, expected)) return false;
    model_ = expected;
    return true;
  }

  bool SamePosts(const Posts& a, const Posts& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [number, post] : a) {
      auto it = b.find(number);
      if (it == b.end() || !rg::PostsEqual(description_, post, it->second)) return false;
    }
    return true;
  }

  void ExpectIndexesInStep(const Files& files) {
    for (int k = 1; k <= description_.key_count; ++k) {
      std::vector<std::pair<std::string, int32_t>> expected;
      for (const auto& [number, post] : files.live) {
        expected.emplace_back(rg::BuildKeyText(description_, post, k), number);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(files.entries[static_cast<size_t>(k)], expected) << "index " << k;
    }
  }

  // After a kill: open clean, or 10010 and keyrental-admin rebuild; then a
  // check must be clean and the register is read into `files`.
  void Recover(int* clean_opens, int* rebuilds, Files* files) {
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
    rm::Fileblock* fb = nullptr;
    rm::Status result = rm::OpenFileblock(fb, kCrashName);
    if (result.ok()) {
      ASSERT_TRUE(rm::CloseFileblock(fb).ok()) << "close " << rm::ErrorNumber();
      ++*clean_opens;
    } else {
      ASSERT_EQ(rm::ErrorNumber(), rm::kErrIndexCorrupt) << rm::ErrorMessage(rm::ErrorNumber());
      rm::ResetRecordManagerForTest();
      std::ostringstream progress;
      ASSERT_EQ(admin::repair::RebuildRegister(kCrashName, progress), "") << progress.str();
      ++*rebuilds;
      rm::InitRecordManager();
      EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
    }
    rm::ResetRecordManagerForTest();
    admin::repair::CheckReport check = admin::repair::CheckRegister(kCrashName);
    std::ostringstream check_text;
    admin::repair::PrintReport(check, check_text);
    ASSERT_EQ(check.ExitCode(), 0) << check_text.str();

    rm::InitRecordManager();
    EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
    *files = ReadRegister(description_);
    ASSERT_TRUE(files->opened) << "open after recovery: " << rm::ErrorNumber();
  }

  void RunRounds(const char* mode, int rounds);
  void RunBatchRounds(int rounds);

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
  rg::RegisterDescription description_;
  Posts model_;
  long operations_ = 0;
  std::map<std::string, rg::Post> committed_codes_;  // batch mode: the posts that must be there
};

int Rounds() {
  if (const char* rounds = std::getenv("KEYRENTAL_CRASH_ROUNDS")) return std::atoi(rounds);
  const char* long_run = std::getenv("KEYRENTAL_LONG");
  return long_run != nullptr && std::string(long_run) == "1" ? 250 : 20;
}

void CrashTest::RunRounds(const char* mode, int rounds) {
  std::mt19937 rng(20240611);
  int clean_opens = 0, rebuilds = 0, in_flight = 0, in_flight_done = 0;
  for (int round = 1; round <= rounds; ++round) {
    uint32_t seed = rng();
    int microseconds = std::uniform_int_distribution<int>(1000, 40000)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed) + ", " +
                 std::to_string(microseconds) + " us");
    std::string report;
    ASSERT_TRUE(RunDriverAndKill(seed, microseconds, mode, &report));
    std::optional<Operation> pending;
    ApplyReport(report, &pending);
    if (HasFatalFailure()) return;

    Files files;
    ASSERT_NO_FATAL_FAILURE(Recover(&clean_opens, &rebuilds, &files));
    ExpectIndexesInStep(files);
    if (pending) ++in_flight;
    if (SamePosts(files.live, model_)) continue;
    ASSERT_TRUE(pending && MatchesWithPending(files.live, *pending))
        << "the files hold:\n" << Describe(files.live) << "the reported operations give:\n"
        << Describe(model_) << (pending ? "in flight: " + std::string(1, pending->kind) + " " +
                                              std::to_string(pending->number) + " " + Describe(pending->post)
                                        : std::string("nothing in flight"));
    ++in_flight_done;
  }
  std::printf("crash test (%s): %d rounds, %ld operations reported, %zu posts at the end; "
              "%d opened clean, %d needed rebuild; %d kills during an operation, %d of them "
              "already in the files\n",
              mode, rounds, operations_, model_.size(), clean_opens, rebuilds, in_flight, in_flight_done);
}

// Batch mode: the adds since the last "B" are in an open lock window (or in
// flight); each of them may be in the files after the kill or not, but every
// add of a committed batch must be there as reported.
void CrashTest::RunBatchRounds(int rounds) {
  std::mt19937 rng(20251225);
  int clean_opens = 0, rebuilds = 0;
  long committed = 0, uncommitted_found = 0, uncommitted_lost = 0;
  for (int round = 1; round <= rounds; ++round) {
    uint32_t seed = rng();
    int microseconds = std::uniform_int_distribution<int>(1000, 40000)(rng);
    SCOPED_TRACE("batch round " + std::to_string(round) + ", seed " + std::to_string(seed) + ", " +
                 std::to_string(microseconds) + " us");
    std::string report;
    ASSERT_TRUE(RunDriverAndKill(seed, microseconds, "batch", &report));
    // Adds of the open window by their code (key 3 is unique), as stored.
    std::map<std::string, rg::Post> window;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof() && !report.empty() && report.back() != '\n') break;  // cut by the kill
      std::vector<std::string> p = Split(line);
      if (p[0] == "I") {
        ASSERT_EQ(p.size(), 6u) << line;
        rg::Post post;
        for (int i = 1; i <= 4; ++i) post.Field(i) = p[static_cast<size_t>(1 + i)];
        post = rg::StoredForm(description_, post);
        window[post.Field(4)] = post;
      } else if (p[0] == "B") {
        committed += static_cast<long>(window.size());
        for (const auto& [code, post] : window) committed_codes_[code] = post;
        window.clear();
      }
    }
    Files files;
    ASSERT_NO_FATAL_FAILURE(Recover(&clean_opens, &rebuilds, &files));
    ExpectIndexesInStep(files);
    std::map<std::string, rg::Post> found;
    for (const auto& [number, post] : files.live) {
      ASSERT_EQ(found.count(post.Field(4)), 0u) << "code " << post.Field(4) << " twice";
      found[post.Field(4)] = post;
    }
    for (const auto& [code, post] : committed_codes_) {
      auto it = found.find(code);
      ASSERT_NE(it, found.end()) << "a committed post is lost: " << Describe(post);
      EXPECT_TRUE(rg::PostsEqual(description_, it->second, post)) << Describe(it->second) << " != " << Describe(post);
    }
    for (const auto& [code, post] : found) {
      if (committed_codes_.count(code) != 0) continue;
      auto it = window.find(code);
      ASSERT_NE(it, window.end()) << "a post nobody added: " << Describe(post);
      EXPECT_TRUE(rg::PostsEqual(description_, post, it->second)) << Describe(post);
      // It survived the kill: the next driver starts from it.
      committed_codes_[code] = post;
      ++uncommitted_found;
    }
    uncommitted_lost += static_cast<long>(window.size()) -
                        std::count_if(window.begin(), window.end(),
                                      [&](const auto& entry) { return found.count(entry.first) != 0; });
  }
  EXPECT_GT(rebuilds, 0) << "no kill came inside a lock window";
  std::printf("crash test (batch): %d rounds, %ld posts committed, %zu posts at the end; %d opened "
              "clean, %d needed rebuild; of the adds in open windows %ld were in the files, %ld not\n",
              rounds, committed, committed_codes_.size(), clean_opens, rebuilds, uncommitted_found,
              uncommitted_lost);
}

// Each change in its own open, as the program's tasks make them.
TEST_F(CrashTest, KilledDriverWithEachChangeInItsOwnOpenLosesNothingReported) {
  RunRounds("task", Rounds());
}

// Many changes in one open, as a lending makes them (adds and updates while
// the three registers stay open).
//
// Many changes in one open: every change after an unlock sets the update
// flag again, so a kill inside any of them is refused at the next open.
TEST_F(CrashTest, KilledDriverWithManyChangesInOneOpenLosesNothingReported) {
  RunRounds("session", Rounds());
}

// An import-like driver (adds in batches, each batch one lock window) killed
// at random: mostly inside a window, which leaves the update flag 1, so the
// register is refused (10010) and rebuilt; every post of a committed batch
// is there afterwards, and no post that was not added.
TEST_F(CrashTest, KilledBatchDriverKeepsEveryCommittedBatch) { RunBatchRounds(Rounds()); }

}  // namespace
}  // namespace keyrental::crash
