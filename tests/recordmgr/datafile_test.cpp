// Data file: slot allocation, the deleted-record chain, the update flag,
// lock requirements and the fault seam.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

using DataFile = RecordManagerTest;
constexpr int32_t kLen = 24;

TEST_F(DataFile, ChainIsLastInFirstOut) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  for (int i = 1; i <= 10; ++i) {
    int32_t rec = 0;
    EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "r" + std::to_string(i))).error, 0);
    ASSERT_EQ(rec, i);
  }
  EXPECT_EQ(DeleteRecord(fb, 5).error, 0);
  EXPECT_EQ(DeleteRecord(fb, 9).error, 0);
  ASSERT_TRUE(UnlockFileblock(fb).ok());
  Bytes file = ReadFile("D.DAT");
  EXPECT_EQ(file.substr(0, 21), DataHeader(9, 2, 10, kLen, 0).substr(0, 21));
  EXPECT_EQ(Get32(file, 9 * kLen), 5);
  EXPECT_EQ(Get32(file, 5 * kLen), -1);
  EXPECT_EQ(file.substr(9 * kLen + 4, 2), "r9");  // the rest keeps its old contents
  EXPECT_EQ(Used(fb), 8);

  std::string buffer(kLen, '\0');
  EXPECT_TRUE(GetRecord(fb, 9, buffer).ok());
  EXPECT_EQ(Get32(buffer, 0), 5);  // a deleted record shows its nonzero link

  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(AddRecord(fb, a, Record(kLen, "a")).error, 0);
  EXPECT_EQ(AddRecord(fb, b, Record(kLen, "b")).error, 0);
  EXPECT_EQ(AddRecord(fb, c, Record(kLen, "c")).error, 0);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 11);
  Close(fb);
  EXPECT_EQ(ReadFile("D.DAT").substr(0, 21), DataHeader(-1, 0, 11, kLen, 0).substr(0, 21));
  EXPECT_EQ(ReadFile("D.DAT").size(), static_cast<size_t>(12 * kLen));
}

TEST_F(DataFile, UsedRecordsCountsLiveRecords) {
  Bytes data = DataHeader(3, 3, 10, kLen, 0);
  for (int i = 1; i <= 10; ++i) {
    Bytes r(kLen, '\0');
    if (i == 3) r.replace(0, 4, "\x07\x00\x00\x00", 4);
    if (i == 7) r.replace(0, 4, "\x01\x00\x00\x00", 4);
    if (i == 1) r.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);
    data += r;
  }
  WriteFile("U.DAT", data);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\U").ok()) << ErrorNumber();
  EXPECT_EQ(Used(fb), 7);
  EXPECT_EQ(FileLen(fb), 11);
  EXPECT_EQ(RecordLength(fb), kLen);
  std::string problem;
  EXPECT_TRUE(CheckDataChain(fb, &problem)) << problem;
  Close(fb);
}

TEST_F(DataFile, RecordNumberZeroAndBeyondTheEnd) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  std::string buffer(kLen, '\0');
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_EQ(PutRecord(fb, 0, buffer).error, kErrWriteRecordZero);
  EXPECT_EQ(DeleteRecord(fb, 0).error, kErrDeleteRecordZero);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(GetRecord(fb, 3, buffer).error, kErrFileRead);
  EXPECT_TRUE(GetRecord(fb, 0, buffer).ok());  // the header record can be read
  std::string small(kLen - 1, '\0');
  EXPECT_EQ(GetRecord(fb, 0, small).error, kErrRecordLength);
  Close(fb);
}

