// Fault sweep of the register layer's changes: for each change operation
// and each write it makes (counted by a run without faults), that one write
// fails, as
//   - a full disk: a short write (nothing, or one byte, written), and
//   - a drive that is not ready (the critical error),
// once, or from that write on (the disk stays full, the drive stays away),
// and then:
//   - when the operation stopped the program, the box is "ISAMFEL " with
//     the record manager's number for that fault (10075 / 10110) and one of
//     the operation's codes; every register is closed; the files are clean
//     (or the update flag is set, the open gives 10010 and keyrental-admin
//     rebuild makes them clean) and hold every post as before the change:
//     the undo was done;
//   - when the operation returned (the record manager keeps a page it could
//     not write and writes it at the next unlock or close), the register
//     closes (with the box "01-1", which does not stop the program, when the
//     close cannot write either), the files are clean (or rebuilt clean) and
//     hold the change;
//   - no file handle stays open; under ASan, nothing leaks.
// The close after the change is part of each run (it writes nothing more
// after a clean unlock; after an absorbed fault it writes what was kept).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/registers.h"
#include "repair.h"
#include "screen/screen.h"
#include "support/register_posts.h"
#include "support/temp_root.h"

namespace keyrental::faults {
namespace {

namespace fs = std::filesystem;
namespace rg = registers;
namespace rm = recordmgr;
using Fault = platform::FaultInjectingFiles::Fault;
using Op = platform::FaultInjectingFiles::Op;

constexpr const char* kPath = "\\ZEK\\NYCKEL\\DATA\\FELREG";
constexpr const char* kName = "C:\\ZEK\\NYCKEL\\DATA\\FELREG";

// The shared four-key layout: fields Nr (9), Namn (20), Ort (10), Kod (5);
// key 1 Nr, key 2 Namn upper-cased, key 3 Kod unique, key 4 Ort + Nr.

rg::Post MakePost(int i) {
  rg::Post post;
  post.Field(1) = std::to_string(1000 + i);
  post.Field(2) = "Namn" + std::to_string(i * 7 % 131);
  post.Field(3) = "Ort" + std::to_string(i % 9);
  post.Field(4) = "K" + std::to_string(1000 + i);
  return post;
}

using Posts = std::map<int32_t, rg::Post>;

// Records the press-any-key boxes (row 12 inside the frame) and answers
// each with Enter.
class BoxConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override {
    if (Row(13).find("Tryck p") != std::string::npos) {
      std::string text;
      for (int column = 3; column <= 78; ++column) text += static_cast<char>(page().at(column, 12).character);
      size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
      boxes.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
    }
    return 13;
  }
  std::vector<std::string> boxes;
};

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

enum class Change { kAdd, kAddIntoFreeSlot, kUpdate, kUpdateOneKey, kDelete };

// What the files must hold after a stop with a given code.
enum class Left { kBefore, kAfter, kEither };

struct ChangeCase {
  Change change;
  const char* name;                    // also the test's name
  std::map<std::string, Left> codes;   // the boxes the change may stop with
};

// The change's own codes stop after its undo: the posts as before. The undo's
// own steps ("14-1" RemoveKeys, "15-1" InsertKeys, "19-3" the old record)
// fail only when the fault lasts: the undo is cut short and the rebuild
// keeps what reached the data file, old or new post. UpdatePost's last step
// positions the key on the changed post ("13-1"): the change is done.
const ChangeCase kChanges[] = {
    {Change::kAdd, "AddPost",
     {{"16-1", Left::kBefore}, {"16-2", Left::kBefore}, {"14-1", Left::kEither}}},
    {Change::kAddIntoFreeSlot, "AddPostIntoADeletedSlot",
     {{"16-1", Left::kBefore}, {"16-2", Left::kBefore}, {"14-1", Left::kEither}}},
    {Change::kUpdate, "UpdatePostOfEveryKey",
     {{"20-1", Left::kBefore}, {"20-2", Left::kBefore}, {"20-3", Left::kBefore},
      {"19-3", Left::kEither}, {"14-1", Left::kEither}, {"15-1", Left::kEither},
      {"13-1", Left::kAfter}}},
    {Change::kUpdateOneKey, "UpdatePostOfKey2",
     {{"20-1", Left::kBefore}, {"20-2", Left::kBefore}, {"20-3", Left::kBefore},
      {"19-3", Left::kEither}, {"14-1", Left::kEither}, {"15-1", Left::kEither},
      {"13-1", Left::kAfter}}},
    {Change::kDelete, "DeletePost",
     {{"18-1", Left::kBefore}, {"18-2", Left::kBefore}, {"15-1", Left::kEither}}},
};

struct FaultKind {
  const char* name;   // also the test's name
  int error;          // DOS error of the write
  long short_bytes;   // with error 0: bytes really written
  bool persistent;    // every later write fails too (the disk stays full)
  int number;         // the record manager's number for it
};

const FaultKind kKinds[] = {
    {"DiskFullNothingWritten", platform::kDosOk, 0, false, rm::kErrFileWrite},
    {"DiskFullOneByteWritten", platform::kDosOk, 1, false, rm::kErrFileWrite},
    {"DriveNotReady", platform::kDosDriveNotReady, -1, false, rm::kErrDriveNotReady},
    {"DiskStaysFull", platform::kDosOk, 0, true, rm::kErrFileWrite},
    {"DriveStaysNotReady", platform::kDosDriveNotReady, -1, true, rm::kErrDriveNotReady},
};

struct SweepCase {
  ChangeCase change;
  FaultKind kind;
};

// Every change with every kind of fault. The sweep once found that a failed
// record or chain-link write left the update flag 0 on files that no longer
// matched their header, and that a post could lose its header in a failed
// delete; those cases run here like all others.
std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const ChangeCase& change : kChanges) {
    for (const FaultKind& kind : kKinds) cases.push_back({change, kind});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.change.name) + "_" + info.param.kind.name;
}

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.change.name << ", " << c.kind.name; }

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    temp_root_.emplace("faults");
    root_ = temp_root_->path();
    data_ = temp_root_->MakeDataDirectory('C');
    platform::SetConsole(&console_);
    screen::InitScreen();
    description_ = rg::BuildDescription(test_support::FourKeyLayout());
    // 300 posts (trees of two and three levels, more pages than the page
    // ring holds), post 7 deleted; a copy without the deletion.
    Start();
    ASSERT_EQ(rg::CreateRegister(kName, test_support::FourKeyLayout()), "");
    rg::RegisterHandle h = Open();
    for (int i = 1; i <= 300; ++i) {
      rg::Post post = MakePost(i);
      int32_t number = 0;
      EXPECT_EQ(rg::AddPost(h, number, post).error, 0);
    }
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    fs::copy(data_, root_ + "/full");
    Start();
    h = Open();
    rg::Post seventh;
    rg::ReadPost(h, 7, seventh);
    EXPECT_EQ(rg::DeletePost(h, 7, seventh).error, 0);
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    fs::copy(data_, root_ + "/hole");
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
    EXPECT_EQ(rg::OpenRegister(h, kPath, 'C').error, 0);
    if (h != 0) rg::SelectKey(h, 1);
    return h;
  }
  Posts ReadAll(rg::RegisterHandle h) {
    Posts posts;
    for (int32_t number = rg::FirstPost(h, 1); number != 0; number = rg::StepForward(h, 1)) {
      rg::ReadPost(h, number, posts[number]);
    }
    rg::SelectKey(h, 1);
    return posts;
  }

  // The files after the run: clean as they are, or refused with 10010 and
  // rebuilt clean. Returns the posts they hold; `*rebuilt` tells which.
  Posts Recover(bool* rebuilt) {
    *rebuilt = false;
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
    rm::Fileblock* fb = nullptr;
    rm::Status result = rm::OpenFileblock(fb, kName);
    if (result.ok()) {
      EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << "close " << rm::ErrorNumber();
    } else {
      EXPECT_EQ(rm::ErrorNumber(), rm::kErrIndexCorrupt);
      rm::ResetRecordManagerForTest();
      std::ostringstream progress;
      EXPECT_EQ(admin::repair::RebuildRegister(kName, progress), "") << progress.str();
      *rebuilt = true;
    }
    rm::ResetRecordManagerForTest();
    admin::repair::CheckReport check = admin::repair::CheckRegister(kName);
    std::ostringstream text;
    admin::repair::PrintReport(check, text);
    EXPECT_EQ(check.ExitCode(), 0) << text.str();
    Start();
    rg::RegisterHandle h = Open();
    Posts posts = h != 0 ? ReadAll(h) : Posts{};
    EXPECT_EQ(rg::CloseAllRegisters().error, 0);
    return posts;
  }

  // The posts that differ from `expected`, for failure messages.
  std::string Diff(const Posts& files, const Posts& expected) const {
    auto show = [](const rg::Post& p) {
      return p.Field(1) + "|" + p.Field(2) + "|" + p.Field(3) + "|" + p.Field(4);
    };
    std::string text;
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

  struct Outcome {
    bool stopped = false;  // the program was stopped (ProgramExit)
    int writes = 0;        // writes the run made under the seam
    bool fired = false;
  };

  // One run of `change` on fresh files with `fault` armed (nth 0: none).
  // `before` and `after` receive the posts before and as the change makes them.
  Outcome RunChange(Change change, const Fault& fault, Posts* before, Posts* after) {
    Outcome outcome;
    fs::remove_all(data_);
    fs::copy(root_ + (change == Change::kAddIntoFreeSlot ? "/hole" : "/full"), data_);
    console_.boxes.clear();
    Start();
    rg::RegisterHandle h = Open();
    *before = ReadAll(h);
    *after = *before;
    platform::FaultInjectingFiles faults(platform::Files());
    platform::SetFiles(&faults);
    faults.Arm(fault.nth > 0 ? fault : Fault{Op::kWrite, 1000000, 0, -1, false});
    try {
      switch (change) {
        case Change::kAdd:
        case Change::kAddIntoFreeSlot: {
          rg::Post post = MakePost(900);
          int32_t number = 0;
          EXPECT_EQ(rg::AddPost(h, number, post).error, 0);
          (*after)[number] = rg::StoredForm(description_, post);
          break;
        }
        case Change::kUpdate:
        case Change::kUpdateOneKey: {
          rg::Post old_post = (*before)[150];
          rg::Post post = old_post;
          if (change == Change::kUpdateOneKey) {
            post.Field(2) = "Ändrat namn";
          } else {
            post = MakePost(901);  // every key text changes
          }
          (*after)[150] = rg::StoredForm(description_, post);
          EXPECT_EQ(rg::UpdatePost(h, 150, post, old_post).error, 0);
          break;
        }
        case Change::kDelete:
          after->erase(200);
          EXPECT_EQ(rg::DeletePost(h, 200, (*before)[200]).error, 0);
          break;
      }
      // A fault that hit the unlock leaves the lock held; the close then
      // reports it (10321, box "01-1"), which the checks below expect.
      (void)rg::CloseRegister(h);
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, registers::kRegisterStopExitCode);
      outcome.stopped = true;
    }
    outcome.writes = faults.calls(Op::kWrite);
    outcome.fired = faults.fired();
    platform::SetFiles(nullptr);
    EXPECT_EQ(rg::OpenRegisterCount(), 0) << "a register stayed open";
    return outcome;
  }

  // The sweep of GetParam()'s change under its kind of fault.
  void Sweep();

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_, data_;
  rg::RegisterDescription description_;
  BoxConsole console_;
};

