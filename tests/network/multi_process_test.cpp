// Several stations, each its own process, on one Fileblock in network mode.
//
// The churn run is the main check: workers add and delete thousands of
// records with their index entries at the same time, repeating every call
// refused with a conflict number. Afterwards every committed entry is in
// every index exactly once, nothing else is, and the trees and the
// deleted-record chain pass the integrity check. Each worker itself checks
// at every lock that its cached headers agree with the ledger record and
// that its key position was lost exactly when another station committed.
// A second run empties the dialog file now and then while the workers run
// (as keyrental-admin may), so every station replays the empty log and takes
// over everything. KEYRENTAL_LONG=1 runs more workers and many more changes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"
#include "recordmgr/check.h"
#include "stations.h"

namespace keyrental::network_test {
namespace {

namespace rm = recordmgr;

// Station names with distinct station numbers ('A' ... 'D' differ by one).
const char* const kWorkerNames[] = {"DESK-A", "DESK-B", "DESK-C", "DESK-D"};

bool LongRun() {
  const char* value = std::getenv("KEYRENTAL_LONG");
  return value != nullptr && std::string(value) == "1";
}

WorkerReport ParseReport(const std::string& path) {
  WorkerReport report;
  std::ifstream in(path);
  std::string name;
  while (in >> name) {
    if (name == "live") {
      WorkerReport::Live entry;
      in >> entry.rec >> entry.n;
      report.live.push_back(entry);
      continue;
    }
    int32_t value = 0;
    in >> value;
    if (name == "committed") report.committed = value;
    if (name == "foreign") report.foreign = value;
    if (name == "invalidated") report.invalidated = value;
    if (name == "kept") report.kept = value;
    if (name == "reset_seen") report.reset_seen = value;
    if (name == "lock_conflicts") report.lock_conflicts = value;
    if (name == "read_conflicts") report.read_conflicts = value;
  }
  return report;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// UsedRecords as a value; a failure of the call fails the test.
int32_t UsedOf(rm::Fileblock* fb) {
  int32_t used = -1;
  rm::Status status = rm::UsedRecords(fb, used);
  EXPECT_TRUE(status.ok()) << "UsedRecords " << status.error;
  return used;
}

class MultiProcess : public StationsTest {
 protected:
  // Creates C:\DB\NET with the ledger as record 1 (and `extra` records with
  // key 1 entries "E1", "E2" ...), as the network station "SETUP".
  void CreateSharedFileblock(int extra = 0) {
    ASSERT_TRUE(rm::CreateFileblock(kFileblockName, kRecordLength, NetKeys()).ok()) << rm::ErrorNumber();
    BecomeStation("SETUP");
    rm::Fileblock* fb = nullptr;
    ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
    EXPECT_EQ(rm::LockFileblock(fb).error, 0);
    int32_t rec = 0;
    EXPECT_EQ(rm::AddRecord(fb, rec, LedgerRecord({})).error, 0);
    ASSERT_EQ(rec, 1);
    for (int i = 1; i <= extra; ++i) {
      std::string record(kRecordLength, '\0');
      EXPECT_EQ(rm::AddRecord(fb, rec, record).error, 0);
      ASSERT_TRUE(rm::AddKey(fb, 1, rec, "E" + std::to_string(i)).ok()) << rm::ErrorNumber();
    }
    ASSERT_TRUE(rm::UnlockFileblock(fb).ok()) << rm::ErrorNumber();
    ASSERT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
  }
};

// Empties the dialog file to its lock byte (an empty change log) under the
// whole Fileblock lock, byte 0 and the station table, until `stop`; counts
// the times. (Byte 0 alone would not do: a station applying changes under
// its read lock writes its entry, and into an emptied file that puts an
// invalid code 0 where the log starts.)
void ResetDialogUntil(const std::atomic<bool>& stop, std::atomic<int>& resets) {
  const std::string name = std::string(kFileblockName) + ".DIA";
  const uint32_t table = 51 * 1;  // 51 stations, E = 1 for three keys
  while (!stop) {
    const int before = resets;
    platform::DosHandle handle = platform::kNoHandle;
    if (platform::Files().Open(name, platform::OpenMode::kDenyNone, &handle) == platform::kDosOk) {
      if (platform::Files().Lock(handle, 0, 1) == platform::kDosOk) {
        if (platform::Files().Lock(handle, 3, table) == platform::kDosOk) {
          int64_t at = 0;
          size_t done = 0;
          if (platform::Files().Seek(handle, 1, platform::SeekFrom::kStart, &at) == platform::kDosOk &&
              platform::Files().Write(handle, "", 0, &done) == platform::kDosOk) {
            ++resets;
          }
          platform::Files().Unlock(handle, 3, table);
        }
        platform::Files().Unlock(handle, 0, 1);
      }
      platform::Files().Close(handle);
    }
    // Try again at once while the stations hold the lock; pause after a reset.
    if (resets != before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class Churn : public MultiProcess, public ::testing::WithParamInterface<bool> {};

TEST_P(Churn, StationsChangingOneFileblockKeepEveryIndexWhole) {
  const bool resets = GetParam();
  const int workers = LongRun() ? 4 : 3;
  const int operations = LongRun() ? 20000 : 4000;
  ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock());

  std::vector<DriverProcess> processes(static_cast<size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    std::vector<std::string> args{"churn", std::to_string(w + 1), std::to_string(operations),
                                  std::to_string(1000 + w), root_ + "/report" + std::to_string(w + 1)};
    if (resets) args.push_back("resets");
    ASSERT_TRUE(StartDriver(processes[static_cast<size_t>(w)], args, kWorkerNames[w]));
  }
  for (DriverProcess& p : processes) p.CloseInput();  // all start together
  std::atomic<bool> stop{false};
  std::atomic<int> resets_done{0};
  std::thread resetter;
  if (resets) resetter = std::thread(ResetDialogUntil, std::cref(stop), std::ref(resets_done));
  bool all_done = true;
  for (int w = 0; w < workers; ++w) {
    DriverProcess& p = processes[static_cast<size_t>(w)];
    int code = p.Wait(240);
    EXPECT_EQ(code, 0) << kWorkerNames[w] << ": " << p.Errors();
    all_done = all_done && code == 0;
  }
  stop = true;
  if (resetter.joinable()) resetter.join();
  if (resets) {
    std::cout << resets_done << " times the dialog file was emptied\n";
    EXPECT_GT(resets_done, 0);
  }
  ASSERT_TRUE(all_done);

  // What the workers committed and left.
  std::vector<std::vector<rm::KeyEntry>> expected(kKeyCount + 1);
  std::map<int32_t, std::string> records;
  int32_t committed = 0;
  int32_t conflicts = 0;
  for (int w = 1; w <= workers; ++w) {
    WorkerReport report = ParseReport(root_ + "/report" + std::to_string(w));
    SCOPED_TRACE(kWorkerNames[w - 1]);
    std::cout << kWorkerNames[w - 1] << ": " << report.committed << " changes, " << report.foreign
              << " locks found foreign changes (" << report.invalidated << " positions lost, "
              << report.kept << " kept, " << report.reset_seen << " lost to a reset), "
              << report.lock_conflicts << " lock and "
              << report.read_conflicts << " read conflicts, " << report.live.size() << " records left\n";
    EXPECT_EQ(report.committed, operations);
    // Every worker took over other stations' changes at its locks, and its
    // position was checked each time it could be.
    EXPECT_GT(report.foreign, 0);
    EXPECT_GT(report.invalidated, 0);
    EXPECT_LE(report.invalidated, report.foreign);
    committed += report.committed;
    conflicts += report.lock_conflicts + report.read_conflicts;
    for (const WorkerReport::Live& entry : report.live) {
      for (int key = 1; key <= kKeyCount; ++key) {
        expected[static_cast<size_t>(key)].push_back({KeyText(key, w, entry.n), entry.rec});
      }
      EXPECT_TRUE(records.emplace(entry.rec, WorkerRecord(w, entry.n)).second) << "record " << entry.rec;
    }
  }
  EXPECT_GT(conflicts, 0);  // the stations really met each other

  // The files as a further station sees them.
  BecomeStation("CHECK");
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
  std::string problem;
  EXPECT_TRUE(rm::CheckFileblock(fb, &problem)) << problem;
  for (int key = 1; key <= kKeyCount; ++key) {
    std::vector<rm::KeyEntry>& want = expected[static_cast<size_t>(key)];
    std::sort(want.begin(), want.end(), [](const rm::KeyEntry& a, const rm::KeyEntry& b) {
      return a.text != b.text ? a.text < b.text : a.rec < b.rec;
    });
    rm::KeyCheck check = rm::CheckKey(fb, key);
    EXPECT_TRUE(check.ok) << "key " << key << ": " << check.problem;
    EXPECT_EQ(check.entries.size(), want.size()) << "key " << key;
    EXPECT_TRUE(check.entries == want) << "key " << key << " differs from the committed entries";
    EXPECT_EQ(rm::EntryCount(fb, key), static_cast<int32_t>(want.size()));
  }
  std::string record(kRecordLength, '\0');
  EXPECT_EQ(rm::GetRecord(fb, 1, record).error, 0);
  Ledger ledger = ReadLedger(record);
  EXPECT_EQ(ledger.generation, committed);
  EXPECT_EQ(ledger.live, static_cast<int32_t>(records.size()));
  EXPECT_EQ(UsedOf(fb), static_cast<int32_t>(records.size()) + 1);
  for (const auto& [rec, content] : records) {
    EXPECT_EQ(rm::GetRecord(fb, rec, record).error, 0);
    EXPECT_EQ(record, content) << "record " << rec;
  }
  EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
}

INSTANTIATE_TEST_SUITE_P(Dialog, Churn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "EmptiedNowAndThen" : "Untouched";
                         });

// Reading operations of a station refused while another process holds the
// Fileblock lock, each with its own conflict number; after the unlock they
// succeed and see the holder's change.
TEST_F(MultiProcess, ReaderIsRefusedWhileAnotherStationHoldsTheLock) {
  ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock(3));
  BecomeStation("READER");
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
  ASSERT_TRUE(rm::ClearKey(fb, 1).ok()) << rm::ErrorNumber();

  DriverProcess holder;
  ASSERT_TRUE(StartDriver(holder, {"hold", "change"}, "HOLDER"));
  ASSERT_EQ(holder.ReadLine(), "locked") << holder.Errors();

  std::string record(kRecordLength, '\0');
  int32_t rec = 0;
  std::string text;
  struct Case {
    const char* name;
    std::function<rm::Status()> call;
    int conflict;
    int after;  // the result once the lock is free
  };
  const std::vector<Case> cases = {
      {"GetRecord", [&] { return rm::GetRecord(fb, 1, record); }, rm::kConflictGetRecord, 0},
      {"UsedRecords", [&] { int32_t used = 0; return rm::UsedRecords(fb, used); }, rm::kConflictUsedRecords, 0},
      {"ClearKey", [&] { return rm::ClearKey(fb, 1); }, rm::kConflictClearKey, 0},
      {"NextKey", [&] { return rm::NextKey(fb, 1, rec, text); }, rm::kConflictNextKey, 0},
      // From the first entry, where NextKey left the position.
      {"PrevKey", [&] { return rm::PrevKey(fb, 1, rec, text); }, rm::kConflictPrevKey, rm::kErrNoSmallerKey},
      {"SearchKey", [&] { text = "E"; return rm::SearchKey(fb, 1, rec, text); }, rm::kConflictSearchKey, 0},
      {"FindKeyAndRef", [&] { text = "E1"; return rm::FindKeyAndRef(fb, 1, rec, text, 0); }, rm::kConflictFindKeyAndRef, 0},
      {"LocateKey", [&] { text = "E2"; return rm::LocateKey(fb, 1, rec, text); }, rm::kConflictLocateKey, 0},
      {"LockFileblock", [&] { return rm::LockFileblock(fb); }, rm::kErrLockFailed, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call().error, c.conflict) << c.name;
  }
  EXPECT_FALSE(rm::IsLocked(fb));
  rm::Fileblock* second = nullptr;  // a further open needs byte 0 of the dialog file
  EXPECT_EQ(rm::OpenFileblock(second, kFileblockName).error, rm::kErrOpenLockConflict);
  EXPECT_EQ(second, nullptr);

  ASSERT_TRUE(holder.Send("unlock"));
  ASSERT_EQ(holder.ReadLine(), "unlocked") << holder.Errors();
  for (const Case& c : cases) {
    EXPECT_EQ(c.call().error, c.after) << c.name << " after the unlock";
  }
  EXPECT_TRUE(rm::IsLocked(fb));  // the last case took the lock
  EXPECT_EQ(rm::UnlockFileblock(fb).error, 0);
  // The holder's record and entry are seen through the station entry.
  EXPECT_EQ(UsedOf(fb), 5);
  text = "HELD";
  rec = 0;
  EXPECT_TRUE(rm::FindKeyAndRef(fb, 1, rec, text, 0).ok()) << rm::ErrorNumber();
  EXPECT_EQ(rec, 5);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0) << holder.Errors();
  EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
}

// The reader's files on a file system type the test chooses (a local one:
// its files are mapped; NFS: positioned reads only), counting the
// positioned reads and the mappings.
class ReaderFiles : public platform::FileSystemWrapper {
 public:
  ReaderFiles() : FileSystemWrapper(platform::Files()) {}
  int FileSystemType(platform::DosHandle, int64_t* type) override {
    *type = type_;
    return platform::kDosOk;
  }
  int MapShared(platform::DosHandle h, size_t l, const uint8_t** v) override {
    ++maps;
    return target().MapShared(h, l, v);
  }
  int ReadAt(platform::DosHandle h, int64_t o, void* b, size_t c, size_t* d) override {
    ++reads;
    return target().ReadAt(h, o, b, c, d);
  }
  void SetType(int64_t type) { type_ = type; }
  int reads = 0;
  int maps = 0;

