// A crash at every write of a change: the change runs on a file seam that,
// after its first N writes, lets no further write reach the disk (as if the
// process had been killed there), for N = 0, 1, 2 ... until the change gets
// through whole. After each crash point the register is recovered as after
// a kill (the record manager forgotten without writing; open, or 10010 and
// keyrental-admin rebuild) and must be clean, with either every post as
// before the change or every post as after it.
//
// Each change is run as the first change after an open and as a later
// change (after an earlier change of the same open was unlocked), and with
// the kill inside the crashing write, which then reaches the disk only in
// part (a torn post or index page).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "crash_model.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/registers.h"
#include "repair.h"
#include "support/temp_root.h"

namespace keyrental::crash {
namespace {

namespace fs = std::filesystem;
namespace rg = registers;
namespace rm = recordmgr;
using platform::DosHandle;

// The process dies: thrown by the seam below at its crash point.
struct Killed {};

// Lets the first `limit` writes (and deletions) through; the next one is
// not made and the process is killed there (Killed is thrown), so nothing
// after the crash point reaches the disk. With `torn`, the kill comes in
// the middle of that write: its first 1 .. count-1 bytes (drawn from the
// crash point) reach the file.
class CrashAfterWrites : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void Arm(int limit, bool torn = false, unsigned seed = 0) {
    limit_ = limit;
    writes_ = 0;
    crashed_ = false;
    torn_ = torn;
    random_.seed(static_cast<unsigned>(limit) * 7919u + seed * 104729u + 17u);
  }
  bool crashed() const { return crashed_; }
  // Bytes of the crashing write that reached the file (torn writes).
  size_t torn_bytes() const { return torn_bytes_; }
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override {
    if (torn_ && limit_ >= 0 && writes_ == limit_ && c > 1) {
      torn_bytes_ = 1 + static_cast<size_t>(random_() % (c - 1));
      size_t done = 0;
      target().Write(h, b, torn_bytes_, &done);
    }
    Count();
    return target().Write(h, b, c, d);
  }
  int Delete(std::string_view n) override {
    Count();
    return target().Delete(n);
  }