void FaultSweepTest::Sweep() {
  const ChangeCase& c = GetParam().change;
  const FaultKind& kind = GetParam().kind;
  Posts before, after;
  Outcome clean = RunChange(c.change, Fault{Op::kWrite, 0, 0, -1, false}, &before, &after);
  ASSERT_FALSE(clean.stopped) << "the change failed without a fault: "
                              << (console_.boxes.empty() ? "" : console_.boxes.front());
  const int writes = clean.writes;  // the change's writes, its unlock and close included
  ASSERT_GT(writes, 1);
  int stops = 0, absorbed = 0, rebuilds = 0;
  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth) + " of " + std::to_string(writes));
    int descriptors = OpenDescriptors();
    Outcome run = RunChange(c.change, Fault{Op::kWrite, nth, kind.error, kind.short_bytes, kind.persistent},
                            &before, &after);
    ASSERT_TRUE(run.fired);
    // With a lasting fault the close cannot write either and the record
    // manager keeps the Fileblock open (see CloseThatCannotWrite... below);
    // the handles are released by the recovery's reset.
    if (!kind.persistent) {
      EXPECT_EQ(OpenDescriptors(), descriptors) << "a file handle stayed open";
    }
    bool rebuilt = false;
    Posts files = Recover(&rebuilt);
    rebuilds += rebuilt ? 1 : 0;
    if (run.stopped) {
      ++stops;
      ASSERT_FALSE(console_.boxes.empty());
      const std::string& box = console_.boxes.front();
      std::optional<Left> left;
      for (const auto& [code, what] : c.codes) {
        if (box == rg::ErrorBoxText(kind.number, code)) left = what;
      }
      EXPECT_TRUE(left.has_value()) << "box: " << box;
      // The stop's close may fail too: the fault again, the lock the failed
      // unlock kept (10321), or a close that knows the files are not sound
      // (10160, the update flag left 1).
      for (size_t i = 1; i < console_.boxes.size(); ++i) {
        const std::string& close_box = console_.boxes[i];
        EXPECT_TRUE(close_box == rg::ErrorBoxText(kind.number, "02-1") ||
                    close_box == rg::ErrorBoxText(rm::kErrCloseLocked, "02-1") ||
                    close_box == rg::ErrorBoxText(rm::kErrNotClosed, "02-1"))
            << "box: " << close_box;
      }
      if (left == Left::kBefore) {
        EXPECT_TRUE(Same(files, before)) << "the undo did not restore the posts after " << box
                                         << (rebuilt ? " (rebuilt)" : "");
      } else if (left == Left::kAfter) {
        EXPECT_TRUE(Same(files, after)) << "the done change is not in the files after " << box
                                        << (rebuilt ? " (rebuilt)" : "") << ":" << Diff(files, after);
      } else if (left == Left::kEither) {
        EXPECT_TRUE(Same(files, before) || Same(files, after))
            << "the files hold neither the old nor the new posts after " << box
            << "\n  against the old:" << Diff(files, before) << "\n  against the new:" << Diff(files, after);
      }
    } else {
      ++absorbed;
      for (const std::string& box : console_.boxes) {  // only the close may fail
        EXPECT_TRUE(box == rg::ErrorBoxText(kind.number, "01-1") ||
                    box == rg::ErrorBoxText(rm::kErrCloseLocked, "01-1") ||
                    box == rg::ErrorBoxText(rm::kErrNotClosed, "01-1"))
            << "box: " << box;
      }
      EXPECT_TRUE(Same(files, after)) << "the change is not in the files" << (rebuilt ? " (rebuilt)" : "");
    }
  }
  std::printf("fault sweep: %s, %s: %d faults (one per write); %d stopped with the undo, "
              "%d returned (the change kept and written later), %d needed rebuild\n",
              c.name, kind.name, writes, stops, absorbed, rebuilds);
}