 private:
  int64_t type_ = 0;
};

class MappedReader : public MultiProcess, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    rm::ResetRecordManagerForTest();
    platform::SetFiles(nullptr);
    MultiProcess::TearDown();
  }
  ReaderFiles files_;
};

// Another process's change reaches a reader whose dialog file is mapped
// just as it reaches one that reads it with positioned reads (a network
// file system): its reads are refused while the other holds the lock and
// see the change at once after the unlock. The mapped reader's unlocked
// reads make no positioned read, the other's two each (the marker, its
// entry).
TEST_P(MappedReader, SeesAnotherProcesssChangeAsPositionedReadsDo) {
  const bool mapped = GetParam();
  ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock(3));
  BecomeStation("READER");
  files_.SetType(mapped ? 0xEF53 : 0x6969);  // ext4 or NFS
  platform::SetFiles(&files_);
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
  // UsedRecords reads the station entry and nothing else while nobody
  // changes the Fileblock.
  auto reads_of_five = [&](int32_t used) {
    files_.reads = 0;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(UsedOf(fb), used);
    return files_.reads;
  };
  for (int i = 0; i < 16; ++i) EXPECT_EQ(UsedOf(fb), 4);
  EXPECT_EQ(reads_of_five(4), mapped ? 0 : 10);

  DriverProcess holder;
  ASSERT_TRUE(StartDriver(holder, {"hold", "change"}, "HOLDER"));
  ASSERT_EQ(holder.ReadLine(), "locked") << holder.Errors();
  int32_t used = 0;
  EXPECT_EQ(rm::UsedRecords(fb, used).error, rm::kConflictUsedRecords);
  ASSERT_TRUE(holder.Send("unlock"));
  ASSERT_EQ(holder.ReadLine(), "unlocked") << holder.Errors();
  EXPECT_EQ(UsedOf(fb), 5);
  std::string text = "HELD";
  int32_t rec = 0;
  EXPECT_TRUE(rm::FindKeyAndRef(fb, 1, rec, text, 0).ok()) << rm::ErrorNumber();
  EXPECT_EQ(rec, 5);
  std::string record(kRecordLength, '\0');
  EXPECT_TRUE(rm::GetRecord(fb, rec, record).ok()) << rm::ErrorNumber();
  EXPECT_EQ(record.substr(12, 4), "HELD");
  EXPECT_EQ(reads_of_five(5), mapped ? 0 : 10);
  EXPECT_EQ(files_.maps > 0, mapped);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0) << holder.Errors();
  EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
}