// Records read together are the records read one at a time: from the
// file, and from a batch's records not yet written; a range past the end
// and a buffer too small are refused.
TEST_F(DataFile, RecordsReadTogetherAreTheRecordsReadOneByOne) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  auto add = [&](int from, int to) {
    EXPECT_EQ(LockFileblock(fb).error, 0);
    for (int i = from; i <= to; ++i) {
      int32_t rec = 0;
      EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "r" + std::to_string(i))).error, 0);
    }
    EXPECT_EQ(UnlockFileblock(fb).error, 0);
  };
  add(1, 6);
  ASSERT_TRUE(BeginBatch(fb).ok());
  add(7, 9);  // held by the batch, not yet in the file
  auto expect_as_one_by_one = [&](int32_t first, int32_t count) {
    SCOPED_TRACE(std::to_string(first) + " +" + std::to_string(count));
    std::string together(static_cast<size_t>(count) * kLen, '?');
    ASSERT_EQ(GetRecords(fb, first, count, together).error, 0);
    for (int32_t i = 0; i < count; ++i) {
      std::string one(kLen, '\0');
      ASSERT_TRUE(GetRecord(fb, first + i, one).ok());
      EXPECT_EQ(together.substr(static_cast<size_t>(i) * kLen, kLen), one) << first + i;
    }
  };
  expect_as_one_by_one(1, 9);
  expect_as_one_by_one(5, 4);
  expect_as_one_by_one(9, 1);
  std::string buffer(10 * kLen, '\0');
  EXPECT_EQ(GetRecords(fb, 1, 0, buffer).error, 0);
  EXPECT_EQ(GetRecords(fb, 0, 1, buffer).error, kErrRecordLength);
  EXPECT_EQ(GetRecords(fb, 1, 10, std::span<char>(buffer).first(9 * kLen)).error, kErrRecordLength);
  ASSERT_TRUE(CommitBatch(fb).ok());
  EXPECT_EQ(GetRecords(fb, 8, 3, buffer).error, kErrFileRead);  // record 10 is not there
  expect_as_one_by_one(1, 9);
  Close(fb);
}

// Another program's lock anywhere in the dialog file is seen; this
// program's own locks (its open guard) are not.
TEST_F(DataFile, ADialogFileLockOfAnotherProgramIsSeen) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_FALSE(DialogLockedByOthers(fb));
  platform::DosHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Open("C:\\DB\\D.DIA", platform::OpenMode::kCompatibility, &other),
            platform::kDosOk);
  for (uint32_t offset : {0u, 1u, 1000u}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(platform::Files().LockShared(other, offset, 1), platform::kDosOk);
    EXPECT_TRUE(DialogLockedByOthers(fb));
    ASSERT_EQ(platform::Files().Unlock(other, offset, 1), platform::kDosOk);
    EXPECT_FALSE(DialogLockedByOthers(fb));
  }
  platform::Files().Close(other);
  Close(fb);
  EXPECT_FALSE(DialogLockedByOthers(fb));  // not open
}

TEST_F(DataFile, ChangesNeedTheLock) {
  Fileblock* fb = CreateAndOpen("D", kLen, {{5, false}});
  std::string buffer = Record(kLen, "x");
  int32_t rec = 0;
  struct Case {
    const char* what;
    std::function<Status()> call;
    int error;
  } cases[] = {
      {"PutRecord", [&] { return PutRecord(fb, 1, buffer); }, kMustLockPutRecord},
      {"AddRecord", [&] { return AddRecord(fb, rec, buffer); }, kMustLockAddRecord},
      {"DeleteRecord", [&] { return DeleteRecord(fb, 1); }, kMustLockDeleteRecord},
      {"AddKey", [&] { return AddKey(fb, 9, 1, "A"); }, kMustLockAddKey},
      {"DeleteKey", [&] { return DeleteKey(fb, 9, 1, "A"); }, kMustLockDeleteKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call().error, c.error) << c.what;
    // The described flag and number report the same last result.
    EXPECT_FALSE(OkFlag()) << c.what;
    EXPECT_EQ(ErrorNumber(), c.error) << c.what;
  }
  // With lock and unlock around it the add works, and the dialog file holds
  // the marker followed by one zero entry.
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_TRUE(LockFileblock(fb).ok());  // already locked: nothing
  EXPECT_TRUE(AddRecord(fb, rec, buffer).ok());
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(ReadFile("D.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  Close(fb);
}

TEST_F(DataFile, UpdateFlagIsSetByEveryChangeAndClearedByUnlock) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "x")).error, 0);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x01');
  EXPECT_EQ(Get32(ReadFile("D.DAT"), 8), 0);  // header on disk not yet written
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x00');
  EXPECT_EQ(Get32(ReadFile("D.DAT"), 8), 1);
  // Every later change sets the flag again, single-user too, so a program
  // killed in the middle of it leaves files that the next open refuses.
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "y")).error, 0);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x01');
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x00');
  Close(fb);
  EXPECT_TRUE(OpenFileblock(fb, "C:\\DB\\D").ok()) << ErrorNumber();
  Close(fb);
}