TEST_P(FaultSweepTest, EveryWriteFailsInTurn) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Changes, FaultSweepTest, ::testing::ValuesIn(Cases()), CaseName);

// When the disk stays full, the unlock at the end of a change cannot write
// its pages and CloseRegister's close fails with 10321 ("01-1", which does
// not stop the program). The Fileblock is given up: no handle stays open and
// none of its old pages can later be written over the files.
TEST_F(FaultSweepTest, CloseThatCannotWriteLeavesNoFileblockOpen) {
  Posts before, after;
  int descriptors = OpenDescriptors();
  // The disk fills at the first write of the unlock (after the record).
  Outcome run = RunChange(Change::kAdd, Fault{Op::kWrite, 3, platform::kDosOk, 0, true}, &before, &after);
  ASSERT_TRUE(run.fired);
  ASSERT_FALSE(run.stopped);
  ASSERT_EQ(console_.boxes.size(), 1u);
  EXPECT_EQ(console_.boxes[0], rg::ErrorBoxText(rm::kErrCloseLocked, "01-1"));
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the Fileblock's files stayed open";
  // The half-written change is left marked: the next open asks for a rebuild.
  std::ifstream data(data_ + "/FELREG.DAT", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(data), {});
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes[20], 1) << "update flag";
}

// An import's batches under a full disk: 3 batches of 120 adds (each one
// lock window; the 8 page buffers must write pages on the way) into the
// 300 posts, with write N failing (once, or the disk staying full), N over
// the run's writes (a sample of them; KEYRENTAL_LONG=1: every one). The run
// goes as keyrental-admin import: a batch counts as added only once its
// CommitBatch returned. Afterwards the fault is reported (a stop box, a
// failed commit or the close's box), no register and no file handle is left
// open (so no lock is held), and the recovered files hold every post before
// the run and every post of a committed batch; any other post in them is one
// the run added.
class BatchFaultTest : public FaultSweepTest {};