INSTANTIATE_TEST_SUITE_P(Files, MappedReader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "MappedOnALocalFileSystem" : "PositionedOnNfs";
                         });

// A station's lock ends with its process. After an ordinary exit the exit
// handling has unlocked and posted its change; a station killed without a
// change leaves usable files; one killed in the middle of a change leaves
// the update flag 1, and the others refuse the half-changed files (10010)
// instead of writing the flag 0 over them.
TEST_F(MultiProcess, LockOfAStationThatEndsIsReleased) {
  struct Case {
    const char* name;
    bool change;
    bool kill;
    int lock_error;
    int32_t used;
  } cases[] = {
      {"exit while locked, after a change", true, false, 0, 3},
      {"killed while locked, no change", false, true, 0, 2},
      {"killed in the middle of a change", true, true, rm::kErrIndexCorrupt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock(1));
    BecomeStation("READER");
    rm::Fileblock* fb = nullptr;
    ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();

    DriverProcess holder;
    ASSERT_TRUE(StartDriver(holder, {"hold", c.change ? "change" : "plain"}, "HOLDER"));
    ASSERT_EQ(holder.ReadLine(), "locked") << holder.Errors();
    EXPECT_EQ(rm::LockFileblock(fb).error, rm::kErrLockFailed);
    if (c.kill) {
      holder.Kill();
      EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    } else {
      ASSERT_TRUE(holder.Send("exit"));
      EXPECT_EQ(holder.Wait(), 0) << holder.Errors();
    }
    EXPECT_EQ(rm::LockFileblock(fb).error, c.lock_error);
    EXPECT_EQ(rm::IsLocked(fb), c.lock_error == 0);
    EXPECT_EQ(rm::UnlockFileblock(fb).error, 0);
    EXPECT_EQ(UsedOf(fb), c.used);
    if (c.lock_error == 0 && c.change) {
      std::string text = "HELD";
      int32_t rec = 0;
      EXPECT_TRUE(rm::FindKeyAndRef(fb, 1, rec, text, 0).ok()) << rm::ErrorNumber();
    }
    EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
    rm::Fileblock* again = nullptr;
    EXPECT_EQ(rm::OpenFileblock(again, kFileblockName).error, c.lock_error);
    if (again != nullptr) {
      EXPECT_EQ(rm::CloseFileblock(again).error, 0);
    }
  }
}