 private:
  void Count() {
    if (limit_ < 0 || ++writes_ <= limit_) return;
    crashed_ = true;
    limit_ = -1;
    throw Killed{};
  }
  int limit_ = -1;
  int writes_ = 0;
  bool crashed_ = false;
  bool torn_ = false;
  size_t torn_bytes_ = 0;
  std::mt19937 random_;
};

using Posts = std::map<int32_t, rg::Post>;

enum class Change { kAdd, kAddIntoFreeSlot, kUpdate, kDelete };

const char* ChangeName(Change change) {
  switch (change) {
    case Change::kAdd: return "AddPost";
    case Change::kAddIntoFreeSlot: return "AddPost into a deleted slot";
    case Change::kUpdate: return "UpdatePost of every key";
    case Change::kDelete: return "DeletePost";
  }
  return "";
}

rg::Post MakePost(int i) {
  rg::Post post;
  post.Field(1) = std::to_string(1000 + i);
  post.Field(2) = "Namn" + std::to_string(i * 7 % 131);
  post.Field(3) = "Ort" + std::to_string(i % 9);
  post.Field(4) = "K" + std::to_string(1000 + i);
  return post;
}

class CrashPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("points");
    root_ = temp_root_->path();
    data_ = root_ + "/C/ZEK/NYCKEL/DATA";
    saved_ = root_ + "/saved";
    saved_with_hole_ = root_ + "/saved-with-hole";
    fs::create_directories(data_);
    description_ = rg::BuildDescription(CrashLayout());
    // 120 posts (trees of two levels); a second copy with post 7 deleted
    // (a free slot for the next add).
    Start();
    ASSERT_EQ(rg::CreateRegister(kCrashName, CrashLayout()), "");
    rg::RegisterHandle h = Open();
    for (int i = 1; i <= 120; ++i) {
      rg::Post post = MakePost(i);
      int32_t number = 0;
      EXPECT_EQ(rg::AddPost(h, number, post).error, 0);
    }
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    fs::copy(data_, saved_);
    Start();
    h = Open();
    rg::Post seventh;
    rg::ReadPost(h, 7, seventh);
    EXPECT_EQ(rg::DeletePost(h, 7, seventh).error, 0);
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    fs::copy(data_, saved_with_hole_);
  }
  void TearDown() override {
    platform::SetFiles(nullptr);
    rg::ResetRegistersForTest();
    rm::ResetRecordManagerForTest();
    platform::SetConsole(nullptr);
    temp_root_.reset();
  }

  void Start() {
    rg::ResetRegistersForTest();
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    rg::ZEKINIT(rm::FreeMemory() - rm::kDefaultPageBudget, false);
  }
  rg::RegisterHandle Open() {
    rg::RegisterHandle h = 0;
    EXPECT_EQ(rg::OpenRegister(h, kCrashPath, 'C').error, 0);
    if (h != 0) rg::SelectKey(h, 1);
    return h;
  }

  // The live posts as the files hold them, after the recovery a kill needs.
  // Empty with a failure when the register cannot be made clean.
  Posts Recover(bool* rebuilt) {
    *rebuilt = false;
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
    rm::Fileblock* fb = nullptr;
    rm::Status result = rm::OpenFileblock(fb, kCrashName);
    if (result.ok()) {
      EXPECT_EQ(rm::CloseFileblock(fb).error, 0);
    } else {
      EXPECT_EQ(rm::ErrorNumber(), rm::kErrIndexCorrupt);
      rm::ResetRecordManagerForTest();
      std::ostringstream progress;
      EXPECT_EQ(admin::repair::RebuildRegister(kCrashName, progress), "") << progress.str();
      *rebuilt = true;
    }
    rm::ResetRecordManagerForTest();
    admin::repair::CheckReport check = admin::repair::CheckRegister(kCrashName);
    std::ostringstream text;
    admin::repair::PrintReport(check, text);
    EXPECT_EQ(check.ExitCode(), 0) << text.str();
    Posts posts;
    Start();
    rg::RegisterHandle h = Open();
    if (h == 0) return posts;
    for (;;) {
      int32_t number = 0;
      rg::Post post;
      rg::ReadNextPost(h, number, post);
      if (number == 0) break;
      posts[number] = post;
    }
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    return posts;
  }

  // The posts that differ between two states, for failure messages.
  std::string Diff(const Posts& files, const Posts& expected) const {
    std::string text;
    auto show = [](const rg::Post& p) {
      return p.Field(1) + "|" + p.Field(2) + "|" + p.Field(3) + "|" + p.Field(4);
    };
    for (const auto& [number, post] : files) {
      auto it = expected.find(number);
      if (it == expected.end()) text += " extra " + std::to_string(number) + " " + show(post) + ";";
      else if (!rg::PostsEqual(description_, post, it->second))
        text += " " + std::to_string(number) + " is " + show(post) + " not " + show(it->second) + ";";
    }
    for (const auto& [number, post] : expected) {
      if (files.count(number) == 0) text += " missing " + std::to_string(number) + " " + show(post) + ";";
    }
    return text;
  }

  bool Same(const Posts& a, const Posts& b) const {
    if (a.size() != b.size()) return false;
    for (const auto& [number, post] : a) {
      auto it = b.find(number);
      if (it == b.end() || !rg::PostsEqual(description_, post, it->second)) return false;
    }
    return true;
  }

  // Runs the sweep for one change; returns the number of crash points.
  int Sweep(Change change, bool later_change, bool torn = false, unsigned seed = 0) {
    int points = 0;
    for (int limit = 0; limit < 1000; ++limit) {
      SCOPED_TRACE("crash after write " + std::to_string(limit));
      fs::remove_all(data_);
      fs::copy(change == Change::kAddIntoFreeSlot ? saved_with_hole_ : saved_, data_);
      Start();
      Posts before;
      rg::RegisterHandle h = Open();
      for (int32_t number = rg::FirstPost(h, 1); number != 0; number = rg::StepForward(h, 1)) {
        rg::ReadPost(h, number, before[number]);
      }
      rg::SelectKey(h, 1);
      if (later_change) {  // an earlier change of this open, unlocked
        rg::Post old_post = before[50];
        rg::Post post = old_post;
        post.Field(3) = "Tidigare";
        EXPECT_EQ(rg::UpdatePost(h, 50, post, old_post).error, 0);
        before[50] = post;
      }
      Posts after = before;
      std::optional<rg::Post> added;  // an add's post: its number is known only afterwards
      CrashAfterWrites crash(platform::Files());
      platform::SetFiles(&crash);
      crash.Arm(limit, torn, seed);
      try {
        if (change == Change::kAdd || change == Change::kAddIntoFreeSlot) {
          rg::Post post = MakePost(900);
          added = rg::StoredForm(description_, post);
          int32_t number = 0;
          EXPECT_EQ(rg::AddPost(h, number, post).error, 0);
        } else if (change == Change::kUpdate) {
          rg::Post old_post = before[30];
          rg::Post post = MakePost(901);  // every key text changes
          after[30] = rg::StoredForm(description_, post);
          EXPECT_EQ(rg::UpdatePost(h, 30, post, old_post).error, 0);
        } else {
          after.erase(60);
          EXPECT_EQ(rg::DeletePost(h, 60, before[60]).error, 0);
        }
      } catch (const Killed&) {
      } catch (const platform::ProgramExit&) {
        ADD_FAILURE() << "the change stopped the program: " << console_.Text();
      } catch (const platform::ScriptConsole::ScriptExhausted&) {
        ADD_FAILURE() << "the change showed a box: " << console_.Text();
      }
      bool crashed = crash.crashed();
      // The kill: the process and its buffers are gone, nothing more is written.
      rg::ResetRegistersForTest();
      rm::ResetRecordManagerForTest();
      platform::SetFiles(nullptr);
      bool rebuilt = false;
      Posts files = Recover(&rebuilt);
      if (added) {  // the new post is the one number the files have beyond `before`
        for (const auto& [number, post] : files) {
          if (before.count(number) == 0) after[number] = *added;
        }
        if (after.size() != before.size() + 1) after[0] = *added;  // not there: no match
      }
      if (crashed && torn) {
        // A torn write leaves the post being changed in doubt (part old,
        // part new, or not there); every other post must be as before, and
        // Recover has required the files clean on open or after the rebuild
        // that the refusal (10010) called for.
        ++points;
        Posts others = files;
        Posts others_before = before;
        for (const auto& [number, post] : files) {
          if (before.count(number) == 0) others.erase(number);
        }
        for (int32_t changed : {30, 60}) {
          if ((changed == 30 && change == Change::kUpdate) || (changed == 60 && change == Change::kDelete)) {
            others.erase(changed);
            others_before.erase(changed);
          }
        }
        EXPECT_TRUE(Same(others, others_before))
            << "a post that was not changed differs after a write torn at byte " << crash.torn_bytes()
            << (rebuilt ? " (after a rebuild)" : " (opened without 10010)") << ":"
            << Diff(others, others_before);
      } else if (crashed) {
        ++points;
        EXPECT_TRUE(Same(files, before) || Same(files, after))
            << "the files hold " << files.size() << " posts, neither the state before ("
            << before.size() << ") nor after (" << after.size() << ") the change"
            << (rebuilt ? " (after a rebuild)" : " (opened without 10010)") << "\n  against before:"
            << Diff(files, before) << "\n  against after:" << Diff(files, after);
      } else {
        EXPECT_TRUE(Same(files, after)) << "the change got through but is not in the files";
        EXPECT_FALSE(rebuilt);
        break;
      }
      if (HasFailure()) break;
    }
    return points;
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_, data_, saved_, saved_with_hole_;
  rg::RegisterDescription description_;
  platform::ScriptConsole console_;
};