TEST_F(BatchFaultTest, FullDiskInALockWindowLosesNoCommittedBatchAndKeepsNoLock) {
  constexpr int kBatches = 3, kBatchPosts = 120;
  struct Run {
    bool stopped = false, commit_failed = false;
    int committed = 0;  // posts of the committed batches
    int writes = 0;
    bool fired = false;
  };
  auto run_import = [&](const Fault& fault, Posts* before) {
    Run run;
    fs::remove_all(data_);
    fs::copy(root_ + "/full", data_);
    console_.boxes.clear();
    Start();
    rg::RegisterHandle h = Open();
    *before = ReadAll(h);
    platform::FaultInjectingFiles faults(platform::Files());
    platform::SetFiles(&faults);
    faults.Arm(fault.nth > 0 ? fault : Fault{Op::kWrite, 1000000, 0, -1, false});
    try {
      EXPECT_EQ(rg::BeginBatch(h).error, 0);
      for (int b = 0; b < kBatches && !run.commit_failed; ++b) {
        for (int i = 0; i < kBatchPosts; ++i) {
          rg::Post post = MakePost(2000 + b * kBatchPosts + i);
          int32_t number = 0;
          EXPECT_EQ(rg::AddPost(h, number, post).error, 0);
        }
        if (rg::CommitBatch(h).ok()) {
          run.committed += kBatchPosts;
        } else {
          run.commit_failed = true;
        }
      }
      (void)rg::CloseRegister(h);
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, registers::kRegisterStopExitCode);
      run.stopped = true;
    }
    run.writes = faults.calls(Op::kWrite);
    run.fired = faults.fired();
    platform::SetFiles(nullptr);
    EXPECT_EQ(rg::OpenRegisterCount(), 0) << "a register stayed open";
    return run;
  };

  Posts before;
  const Run clean = run_import(Fault{Op::kWrite, 0, 0, -1, false}, &before);
  ASSERT_FALSE(clean.stopped || clean.commit_failed);
  ASSERT_EQ(clean.committed, kBatches * kBatchPosts);
  const int writes = clean.writes;
  ASSERT_GT(writes, 3 * kBatches) << "the windows wrote too little to test";
  const char* long_form = std::getenv("KEYRENTAL_LONG");
  const int stride = long_form != nullptr && std::string(long_form) == "1" ? 1 : std::max(1, writes / 40);
  for (const bool persistent : {false, true}) {
    int stops = 0, failed_commits = 0, absorbed = 0;
    for (int nth = 1; nth <= writes; nth += (nth <= 4 || nth + stride > writes ? 1 : stride)) {
      SCOPED_TRACE("write " + std::to_string(nth) + " of " + std::to_string(writes) +
                   (persistent ? ", the disk stays full" : ", once"));
      const int descriptors = OpenDescriptors();
      Run run = run_import(Fault{Op::kWrite, nth, platform::kDosOk, 0, persistent}, &before);
      ASSERT_TRUE(run.fired);
      EXPECT_EQ(OpenDescriptors(), descriptors) << "a file handle (and with it the lock) stayed open";
      if (run.stopped) {
        ++stops;
      } else if (run.commit_failed) {
        ++failed_commits;
      } else {
        ++absorbed;
        // Only a close that wrote what a fault kept may say so.
        for (const std::string& box : console_.boxes) {
          EXPECT_TRUE(box.find("01-1") != std::string::npos) << "box: " << box;
        }
      }
      if (persistent) {
        EXPECT_TRUE(run.stopped || run.commit_failed || !console_.boxes.empty())
            << "a full disk went unreported";
      }
      bool rebuilt = false;
      Posts files = Recover(&rebuilt);
      std::map<std::string, rg::Post> by_code;
      for (const auto& [number, post] : files) by_code[post.Field(4)] = post;
      for (const auto& [number, post] : before) {
        ASSERT_TRUE(by_code.count(post.Field(4)) != 0) << "a post from before the import is lost";
      }
      for (int i = 0; i < run.committed; ++i) {
        rg::Post post = rg::StoredForm(description_, MakePost(2000 + i));
        auto it = by_code.find(post.Field(4));
        ASSERT_TRUE(it != by_code.end()) << "post " << i << " of a committed batch is lost"
                                         << (rebuilt ? " (rebuilt)" : "");
        EXPECT_TRUE(rg::PostsEqual(description_, it->second, post));
      }
      EXPECT_LE(files.size(), before.size() + static_cast<size_t>(kBatches * kBatchPosts));
      for (const auto& [code, post] : by_code) {
        const int i = std::stoi(code.substr(1)) - 3000;  // MakePost(2000 + i) has the code K(3000 + i)
        if (i < 0) continue;
        ASSERT_LT(i, kBatches * kBatchPosts) << "a post nobody added: " << code;
        EXPECT_TRUE(rg::PostsEqual(description_, post, rg::StoredForm(description_, MakePost(2000 + i))));
      }
    }
    std::printf("batch fault sweep (%s): %d writes; %d stopped, %d failed commits, %d absorbed\n",
                persistent ? "the disk stays full" : "once", writes, stops, failed_commits, absorbed);
  }
}

}  // namespace
}  // namespace keyrental::faults
