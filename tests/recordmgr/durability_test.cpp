// The order in which a change reaches the disk, as the file seam sees it:
// the update flag 1 synced before any page or record of the change, the
// files the change wrote synced before the header that clears the flag (a
// file it did not write is not synced), and that header synced before the
// unlock (or close) returns. Batches: one lock
// window from the first change to CommitBatch, in which nothing is synced
// and nothing written but evictions, the flag staying 1 on disk, and
// CommitBatch ends with the same barrier as an unlock.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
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
  DosHandle handle = platform::kNoHandle;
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
  int CreateNew(std::string_view n, DosHandle* h) override {
    int error = target().CreateNew(n, h);
    if (error == platform::kDosOk) names_[*h] = Extension(n);
    return error;
  }
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override {
    int64_t at = 0;
    target().Seek(h, 0, platform::SeekFrom::kCurrent, &at);
    events.push_back({c == 0 ? "T" : "W", names_[h], at, std::string(static_cast<const char*>(b), c), h});
    return target().Write(h, b, c, d);
  }
  int Sync(DosHandle h) override {
    events.push_back({"S", names_[h], 0, "", h});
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

constexpr size_t kRecordRun = 64 * 1024;  // the record buffer of a lock window

std::string Show(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) {
    text += " " + e.kind + ":" + e.file;
    if (e.kind != "S") text += "@" + std::to_string(e.offset) + "+" + std::to_string(e.bytes.size());
  }
  return text;
}