// Watches the transfers of the index and data files: a seek is counted, and
// each positioned write is remembered with its handle and offset.
class TransferSpy : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Seek(platform::DosHandle h, int64_t o, platform::SeekFrom f, int64_t* p) override {
    ++seeks;
    return target().Seek(h, o, f, p);
  }
  int ReadAt(platform::DosHandle h, int64_t o, void* b, size_t c, size_t* d) override {
    ++reads;
    return target().ReadAt(h, o, b, c, d);
  }
  int WriteAt(platform::DosHandle h, int64_t o, const void* b, size_t c, size_t* d) override {
    writes.push_back({h, o});
    return target().WriteAt(h, o, b, c, d);
  }
  int seeks = 0;
  int reads = 0;
  std::vector<std::pair<platform::DosHandle, int64_t>> writes;
};

// Adding, finding and deleting posts moves pages and records with positioned
// transfers only, and a flush writes the dirty pages in file order.
TEST_F(DataFile, PagesAndRecordsMoveWithoutSeeksAndFlushInFileOrder) {
  Fileblock* fb = CreateAndOpen("S", kLen, {IndexKeyLayout{6, false}, IndexKeyLayout{6, true}});
  TransferSpy spy(platform::Files());
  platform::SetFiles(&spy);
  EXPECT_EQ(LockFileblock(fb).error, 0);
  for (int i = 0; i < 400; ++i) {
    // Keys in a scattered order so that the pages split all over the file.
    char text[8];
    std::snprintf(text, sizeof text, "%06d", (i * 7919) % 1000);
    int32_t rec = 0;
    ASSERT_EQ(AddRecord(fb, rec, Record(kLen, text)).error, 0);
    ASSERT_EQ(AddKey(fb, 1, rec, text).error, 0) << i;
    ASSERT_EQ(AddKey(fb, 2, rec, std::string(text, 3)).error, 0) << i;
  }
  // The flush of the unlock: the pages it writes come in ascending offsets.
  spy.writes.clear();
  EXPECT_EQ(FlushAll(fb).error, 0);
  std::vector<int64_t> page_writes;
  for (const auto& [handle, offset] : spy.writes) {
    if (offset >= 0) page_writes.push_back(offset);
  }
  EXPECT_GT(page_writes.size(), 2u);
  // The key headers follow the pages; the pages themselves are sorted.
  size_t pages = page_writes.size() - 2;
  EXPECT_TRUE(std::is_sorted(page_writes.begin(), page_writes.begin() + static_cast<long>(pages)));
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  int32_t rec = 0;
  std::string found = "000919";  // the second post
  EXPECT_EQ(SearchKey(fb, 1, rec, found).error, 0);
  EXPECT_EQ(found, "000919");
  EXPECT_EQ(rec, 2);
  EXPECT_GT(spy.reads, 0);
  EXPECT_EQ(spy.seeks, 0);
  platform::SetFiles(nullptr);
  Close(fb);
}

class FaultSeam : public RecordManagerTest {
 protected:
  void SetUp() override {
    RecordManagerTest::SetUp();
    platform::SetFiles(&faults_);
  }
  void TearDown() override {
    platform::SetFiles(nullptr);
    RecordManagerTest::TearDown();
  }
  platform::FaultInjectingFiles faults_{platform::Files()};
};

TEST_F(FaultSeam, DiskFullOnTheRecordWriteGives10075AndKeepsAllocCount) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "a")).error, 0);  // update flag written: next write is the record
  ASSERT_EQ(rec, 1);
  faults_.Arm({platform::FaultInjectingFiles::Op::kWrite, 1, platform::kDosOk, 3, false});
  int32_t second = 0;
  EXPECT_EQ(AddRecord(fb, second, Record(kLen, "b")).error, kErrFileWrite);
  EXPECT_TRUE(faults_.fired());
  EXPECT_EQ(ErrorNumber(), kErrFileWrite);
  faults_.Disarm();
  EXPECT_EQ(Used(fb), 1);
  EXPECT_EQ(FileLen(fb), 2);  // allocCount still 1
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  // Part of the record reached the file past allocCount: the close keeps the
  // update flag 1 and says so, and the next open asks for a rebuild.
  EXPECT_EQ(CloseFileblock(fb).error, kErrNotClosed);
  EXPECT_EQ(Get32(ReadFile("D.DAT"), 8), 1);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x01');
  EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\D").error, kErrIndexCorrupt);
}