// A batch in network mode is one lock window: from its first change until
// its commit the other stations find the Fileblock locked (their calls are
// refused with the conflict numbers and waited out), nothing but the update
// flag reaches the files, and after the commit a station sees every post of
// the window. A station killed inside its window leaves the flag 1, which
// the others refuse (10010).
TEST_F(MultiProcess, BatchHoldsTheLockUntilItsCommit) {
  constexpr int kPosts = 40;
  const std::string data_file = root_ + "/C/DB/NET.DAT";
  const std::string index_file = root_ + "/C/DB/NET.IX";
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed inside the window" : "committed");
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
    rm::ResetRecordManagerForTest();
    rm::InitRecordManager();
    ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock());
    BecomeStation("READER");
    rm::Fileblock* fb = nullptr;
    ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
    const std::string data_before = ReadBytes(data_file), index_before = ReadBytes(index_file);

    DriverProcess importer;
    ASSERT_TRUE(StartDriver(importer, {"window", std::to_string(kPosts)}, "IMPORTER"));
    ASSERT_EQ(importer.ReadLine(), "window") << importer.Errors();
    // The window holds the lock although the importer unlocked after each add.
    std::string record(kRecordLength, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(rm::LockFileblock(fb).error, rm::kErrLockFailed);
      EXPECT_EQ(rm::GetRecord(fb, 1, record).error, rm::kConflictGetRecord);
    }
    EXPECT_FALSE(rm::IsLocked(fb));
    // Nothing of the window is in the files yet but the update flag.
    std::string flagged = data_before;
    flagged[20] = 1;
    EXPECT_EQ(ReadBytes(data_file), flagged);
    EXPECT_EQ(ReadBytes(index_file), index_before);

    if (kill) {
      importer.Kill();
      EXPECT_EQ(importer.Wait(), 128 + SIGKILL);
      EXPECT_EQ(rm::LockFileblock(fb).error, rm::kErrIndexCorrupt);
      EXPECT_FALSE(rm::IsLocked(fb));
      EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
      continue;
    }
    ASSERT_TRUE(importer.Send("commit"));
    ASSERT_EQ(importer.ReadLine(), "committed") << importer.Errors();
    ASSERT_TRUE(rm::LockFileblock(fb).ok()) << rm::ErrorNumber();
    EXPECT_EQ(UsedOf(fb), kPosts + 1);
    for (int key = 1; key <= kKeyCount; ++key) EXPECT_EQ(rm::EntryCount(fb, key), kPosts) << key;
    for (uint32_t n = 0; n < kPosts; ++n) {
      std::string text = KeyText(3, 9, n);
      int32_t rec = 0;
      ASSERT_TRUE(rm::FindKeyAndRef(fb, 3, rec, text, 0).ok()) << n << ": " << rm::ErrorNumber();
      ASSERT_TRUE(rm::GetRecord(fb, rec, record).ok());
      EXPECT_EQ(record.substr(12, 9), KeyText(1, 9, n));
    }
    EXPECT_TRUE(rm::UnlockFileblock(fb).ok()) << rm::ErrorNumber();
    importer.CloseInput();
    EXPECT_EQ(importer.Wait(), 0) << importer.Errors();
    EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
  }
}

