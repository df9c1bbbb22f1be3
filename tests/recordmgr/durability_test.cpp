// The order in which a change reaches the disk, as the file seam sees it:
// the update flag 1 synced before any page or record of the change, every
// page and record synced before the header that clears the flag, and that
// header synced before the unlock (or close) returns. Batches: nothing is
// synced between BeginBatch and CommitBatch, the flag stays 1 on disk, and
// CommitBatch ends with the same barrier as an unlock.
#include <map>
#include <string>
#include <vector>

#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

using platform::DosHandle;

// One call of the seam: a write ("W"), a sync ("S") or a truncation ("T"),
// of the data ("DAT"), index ("IX") or dialog ("DIA") file.
struct Event {
  std::string kind;
  std::string file;
  int64_t offset = 0;
  std::string bytes;
};

class TraceFiles : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Open(std::string_view n, platform::OpenMode m, DosHandle* h) override {
    int error = target().Open(n, m, h);
    if (error == platform::kDosOk) names_[*h] = Extension(n);
    return error;
  }
  int Create(std::string_view n, DosHandle* h) override {
    int error = target().Create(n, h);
    if (error == platform::kDosOk) names_[*h] = Extension(n);
    return error;
  }
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override {
    int64_t at = 0;
    target().Seek(h, 0, platform::SeekFrom::kCurrent, &at);
    events.push_back({c == 0 ? "T" : "W", names_[h], at, std::string(static_cast<const char*>(b), c)});
    return target().Write(h, b, c, d);
  }
  int Sync(DosHandle h) override {
    events.push_back({"S", names_[h], 0, ""});
    return target().Sync(h);
  }

  std::vector<Event> events;

 private:
  static std::string Extension(std::string_view n) {
    size_t dot = n.rfind('.');
    return dot == std::string_view::npos ? "" : std::string(n.substr(dot + 1));
  }
  std::map<DosHandle, std::string> names_;
};

bool IsFlag(const Event& e, char value) {
  return e.kind == "W" && e.file == "DAT" && e.offset == 20 && e.bytes == std::string(1, value);
}
bool IsHeader(const Event& e, char flag) {
  return e.kind == "W" && e.file == "DAT" && e.offset == 0 && e.bytes.size() == 21 &&
         e.bytes[20] == flag;
}
// A write of the change itself: a record or chain link of the data file, or
// a page or key header of the index file.
bool IsChangeWrite(const Event& e) {
  return (e.kind == "W" || e.kind == "T") && (e.file == "IX" || (e.file == "DAT" && e.offset >= 21));
}
bool IsSync(const Event& e, const char* file) { return e.kind == "S" && e.file == file; }

std::string Show(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) {
    text += " " + e.kind + ":" + e.file;
    if (e.kind != "S") text += "@" + std::to_string(e.offset) + "+" + std::to_string(e.bytes.size());
  }
  return text;
}

// Checks one change's events: flag 1, sync of the data file, the change's
// writes, syncs of both files, the header with flag 0 (or its flag byte),
// sync of the data file, and nothing after that.
void ExpectOneBarrieredChange(const std::vector<Event>& ev) {
  SCOPED_TRACE("events:" + Show(ev));
  ASSERT_GE(ev.size(), 6u);
  EXPECT_TRUE(IsFlag(ev[0], 1)) << "the first write of the change must be the flag 1";
  EXPECT_TRUE(IsSync(ev[1], "DAT")) << "the flag must be synced before anything else";
  size_t last_change = 0;
  for (size_t i = 2; i < ev.size(); ++i) {
    if (IsChangeWrite(ev[i])) last_change = i;
  }
  ASSERT_GT(last_change, 1u) << "the change wrote nothing";
  size_t clear = 0;
  for (size_t i = last_change + 1; i < ev.size(); ++i) {
    if (IsHeader(ev[i], 0) || IsFlag(ev[i], 0)) clear = i;
  }
  ASSERT_NE(clear, 0u) << "no write cleared the flag after the change";
  bool index_synced = false, data_synced = false;
  for (size_t i = last_change + 1; i < clear; ++i) {
    index_synced = index_synced || IsSync(ev[i], "IX");
    data_synced = data_synced || IsSync(ev[i], "DAT");
  }
  EXPECT_TRUE(index_synced) << "pages must be synced before the header clears the flag";
  EXPECT_TRUE(data_synced) << "records must be synced before the header clears the flag";
  ASSERT_EQ(clear + 2, ev.size()) << "the header must be the last write, then synced";
  EXPECT_TRUE(IsSync(ev[clear + 1], "DAT"));
}

class DurabilityTest : public RecordManagerTest {
 public:
  void SetUp() override {
    RecordManagerTest::SetUp();
    platform::SetFiles(&trace_);  // before the open, so the trace knows the handles
    fb_ = CreateAndOpen("SYNC", 40, {{6, false}, {6, true}});
  }
  void TearDown() override {
    platform::SetFiles(nullptr);
    RecordManagerTest::TearDown();
  }
  void AddOne(int i) {
    int32_t rec = 0;
    ASSERT_TRUE(AddRecord(fb_, rec, Record(40, Text(i))).ok()) << ErrorNumber();
    ASSERT_TRUE(AddKey(fb_, 1, rec, Text(i)).ok()) << ErrorNumber();
    ASSERT_TRUE(AddKey(fb_, 2, rec, Text(i % 3)).ok()) << ErrorNumber();
  }
  // The events from `from` on that write or sync the data or index file
  // (the dialog file's station table is no part of the barrier).
  std::vector<Event> Since(size_t from) const {
    std::vector<Event> out;
    for (size_t i = from; i < trace_.events.size(); ++i) {
      if (trace_.events[i].file != "DIA") out.push_back(trace_.events[i]);
    }
    return out;
  }