TEST_F(CrashPointsTest, FirstChangeAfterOpenCrashedAtEveryWrite) {
  platform::SetConsole(&console_);
  for (Change change : {Change::kAdd, Change::kAddIntoFreeSlot, Change::kUpdate, Change::kDelete}) {
    SCOPED_TRACE(ChangeName(change));
    int points = Sweep(change, false);
    EXPECT_GT(points, 1) << "the change made too few writes to be tested";
    std::printf("crash points, first change, %s: %d\n", ChangeName(change), points);
    if (HasFailure()) return;
  }
}

// A later change of the same open, crashed at each of its writes: the
// update flag was set again by that change, so the next open refuses the
// half-done files with 10010 and rebuild mends them.
TEST_F(CrashPointsTest, LaterChangeCrashedAtEveryWrite) {
  platform::SetConsole(&console_);
  for (Change change : {Change::kAdd, Change::kAddIntoFreeSlot, Change::kUpdate, Change::kDelete}) {
    SCOPED_TRACE(ChangeName(change));
    int points = Sweep(change, true);
    EXPECT_GT(points, 1) << "the change made too few writes to be tested";
    std::printf("crash points, later change, %s: %d\n", ChangeName(change), points);
  }
}

// The kill comes inside the crashing write, which reaches the file only in
// part: a torn post, index page or header. The register must open clean or
// be refused with 10010 and rebuilt clean, losing no other post. Each crash
// point is cut at 3 offsets (KEYRENTAL_LONG=1: 24).
TEST_F(CrashPointsTest, KilledInsideAWriteLeavesOnlyTheChangedPostInDoubt) {
  platform::SetConsole(&console_);
  const char* long_form = std::getenv("KEYRENTAL_LONG");
  const unsigned seeds = long_form != nullptr && std::string(long_form) == "1" ? 24 : 3;
  for (unsigned seed = 0; seed < seeds; ++seed) {
  for (bool later : {false, true}) {
    for (Change change : {Change::kAdd, Change::kAddIntoFreeSlot, Change::kUpdate, Change::kDelete}) {
      SCOPED_TRACE(std::string(ChangeName(change)) + (later ? ", later change" : ", first change") +
                   ", offsets " + std::to_string(seed));
      int points = Sweep(change, later, true, seed);
      EXPECT_GT(points, 1) << "the change made too few writes to be tested";
      if (seed == 0) {
        std::printf("torn crash points, %s change, %s: %d\n", later ? "later" : "first",
                    ChangeName(change), points);
      }
      if (HasFailure()) return;
    }
  }
  }
}

}  // namespace
}  // namespace keyrental::crash