// A station that waits for the lock while another runs batch after batch
// gets its turn between two batches (the batch gives way to its wait mark),
// not only once the whole job is done: it finds a whole number of batches
// in the files and the job still going on.
TEST_F(MultiProcess, WaitingStationGetsItsTurnBetweenBatches) {
  constexpr int kBatches = 400, kSize = 100;
  ASSERT_NO_FATAL_FAILURE(CreateSharedFileblock());
  BecomeStation("DESK");
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
  DriverProcess importer;
  ASSERT_TRUE(StartDriver(importer, {"batches", std::to_string(kBatches), std::to_string(kSize)}, "IMPORTER"));
  ASSERT_EQ(importer.ReadLine(), "started") << importer.Errors();
  // Tries every 40 ms, as a desk that has waited a while (the policy's
  // longest pauses); a minute at most.
  int tries = 0;
  while (!rm::LockFileblock(fb).ok()) {
    ASSERT_EQ(rm::ErrorNumber(), rm::kErrLockFailed);
    ASSERT_LT(++tries, 1500) << "the station never got the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const int32_t used = UsedOf(fb);
  EXPECT_EQ((used - 1) % kSize, 0) << "the lock was had inside a batch: " << used;
  EXPECT_LT(used - 1, kBatches * kSize) << "the station got the lock only after the whole job, after "
                                        << tries << " tries";
  int32_t rec = 0;
  std::string record(kRecordLength, '\0');
  EXPECT_TRUE(rm::AddRecord(fb, rec, record).ok()) << rm::ErrorNumber();
  EXPECT_TRUE(rm::AddKey(fb, 1, rec, "DESK").ok()) << rm::ErrorNumber();
  EXPECT_TRUE(rm::UnlockFileblock(fb).ok()) << rm::ErrorNumber();
  std::printf("the waiting station got the lock after %d tries, with %d of %d posts imported\n", tries,
              used - 1, kBatches * kSize);
  EXPECT_EQ(importer.ReadLine(), "done") << importer.Errors();
  importer.CloseInput();
  EXPECT_EQ(importer.Wait(), 0) << importer.Errors();
  ASSERT_TRUE(rm::LockFileblock(fb).ok()) << rm::ErrorNumber();
  EXPECT_EQ(UsedOf(fb), kBatches * kSize + 2);
  EXPECT_EQ(rm::EntryCount(fb, 1), kBatches * kSize + 1);
  EXPECT_TRUE(rm::UnlockFileblock(fb).ok());
  EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
}

}  // namespace
}  // namespace keyrental::network_test