TEST_F(FaultSeam, FailedWriteOfAReusedSlotDoesNotPutItBack) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "a")).error, 0);
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "b")).error, 0);
  EXPECT_EQ(DeleteRecord(fb, 1).error, 0);
  faults_.Arm({platform::FaultInjectingFiles::Op::kWrite, 1, platform::kDosOk, 0, false});
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "c")).error, kErrFileWrite);
  faults_.Disarm();
  // Record 1 is neither live nor on the chain, and counts as live.
  EXPECT_EQ(Used(fb), 2);
  EXPECT_EQ(FileLen(fb), 3);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(CloseFileblock(fb).error, kErrNotClosed);
  EXPECT_EQ(ReadFile("D.DAT")[20], '\x01');  // the lost slot is left to a rebuild
}

TEST_F(FaultSeam, FileErrorsMapToTheirNumbers) {
  using Op = platform::FaultInjectingFiles::Op;
  struct Case {
    const char* what;
    Op op;
    int dos;
    long short_bytes;
    int error;
  } cases[] = {
      {"drive not ready on read", Op::kRead, platform::kDosDriveNotReady, -1, kErrDriveNotReady},
      {"drive not ready on seek", Op::kSeek, platform::kDosDriveNotReady, -1, kErrDriveNotReady},
      {"short read", Op::kRead, platform::kDosOk, 5, kErrFileRead},
      {"invalid handle", Op::kRead, platform::kDosInvalidHandle, -1, kErrInvalidHandle},
      {"lock violation", Op::kRead, platform::kDosLockViolation, -1, kConflictGetRecord},
      {"access denied", Op::kSeek, platform::kDosAccessDenied, -1, kConflictGetRecord},
  };
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "a")).error, 0);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  for (const Case& c : cases) {
    // Under the lock no refresh reads the dialog file: the fault hits the record.
    EXPECT_EQ(LockFileblock(fb).error, 0);
    faults_.Arm({c.op, 1, c.dos, c.short_bytes, false});
    std::string buffer(kLen, '\0');
    EXPECT_EQ(GetRecord(fb, 1, buffer).error, c.error) << c.what;
    faults_.Disarm();
    EXPECT_TRUE(UnlockFileblock(fb).ok()) << c.what;
  }
  Close(fb);
}

TEST_F(FaultSeam, OpenErrorsMapToTheirNumbers) {
  using Op = platform::FaultInjectingFiles::Op;
  EXPECT_EQ(CreateFileblock("C:\\DB\\D", kLen, std::vector<IndexKeyLayout>{{4, false}}).error, 0);
  struct Case {
    const char* what;
    Op op;
    int nth;
    int dos;
    int error;
    bool dialog_there;  // a dialog file is opened; a missing one is made, and the opens count from the data file
  } cases[] = {
      {"dialog create, path", Op::kCreate, 1, platform::kDosPathNotFound, kErrInvalidPathName, false},
      {"dialog create, handles", Op::kCreate, 1, platform::kDosTooManyOpenFiles, kErrTooManyOpenFiles, false},
      {"dialog open, access", Op::kOpen, 1, platform::kDosInvalidAccess, kErrInvalidAccessMode, true},
      {"data open, not ready", Op::kOpen, 1, platform::kDosDriveNotReady, kErrDriveNotReady, false},
      {"data open, sharing", Op::kOpen, 1, platform::kDosLockViolation, kErrOpenLockConflict, false},
      {"data open after the dialog's, not ready", Op::kOpen, 2, platform::kDosDriveNotReady, kErrDriveNotReady,
       true},
      {"index open, handles", Op::kOpen, 2, platform::kDosTooManyOpenFiles, kErrTooManyOpenFiles, false},
      {"index open, other", Op::kOpen, 2, platform::kDosAccessDenied, kErrIndexCorrupt, false},
  };
  for (const Case& c : cases) {
    if (c.dialog_there) WriteFile("D.DIA", std::string(1, '\0'));
    faults_.Arm({c.op, c.nth, c.dos, -1, false});
    Fileblock* fb = nullptr;
    EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\D").error, c.error) << c.what;
    EXPECT_EQ(fb, nullptr) << c.what;
    faults_.Disarm();
    std::filesystem::remove(Host("D.DIA"));
  }
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\D").ok()) << ErrorNumber();
  Close(fb);
}