// Checks one change's events: flag 1, sync of the data file, the change's
// writes, a sync of each file the change wrote, the header with flag 0 (or
// its flag byte), sync of the data file, and nothing after that. A file the
// change did not write is not synced: it has nothing waiting for the disk.
// One exception: a change whose only write is one record overwrite inside
// one 512-byte sector needs no data sync before the flag byte (that sector
// and the flag's each reach the disk whole or not, and every pair of them
// is the state before or after the change).
void ExpectOneBarrieredChange(const std::vector<Event>& ev) {
  SCOPED_TRACE("events:" + Show(ev));
  ASSERT_GE(ev.size(), 5u);
  EXPECT_TRUE(IsFlag(ev[0], 1)) << "the first write of the change must be the flag 1";
  EXPECT_TRUE(IsSync(ev[1], "DAT")) << "the flag must be synced before anything else";
  size_t last_change = 0;
  std::vector<const Event*> data_writes;
  bool index_written = false;
  for (size_t i = 2; i < ev.size(); ++i) {
    if (!IsChangeWrite(ev[i])) continue;
    last_change = i;
    if (ev[i].file == "IX") index_written = true;
    if (ev[i].file == "DAT") data_writes.push_back(&ev[i]);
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
  for (size_t i = 0; i < ev.size() && !index_written; ++i) {
    EXPECT_FALSE(IsSync(ev[i], "IX")) << "an index the change did not write was synced";
  }
  EXPECT_EQ(index_synced, index_written) << "pages must be synced before the header clears the flag";
  // A changed header goes to the disk with its flag still 1, synced with
  // the records, before the flag byte 0.
  size_t header = 0;
  for (size_t i = 2; i < clear; ++i) {
    if (IsHeader(ev[i], 1)) header = i;
  }
  if (header != 0) {
    bool synced = false;
    for (size_t i = header + 1; i < clear; ++i) synced = synced || IsSync(ev[i], "DAT");
    EXPECT_TRUE(synced) << "the header must be synced before the flag clears";
  }
  const bool sole_sector_overwrite = !index_written && header == 0 && data_writes.size() == 1 && IsFlag(ev[clear], 0) &&
                                     data_writes[0]->offset / 512 == (data_writes[0]->offset +
                                                                      static_cast<int64_t>(data_writes[0]->bytes.size()) - 1) /
                                                                         512;
  EXPECT_EQ(data_synced, !data_writes.empty() && !sole_sector_overwrite)
      << "records must be synced before the header clears the flag, and only then";
  ASSERT_EQ(clear + 2, ev.size()) << "the header must be the last write, then synced";
  EXPECT_TRUE(IsSync(ev[clear + 1], "DAT"));
}

// Checks that one change's set goes to the dialog file after every write
// and sync of the change and before the flag 0: a process killed after
// the flag 0 and before the post would leave the other stations working
// from stale headers and pages of files they take for clean.
void ExpectPostedBeforeTheFlagClears(const std::vector<Event>& ev) {
  SCOPED_TRACE("events:" + Show(ev));
  size_t clear = 0, last_content = 0, post = 0;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (IsFlag(ev[i], 0) || IsHeader(ev[i], 0)) clear = i;
  }
  ASSERT_NE(clear, 0u) << "no write cleared the flag";
  for (size_t i = 0; i < clear; ++i) {
    if (ev[i].file == "DIA" && ev[i].kind == "W") post = i;
    if (ev[i].file != "DIA") last_content = i;
  }
  EXPECT_GT(post, last_content) << "the change set must be posted after the change is on the disk";
  for (size_t i = clear; i < ev.size(); ++i) {
    EXPECT_FALSE(ev[i].file == "DIA" && ev[i].kind == "W") << "a post after the flag 0";
  }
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
  // The changes of the barrier tests, run in this order on one register.
  struct ChangeCase {
    const char* name;
    void (*change)(DurabilityTest&);
  };
  static std::vector<ChangeCase> ChangeCases() {
    return {
        {"add with two keys", [](DurabilityTest& t) { t.AddOne(1); }},
        {"a later add", [](DurabilityTest& t) { t.AddOne(2); }},
        {"rewrite of a record inside one sector",
         [](DurabilityTest& t) { ASSERT_TRUE(PutRecord(t.fb_, 1, Record(40, "rewritten")).ok()); }},
        {"rewrite of two records",
         [](DurabilityTest& t) {
           ASSERT_TRUE(PutRecord(t.fb_, 1, Record(40, "again")).ok());
           ASSERT_TRUE(PutRecord(t.fb_, 2, Record(40, "again")).ok());
         }},
        {"a key added alone", [](DurabilityTest& t) { ASSERT_TRUE(AddKey(t.fb_, 2, 1, Text(7)).ok()); }},
        {"ten adds in one change",
         [](DurabilityTest& t) {
           for (int i = 3; i <= 12; ++i) t.AddOne(i);
         }},
        {"rewrite of a record across two sectors",  // record 12: bytes 480 ... 519
         [](DurabilityTest& t) { ASSERT_TRUE(PutRecord(t.fb_, 12, Record(40, "rewritten")).ok()); }},
        {"delete of a record and its keys",
         [](DurabilityTest& t) {
           ASSERT_TRUE(DeleteKey(t.fb_, 1, 2, Text(2)).ok());
           ASSERT_TRUE(DeleteKey(t.fb_, 2, 2, Text(2)).ok());
           ASSERT_TRUE(DeleteRecord(t.fb_, 2).ok());
         }},
    };
  }
  // Reopens the register as station DESK in network mode.
  void GoNetworked() {
    Close(fb_);
    platform::SetFiles(nullptr);
    ResetRecordManagerForTest();
    InitRecordManager();
    SetMachineName("DESK");
    ASSERT_TRUE(InitNetwork(true).ok());
    StartRing(kDefaultPageBudget);
    platform::SetFiles(&trace_);
    ASSERT_TRUE(OpenFileblock(fb_, "C:\\DB\\SYNC").ok()) << ErrorNumber();
  }
  // Every event from `from` on, the dialog file's too.
  std::vector<Event> AllSince(size_t from) const {
    return std::vector<Event>(trace_.events.begin() + static_cast<std::ptrdiff_t>(from), trace_.events.end());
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
  for (const ChangeCase& c : ChangeCases()) {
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

// In network mode the other stations learn of each change from the
// station table: the post comes after the change and its header are on
// the disk and before the flag 0, so a desk killed at any point leaves
// either flag 1 (refused until rebuilt) or the change posted.
TEST_F(DurabilityTest, NetworkModePostsEveryChangeBeforeItsFlagClears) {
  ASSERT_NO_FATAL_FAILURE(GoNetworked());
  for (const ChangeCase& c : ChangeCases()) {
    SCOPED_TRACE(c.name);
    size_t from = trace_.events.size();
    ASSERT_TRUE(LockFileblock(fb_).ok());
    c.change(*this);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
    ExpectOneBarrieredChange(Since(from));
    ExpectPostedBeforeTheFlagClears(AllSince(from));
  }
  Close(fb_);
}

// Two Fileblocks changed as one, as a lending changes its registers: both
// flags 1 written and synced before any change is written; SyncChanges has
// the first one's records and pages on the disk before the second one's
// change is written; at the unlock every written file is synced before
// either header clears its flag, and both headers are synced last.
TEST_F(DurabilityTest, ChangesOfSeveralFileblocksShareTheirRoundsAndKeepTheirOrder) {
  Fileblock* second = CreateAndOpen("SYNC2", 30, {{6, false}});
  Fileblock* both[] = {fb_, second};
  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(LockFileblock(second).ok());
  const size_t from = trace_.events.size();
  ASSERT_TRUE(BeginChanges(both).ok()) << ErrorNumber();
  AddOne(1);
  Fileblock* first_only[] = {fb_};
  ASSERT_TRUE(SyncChanges(first_only).ok()) << ErrorNumber();
  const size_t synced = trace_.events.size();
  int32_t rec = 0;
  ASSERT_TRUE(AddRecord(second, rec, Record(30, "second")).ok()) << ErrorNumber();
  ASSERT_TRUE(AddKey(second, 1, rec, "second").ok()) << ErrorNumber();
  ASSERT_TRUE(UnlockTogether(both).ok()) << ErrorNumber();
  EXPECT_FALSE(IsLocked(fb_));
  EXPECT_FALSE(IsLocked(second));

  std::vector<Event> ev;
  size_t sync_point = 0;  // in `ev`: the end of SyncChanges
  for (size_t i = from; i < trace_.events.size(); ++i) {
    if (i == synced) sync_point = ev.size();
    if (trace_.events[i].file != "DIA") ev.push_back(trace_.events[i]);
  }
  SCOPED_TRACE("events:" + Show(ev));
  ASSERT_GE(ev.size(), 4u);
  // Both flags, then both syncs, before anything else.
  std::set<DosHandle> flagged, flag_synced;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(IsFlag(ev[i], 1)) << "event " << i;
    flagged.insert(ev[i].handle);
  }
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_TRUE(IsSync(ev[i], "DAT")) << "event " << i;
    flag_synced.insert(ev[i].handle);
  }
  EXPECT_EQ(flagged.size(), 2u);
  EXPECT_EQ(flag_synced, flagged);
  // Every file a change wrote is synced after its last change write and
  // before the first header; for the first Fileblock within SyncChanges.
  size_t first_clear = ev.size();
  for (size_t i = 4; i < ev.size(); ++i) {
    if (IsHeader(ev[i], 0) || IsFlag(ev[i], 0)) first_clear = std::min(first_clear, i);
  }
  ASSERT_LT(first_clear, ev.size()) << "no header cleared a flag";
  std::map<DosHandle, size_t> last_write;
  for (size_t i = 4; i < first_clear; ++i) {
    if (IsChangeWrite(ev[i])) last_write[ev[i].handle] = i;
  }
  EXPECT_EQ(last_write.size(), 4u) << "both files of both Fileblocks were written";
  for (const auto& [handle, at] : last_write) {
    bool synced_after = false;
    for (size_t i = at + 1; i < first_clear; ++i) {
      synced_after = synced_after || (ev[i].kind == "S" && ev[i].handle == handle);
    }
    EXPECT_TRUE(synced_after) << "a written file was not synced before the headers";
  }
  // Up to the end of SyncChanges only the first Fileblock's files (its
  // flag was written first), each synced after its last write; after it
  // none of them is written but its header.
  const DosHandle first_data = ev[0].handle;
  std::set<DosHandle> first_files = {first_data};
  for (size_t i = 4; i < sync_point; ++i) {
    if (ev[i].file == "IX") first_files.insert(ev[i].handle);
  }
  ASSERT_EQ(first_files.size(), 2u) << "the first Fileblock's index was not written before SyncChanges ended";
  for (DosHandle handle : first_files) {
    size_t last = 0, sync = 0;
    for (size_t i = 4; i < sync_point; ++i) {
      if (ev[i].handle != handle) continue;
      if (IsChangeWrite(ev[i])) last = i;
      if (ev[i].kind == "S") sync = i;
    }
    EXPECT_GT(sync, last) << "SyncChanges left a write of the first Fileblock unsynced";
  }
  for (size_t i = 4; i < ev.size(); ++i) {
    if (i < sync_point) {
      EXPECT_EQ(first_files.count(ev[i].handle), 1u) << "event " << i << " touched the second Fileblock too early";
    } else {
      EXPECT_FALSE(IsChangeWrite(ev[i]) && first_files.count(ev[i].handle) != 0)
          << "event " << i << " wrote the first Fileblock after SyncChanges";
    }
  }
  // Then the two headers, then their two syncs, and nothing after.
  ASSERT_EQ(first_clear + 4, ev.size());
  EXPECT_TRUE(IsHeader(ev[first_clear + 1], 0) || IsFlag(ev[first_clear + 1], 0));
  EXPECT_TRUE(IsSync(ev[first_clear + 2], "DAT"));
  EXPECT_TRUE(IsSync(ev[first_clear + 3], "DAT"));
  EXPECT_NE(ev[first_clear + 2].handle, ev[first_clear + 3].handle);
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
  EXPECT_EQ(ReadFile("SYNC2.DAT")[20], 0);
  Close(second);
  Close(fb_);
}

// The same unit through the journal: the flags 1 synced together once, then
// per transaction one entry and one sync of the journal before anything of
// it reaches a register file, the writes in place after it unsynced, the
// locks kept. The second transaction in the window sets no flag and makes
// exactly one sync. The checkpoint: the files synced, then the journal's
// header (its epoch) written and synced, then the flags 0 and their syncs,
// then the locks given back. With KEYRENTAL_JOURNAL=off the unit commits in
// place as above and no journal is made.
TEST_F(DurabilityTest, AJournaledUnitSyncsItsJournalOnceATransactionAndTheCheckpointSettlesTheFiles) {
  Fileblock* second = CreateAndOpen("SYNC2", 30, {{6, false}});
  Fileblock* both[] = {fb_, second};
  const std::string journal = JournalNameFor("C:\\DB\\SYNC");
  auto transaction = [&](int i) {
    ASSERT_TRUE(LockFileblock(fb_).ok()) << ErrorNumber();
    ASSERT_TRUE(LockFileblock(second).ok()) << ErrorNumber();
    ASSERT_TRUE(BeginChanges(both, journal).ok()) << ErrorNumber();
    AddOne(i);
    int32_t rec = 0;
    ASSERT_TRUE(AddRecord(second, rec, Record(30, "second" + Text(i))).ok()) << ErrorNumber();
    ASSERT_TRUE(AddKey(second, 1, rec, Text(i)).ok()) << ErrorNumber();
    ASSERT_TRUE(SyncChanges(both).ok()) << ErrorNumber();
    ASSERT_TRUE(UnlockTogether(both).ok()) << ErrorNumber();
  };
  struct Count {
    int journal_syncs = 0, other_syncs = 0, register_writes_before_journal_sync = 0, flag_writes = 0;
  };
  auto count = [](const std::vector<Event>& ev) {
    Count c;
    for (const Event& e : ev) {
      if (e.kind == "S") ++(e.file == "JNL" ? c.journal_syncs : c.other_syncs);
      if (IsFlag(e, 1)) ++c.flag_writes;
      if (c.journal_syncs == 0 && IsChangeWrite(e)) ++c.register_writes_before_journal_sync;
    }
    return c;
  };

  size_t from = trace_.events.size();
  transaction(1);
  {
    std::vector<Event> ev = Since(from);
    SCOPED_TRACE("first transaction:" + Show(ev));
    // The journal made: its zeros synced once; then the entry's sync.
    Count c = count(ev);
    EXPECT_EQ(c.flag_writes, 2);
    EXPECT_EQ(c.journal_syncs, 2);
    EXPECT_EQ(c.other_syncs, 2) << "the two flags";
    EXPECT_TRUE(IsLocked(fb_) && IsLocked(second)) << "the window keeps the locks";
    EXPECT_TRUE(JournalWindowIsOpen());
    EXPECT_EQ(ReadFile("SYNC.DAT")[20], 1);
  }
  from = trace_.events.size();
  transaction(2);
  {
    std::vector<Event> ev = Since(from);
    SCOPED_TRACE("second transaction:" + Show(ev));
    Count c = count(ev);
    EXPECT_EQ(c.flag_writes, 0) << "the flags are 1 since the window began";
    EXPECT_EQ(c.journal_syncs, 1);
    EXPECT_EQ(c.other_syncs, 0);
    EXPECT_EQ(c.register_writes_before_journal_sync, 0) << "a register was written before its entry was synced";
    bool in_place = false;
    for (const Event& e : ev) in_place = in_place || IsChangeWrite(e);
    EXPECT_TRUE(in_place) << "the transaction was not written in place after its entry";
  }
  // Both records of each transaction are readable within the window.
  std::vector<char> record(40);
  ASSERT_TRUE(GetRecord(fb_, 2, record).ok()) << ErrorNumber();
  EXPECT_EQ(std::string(record.data() + 4, 6), Text(2));

  from = trace_.events.size();
  ASSERT_TRUE(CheckpointJournal().ok()) << ErrorNumber();
  {
    std::vector<Event> ev = Since(from);
    SCOPED_TRACE("checkpoint:" + Show(ev));
    size_t epoch = ev.size(), epoch_sync = ev.size();
    for (size_t i = 0; i < ev.size(); ++i) {
      if (ev[i].kind == "W" && ev[i].file == "JNL" && ev[i].offset == 0 && epoch == ev.size()) epoch = i;
      if (IsSync(ev[i], "JNL") && epoch_sync == ev.size()) epoch_sync = i;
    }
    ASSERT_LT(epoch, ev.size()) << "the journal's epoch was not written";
    ASSERT_LT(epoch_sync, ev.size());
    EXPECT_LT(epoch, epoch_sync);
    std::set<DosHandle> synced_before;
    for (size_t i = 0; i < epoch; ++i) {
      if (ev[i].kind == "S") synced_before.insert(ev[i].handle);
      EXPECT_FALSE(IsFlag(ev[i], 0)) << "a flag cleared before the journal was emptied";
    }
    EXPECT_EQ(synced_before.size(), 4u) << "every file the window wrote is synced first";
    int flags = 0, flag_syncs = 0;
    for (size_t i = epoch_sync + 1; i < ev.size(); ++i) {
      flags += IsFlag(ev[i], 0) || IsHeader(ev[i], 0) ? 1 : 0;
      flag_syncs += IsSync(ev[i], "DAT") ? 1 : 0;
      EXPECT_FALSE(IsChangeWrite(ev[i])) << "event " << i << " after the epoch";
    }
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(flag_syncs, 2);
  }
  EXPECT_FALSE(IsLocked(fb_));
  EXPECT_FALSE(IsLocked(second));
  EXPECT_FALSE(JournalWindowIsOpen());
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
  EXPECT_EQ(ReadFile("SYNC2.DAT")[20], 0);

  // Off: the grouped commit in place, and no journal for it.
  std::filesystem::remove(Host("DESK.JNL"));
  Close(second);
  Close(fb_);
  ::setenv("KEYRENTAL_JOURNAL", "off", 1);
  ASSERT_TRUE(OpenFileblock(fb_, "C:\\DB\\SYNC").ok());
  ASSERT_TRUE(OpenFileblock(second, "C:\\DB\\SYNC2").ok());
  Fileblock* again[] = {fb_, second};
  both[0] = again[0];
  both[1] = again[1];
  transaction(3);
  ::unsetenv("KEYRENTAL_JOURNAL");
  EXPECT_FALSE(IsLocked(fb_));
  EXPECT_FALSE(Exists("DESK.JNL"));
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
  Close(second);
  Close(fb_);
}

// In a window of two Fileblocks, a transaction of the first alone, while
// the second (still in the window, not in the transaction) is locked and
// unlocked for a read: the transaction is committed through the journal
// all the same. Then a transaction too big for the journal (some 1.2 MB of
// records): the journal is emptied (its epoch written and synced) before
// anything of it is written in place, and the window ends with it synced.
TEST_F(DurabilityTest, AReadOfAnotherWindowRegisterKeepsTheUnitAndATransactionTooBigGoesInPlaceSafely) {
  Fileblock* second = CreateAndOpen("SYNC2", 30, {{6, false}});
  Fileblock* both[] = {fb_, second};
  Fileblock* first_only[] = {fb_};
  const std::string journal = JournalNameFor("C:\\DB\\SYNC");
  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(LockFileblock(second).ok());
  ASSERT_TRUE(BeginChanges(both, journal).ok());
  AddOne(1);
  ASSERT_TRUE(UnlockTogether(both).ok());

  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(BeginChanges(first_only, journal).ok());
  AddOne(2);
  ASSERT_TRUE(LockFileblock(second).ok());
  int32_t used = 0;
  ASSERT_TRUE(UsedRecords(second, used).ok());
  ASSERT_TRUE(UnlockFileblock(second).ok());
  size_t from = trace_.events.size();
  ASSERT_TRUE(UnlockTogether(first_only).ok()) << ErrorNumber();
  int journal_syncs = 0;
  for (const Event& e : Since(from)) journal_syncs += IsSync(e, "JNL") ? 1 : 0;
  EXPECT_EQ(journal_syncs, 1) << "the transaction was not committed through the journal:" << Show(Since(from));
  ASSERT_TRUE(CheckpointJournal().ok()) << ErrorNumber();
  Close(second);
  Close(fb_);
  ASSERT_TRUE(OpenFileblock(fb_, "C:\\DB\\SYNC").ok()) << ErrorNumber();
  ASSERT_TRUE(UsedRecords(fb_, used).ok());
  EXPECT_EQ(used, 2) << "a reported transaction is missing";

  ASSERT_TRUE(OpenFileblock(second, "C:\\DB\\SYNC2").ok());
  both[0] = fb_;
  both[1] = second;
  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(LockFileblock(second).ok());
  ASSERT_TRUE(BeginChanges(both, journal).ok());
  int32_t rec = 0;
  ASSERT_TRUE(AddRecord(second, rec, Record(30, "small")).ok());
  ASSERT_TRUE(UnlockTogether(both).ok());
  ASSERT_TRUE(LockFileblock(fb_).ok());
  ASSERT_TRUE(LockFileblock(second).ok());
  ASSERT_TRUE(BeginChanges(both, journal).ok());
  for (int i = 0; i < 30000; ++i) ASSERT_TRUE(AddRecord(fb_, rec, Record(40, "big")).ok());
  from = trace_.events.size();
  ASSERT_TRUE(UnlockTogether(both).ok()) << ErrorNumber();
  {
    std::vector<Event> ev = Since(from);
    size_t epoch_synced = ev.size(), first_in_place = ev.size();
    bool epoch_written = false;
    for (size_t i = 0; i < ev.size(); ++i) {
      if (ev[i].kind == "W" && ev[i].file == "JNL" && ev[i].offset == 0) epoch_written = true;
      if (epoch_written && IsSync(ev[i], "JNL") && epoch_synced == ev.size()) epoch_synced = i;
      if (IsChangeWrite(ev[i]) && first_in_place == ev.size()) first_in_place = i;
    }
    ASSERT_LT(first_in_place, ev.size());
    EXPECT_LT(epoch_synced, first_in_place) << "written in place beside a live journal";
  }
  EXPECT_FALSE(IsLocked(fb_));
  EXPECT_FALSE(JournalWindowIsOpen());
  EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
  ASSERT_TRUE(UsedRecords(fb_, used).ok());
  EXPECT_EQ(used, 30002);
  Close(second);
  Close(fb_);
}

// The events of a lock window before its commit: the update flag 1 and its
// sync, then only what the ring and the record buffer must write because
// they are full: pages of the index file (no key header) and whole 64 KiB
// runs of new records. Nothing is synced, no header written, the dialog
// file untouched (the station table is posted at the commit).
void ExpectOnlyEvictions(const std::vector<Event>& ev, int64_t header_offsets_end) {
  SCOPED_TRACE("window events:" + Show(ev));
  ASSERT_GE(ev.size(), 2u);
  EXPECT_TRUE(IsFlag(ev[0], 1)) << "the first write of the window must be the flag 1";
  EXPECT_TRUE(IsSync(ev[1], "DAT")) << "the flag must be synced before anything else";
  for (size_t i = 2; i < ev.size(); ++i) {
    const Event& e = ev[i];
    const bool page = e.kind == "W" && e.file == "IX" && e.offset >= header_offsets_end;
    const bool records = e.kind == "W" && e.file == "DAT" && e.offset >= 40 &&
                         e.bytes.size() + 40 > kRecordRun && e.bytes.size() % 40 == 0;
    EXPECT_TRUE(page || records) << "event " << i << " is no eviction: " << e.kind << ":" << e.file
                                 << "@" << e.offset << "+" << e.bytes.size();
  }
}

// A batch is one lock window: the lock taken by its first change stays held
// through every unlock until CommitBatch, which makes the whole window
// durable with one barrier and then posts the change set and releases the
// lock. Run with few posts (nothing leaves memory) and with many (the 8
// buffers of the ring and the record buffer must write some on the way).
TEST_F(DurabilityTest, BatchIsOneLockWindowWritingNothingButEvictionsUntilItsCommit) {
  for (const int posts : {30, 4000}) {
    SCOPED_TRACE(std::to_string(posts) + " posts");
    ASSERT_TRUE(BeginBatch(fb_).ok());
    const size_t from = trace_.events.size();
    for (int i = 1; i <= posts; ++i) {
      ASSERT_TRUE(LockFileblock(fb_).ok()) << ErrorNumber();
      AddOne(i);
      ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
      ASSERT_TRUE(IsLocked(fb_)) << "the window gave the lock back after post " << i;
    }
    std::vector<Event> window(trace_.events.begin() + static_cast<std::ptrdiff_t>(from), trace_.events.end());
    ExpectOnlyEvictions(window, 2 * PageLen(6));  // row 0 holds the key headers
    if (posts == 30) {
      EXPECT_EQ(window.size(), 2u) << "30 posts fit in the ring and the record buffer";
    }
    if (posts == 4000) {
      EXPECT_GT(window.size(), 2u) << "4000 posts cannot stay in 8 buffers";
      // 4000 records of 40 bytes: two full runs went out, not 4000 writes.
      EXPECT_EQ(std::count_if(window.begin(), window.end(), [](const Event& e) { return e.file == "DAT"; }), 2 + 2);
    }
    EXPECT_EQ(ReadFile("SYNC.DAT")[20], 1) << "the flag must stay 1 until the batch is committed";

    ASSERT_TRUE(CommitBatch(fb_).ok()) << ErrorNumber();
    EXPECT_FALSE(IsLocked(fb_));
    ExpectOneBarrieredChange(Since(from));
    // The station table is posted after the barrier, before the release.
    const Event& last = trace_.events.back();
    EXPECT_EQ(last.file, "DIA") << "the change set must be posted at the commit";
    EXPECT_EQ(ReadFile("SYNC.DAT")[20], 0);
    ASSERT_TRUE(EndBatch(fb_).ok());
    int32_t used = 0;
    ASSERT_TRUE(UsedRecords(fb_, used).ok());
    EXPECT_EQ(used, posts);
    EXPECT_EQ(EntryCount(fb_, 1), posts);
    Close(fb_);
    Fileblock* again = nullptr;
    ASSERT_TRUE(OpenFileblock(again, "C:\\DB\\SYNC").ok()) << ErrorNumber();
    std::string problem;
    EXPECT_TRUE(CheckFileblock(again, &problem)) << problem;
    std::string record(40, '\0');
    ASSERT_TRUE(GetRecord(again, posts, record).ok());
    EXPECT_EQ(record, Record(40, Text(posts)));
    int32_t rec = 0;
    std::string text = Text(posts / 2);
    ASSERT_TRUE(FindKeyAndRef(again, 1, rec, text, 0).ok()) << ErrorNumber();
    EXPECT_EQ(rec, posts / 2);
    Close(again);
    // Start the next case on empty files.
    std::filesystem::remove(root_ + "/C/DB/SYNC.DAT");
    std::filesystem::remove(root_ + "/C/DB/SYNC.IX");
    fb_ = CreateAndOpen("SYNC", 40, {{6, false}, {6, true}});
  }
}

// Records of the window not yet written are read, rewritten and deleted as
// if they were in the file; the lock window belongs to the batch, not to the
// caller, who must lock again for a change; a caller's lock cannot be
// committed; close and UnlockAllFileblocks end an open window with its
// barrier.
TEST_F(DurabilityTest, LockWindowKeepsItsRecordsReadableAndEndsAtCloseAndUnlockAll) {
  ASSERT_TRUE(BeginBatch(fb_).ok());
  ASSERT_TRUE(LockFileblock(fb_).ok());
  for (int i = 1; i <= 5; ++i) AddOne(i);
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  std::string record(40, '\0');
  ASSERT_TRUE(GetRecord(fb_, 4, record).ok()) << ErrorNumber();
  EXPECT_EQ(record, Record(40, Text(4)));
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb_, rec, Record(40, "x")).error, kMustLockAddRecord);
  EXPECT_EQ(PutRecord(fb_, 1, Record(40, "x")).error, kMustLockPutRecord);
  EXPECT_EQ(AddKey(fb_, 1, 1, "x").error, kMustLockAddKey);
  EXPECT_EQ(ReadFile("SYNC.DAT").size(), 40u) << "no record may reach the file inside the window";
  ASSERT_TRUE(LockFileblock(fb_).ok());
  EXPECT_EQ(CommitBatch(fb_).error, kErrCloseLocked) << "the caller holds the lock";
  ASSERT_TRUE(PutRecord(fb_, 4, Record(40, "rewritten")).ok()) << ErrorNumber();
  ASSERT_TRUE(GetRecord(fb_, 4, record).ok());
  EXPECT_EQ(record, Record(40, "rewritten"));
  ASSERT_TRUE(DeleteKey(fb_, 1, 2, Text(2)).ok());
  ASSERT_TRUE(DeleteKey(fb_, 2, 2, Text(2 % 3)).ok());
  ASSERT_TRUE(DeleteRecord(fb_, 2).ok()) << ErrorNumber();
  AddOne(6);  // reuses slot 2
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  EXPECT_TRUE(IsLocked(fb_));

  // UnlockAllFileblocks ends the window with its barrier.
  size_t from = trace_.events.size();
  ASSERT_TRUE(UnlockAllFileblocks().ok()) << ErrorNumber();
  EXPECT_FALSE(IsLocked(fb_));
  std::vector<Event> unlock_all = Since(from);
  ASSERT_GE(unlock_all.size(), 2u);
  EXPECT_TRUE(IsHeader(unlock_all[unlock_all.size() - 2], 0));
  EXPECT_TRUE(IsSync(unlock_all.back(), "DAT"));
  EXPECT_EQ(ReadFile("SYNC.DAT").size(), 6u * 40u);
  const std::string data = ReadFile("SYNC.DAT");
  EXPECT_EQ(data.substr(4 * 40, 40), Record(40, "rewritten"));
  EXPECT_EQ(data.substr(2 * 40, 40), Record(40, Text(6)));

  // Close commits an open window.
  from = trace_.events.size();
  ASSERT_TRUE(LockFileblock(fb_).ok());
  AddOne(7);
  ASSERT_TRUE(UnlockFileblock(fb_).ok());
  Close(fb_);
  ExpectOneBarrieredChange(Since(from));
  Fileblock* again = nullptr;
  ASSERT_TRUE(OpenFileblock(again, "C:\\DB\\SYNC").ok()) << ErrorNumber();
  int32_t used = 0;
  ASSERT_TRUE(UsedRecords(again, used).ok());
  EXPECT_EQ(used, 6);
  std::string problem;
  EXPECT_TRUE(CheckFileblock(again, &problem)) << problem;
  Close(again);
}

// In network mode the window works alike: the lock is held from the first
// change to the commit (no other station can read the flag left at 1
// meanwhile), and the window reaches the disk as one barriered change.
TEST_F(DurabilityTest, NetworkModeKeepsTheLockWindowToo) {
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
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(LockFileblock(fb_).ok());
    AddOne(i);
    ASSERT_TRUE(UnlockFileblock(fb_).ok()) << ErrorNumber();
    ASSERT_TRUE(IsLocked(fb_));
  }
  std::vector<Event> window(trace_.events.begin() + static_cast<std::ptrdiff_t>(from), trace_.events.end());
  ExpectOnlyEvictions(window, 2 * PageLen(6));
  EXPECT_EQ(window.size(), 2u);
  ASSERT_TRUE(CommitBatch(fb_).ok()) << ErrorNumber();
  EXPECT_FALSE(IsLocked(fb_));
  ExpectOneBarrieredChange(Since(from));
  ExpectPostedBeforeTheFlagClears(AllSince(from));
  Close(fb_);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