  TraceFiles trace_{platform::Files()};
  Fileblock* fb_ = nullptr;
};

// The changes as the register layer makes them: an add of a record with its
// keys, a rewrite, a delete, each the first or a later change of the open.
TEST_F(DurabilityTest, EveryUnlockedChangeIsBarrieredInOrder) {
  struct Case {
    const char* name;
    void (*change)(DurabilityTest&);
  };
  const Case cases[] = {
      {"add with two keys", [](DurabilityTest& t) { t.AddOne(1); }},
      {"a later add", [](DurabilityTest& t) { t.AddOne(2); }},
      {"rewrite of a record",
       [](DurabilityTest& t) { ASSERT_TRUE(PutRecord(t.fb_, 1, Record(40, "rewritten")).ok()); }},
      {"delete of a record and its keys",
       [](DurabilityTest& t) {
         ASSERT_TRUE(DeleteKey(t.fb_, 1, 2, Text(2)).ok());
         ASSERT_TRUE(DeleteKey(t.fb_, 2, 2, Text(2)).ok());
         ASSERT_TRUE(DeleteRecord(t.fb_, 2).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = trace_.events.size();
    ASSERT_TRUE(LockFileblock(fb_).ok());
    c.change(*this);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
    ExpectOneBarrieredChange(Since(from));
  }
  // A lock without a change waits for no disk.
  size_t from = trace_.events.size();
  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  for (const Event& e : Since(from)) EXPECT_NE(e.kind, "S") << "a lock without a change synced";
  Close(fb_);
}

TEST_F(DurabilityTest, BatchSyncsOnlyAtItsCommitAndKeepsTheFlagSetUntilThen) {
  ASSERT_TRUE(BeginBatch(fb_).ok());
  size_t from = trace_.events.size();
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(LockFileblock(fb_).ok());
    AddOne(i);
    ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
  }
  std::vector<Event> batch = Since(from);
  SCOPED_TRACE("batch events:" + Show(batch));
  ASSERT_FALSE(batch.empty());
  EXPECT_TRUE(IsFlag(batch[0], 1));
  EXPECT_TRUE(IsSync(batch[1], "DAT"));
  for (size_t i = 2; i < batch.size(); ++i) {
    EXPECT_NE(batch[i].kind, "S") << "event " << i << " synced inside the batch";
    EXPECT_FALSE(IsHeader(batch[i], 0) || IsFlag(batch[i], 0)) << "event " << i << " cleared the flag";
  }
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 1) << "the flag must stay 1 until the batch is committed";

  size_t commit_from = trace_.events.size();
  ASSERT_TRUE(CommitBatch(fb_).ok()) << ErrorNumber();
  std::vector<Event> commit = Since(commit_from);
  SCOPED_TRACE("commit events:" + Show(commit));
  ASSERT_GE(commit.size(), 4u);
  size_t clear = commit.size() - 2;
  EXPECT_TRUE(IsHeader(commit[clear], 0) || IsFlag(commit[clear], 0));
  EXPECT_TRUE(IsSync(commit[clear + 1], "DAT"));
  bool index_synced = false, data_synced = false;
  for (size_t i = 0; i < clear; ++i) {
    index_synced = index_synced || IsSync(commit[i], "IX");
    data_synced = data_synced || IsSync(commit[i], "DAT");
  }
  EXPECT_TRUE(index_synced && data_synced);
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);

  // The next change of the batch sets the flag again.
  ASSERT_TRUE(LockFileblock(fb_).ok());
  AddOne(31);
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 1);
  // A locked Fileblock cannot commit; closing commits the rest.
  ASSERT_TRUE(LockFileblock(fb_).ok());
  EXPECT_EQ(CommitBatch(fb_).error, kErrCloseLocked);
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  size_t close_from = trace_.events.size();
  Close(fb_);
  std::vector<Event> close = Since(close_from);
  SCOPED_TRACE("close events:" + Show(close));
  ASSERT_GE(close.size(), 2u);
  EXPECT_TRUE(IsHeader(close[close.size() - 2], 0) || IsFlag(close[close.size() - 2], 0));
  EXPECT_TRUE(IsSync(close.back(), "DAT"));
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
  // The files hold all 31 records and keys.
  Fileblock* again = nullptr;
  ASSERT_TRUE(OpenFileblock(again, "C:\\DB\\SYNC").ok()) << ErrorNumber();
  int32_t used = 0;
  ASSERT_TRUE(UsedRecords(again, used).ok());
  EXPECT_EQ(used, 31);
  EXPECT_EQ(EntryCount(again, 1), 31);
  Close(again);
}

// In network mode a batch is not kept (a flag left at 1 would read as a
// station that died): every unlock still makes its change durable.
TEST_F(DurabilityTest, NetworkModeIgnoresTheBatch) {
  Close(fb_);
  platform::SetFiles(nullptr);
  ResetRecordManagerForTest();
  InitRecordManager();
  SetMachineName("DESK");
  ASSERT_TRUE(InitNetwork(true).ok());
  StartRing(kDefaultPageBudget);
  platform::SetFiles(&trace_);
  ASSERT_TRUE(OpenFileblock(fb_, "C:\\DB\\SYNC").ok()) << ErrorNumber();
  ASSERT_TRUE(BeginBatch(fb_).ok());
  size_t from = trace_.events.size();
  ASSERT_TRUE(LockFileblock(fb_).ok());
  AddOne(1);
  ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
  ExpectOneBarrieredChange(Since(from));
  Close(fb_);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