TEST_F(FaultSeam, DriveNotReadyAtCloseLeavesTheFileblockOpen) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  // The existence test of the close is the first platform call that fails.
  class NotReady : public platform::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    int GetAttributes(std::string_view) override { return platform::kDosDriveNotReady; }
  } not_ready(platform::Files());
  platform::SetFiles(&not_ready);
  EXPECT_EQ(CloseFileblock(fb).error, kErrDriveNotReady);
  EXPECT_NE(fb, nullptr);
  platform::SetFiles(&faults_);
  Close(fb);
}

TEST_F(FaultSeam, NetworkModeReportsDriveNotReadyAsLockViolation) {
  Fileblock* fb = CreateAndOpen("D", kLen, {});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(kLen, "a")).error, 0);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
  SetMachineName("DESK");
  ASSERT_TRUE(InitNetwork(true).ok());
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\D").ok()) << ErrorNumber();
  EXPECT_EQ(LockFileblock(fb).error, 0);
  faults_.Arm({platform::FaultInjectingFiles::Op::kRead, 1, platform::kDosDriveNotReady, -1, false});
  std::string buffer(kLen, '\0');
  EXPECT_EQ(GetRecord(fb, 1, buffer).error, kConflictGetRecord);
  faults_.Disarm();
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
}

// Reruns a change with a write fault at call 1, 2, 3 ... until it no longer
// fires. After each run the Fileblock must close, and reopen either cleanly
// with every tree intact, or not at all with 10010 (the update flag tells
// the change was cut off).
TEST_F(FaultSeam, EveryWriteFaultOfAChangeLeavesAnAllowedState) {
  bool finished = false;
  int fired_runs = 0;
  int refused_opens = 0;
  for (int nth = 1; nth < 200 && !finished; ++nth) {
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
    Fileblock* fb = CreateAndOpen("F", kLen, {{6, false}, {6, true}});
    EXPECT_EQ(LockFileblock(fb).error, 0);
    for (int i = 1; i <= 200; ++i) {
      int32_t rec = 0;
      EXPECT_EQ(AddRecord(fb, rec, Record(kLen, Text(i))).error, 0);
      EXPECT_EQ(AddKey(fb, 1, rec, Text(i)).error, 0);
      EXPECT_EQ(AddKey(fb, 2, rec, Text(i % 7)).error, 0);
    }
    ASSERT_TRUE(UnlockFileblock(fb).ok());
    faults_.Arm({platform::FaultInjectingFiles::Op::kWrite, nth, platform::kDosOk, 0, false});
    EXPECT_EQ(LockFileblock(fb).error, 0);
    // Deletes that merge and adds that split, so page frees and row
    // extensions meet the fault too.
    Status step;
    for (int i = 1; i <= 40 && step.ok(); ++i) {
      step = DeleteKey(fb, 1, i, Text(i));
      if (step.ok()) step = AddKey(fb, 2, 1000 + i, Text(i % 3));
    }
    (void)UnlockFileblock(fb);  // the armed fault may hit the unlock too
    bool fired = faults_.fired();
    fired_runs += fired ? 1 : 0;
    faults_.Disarm();
    if (IsLocked(fb)) (void)UnlockFileblock(fb);  // the armed fault may have hit the unlock
    Status closed = CloseFileblock(fb);  // 10160 when the fault left the trees in doubt
    EXPECT_TRUE(closed.ok() || closed.error == kErrNotClosed) << nth << ": " << closed.error;
    ASSERT_EQ(fb, nullptr) << nth;
    Status result = OpenFileblock(fb, "C:\\DB\\F");
    if (!result.ok()) {
      EXPECT_TRUE(fired) << nth;
      EXPECT_EQ(ErrorNumber(), kErrIndexCorrupt) << nth;
      ++refused_opens;
      continue;
    }
    std::string problem;
    EXPECT_TRUE(CheckFileblock(fb, &problem)) << "fault at write " << nth << ": " << problem;
    if (!fired) {
      EXPECT_EQ(EntryCount(fb, 1), 160);
      EXPECT_EQ(EntryCount(fb, 2), 240);
      finished = true;
    }
    Close(fb);
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(fired_runs, 10);  // the change really meets many writes
  EXPECT_GT(refused_opens, 0);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
