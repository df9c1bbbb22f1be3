// Modes, the Fileblock lock and the station table of the dialog file.
//
// Two stations are simulated in one process: each opens its own handles
// (open-file-description locks conflict between them) and the test switches
// the station with InitNetwork before each station's calls.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "recordmgr/formats.h"
#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

// Machine names whose station numbers are 7 and 12: ('7' + 1) mod 50 + 1 = 7.
const char* const kStation7 = "7";
const char* const kStation12 = "<";

TEST(StationTable, EntrySizeHoldsOneBitPerHeaderAndTheChangeBit) {
  struct Case {
    int keys;
    int size;
  } cases[] = {{0, 1}, {3, 1}, {6, 1}, {7, 2}, {14, 2}, {15, 3}, {100, 13}};
  for (const Case& c : cases) EXPECT_EQ(format::EntrySize(c.keys), c.size) << c.keys;
}

class Network : public RecordManagerTest {
 protected:
  void Station(const char* name) {
    SetMachineName(name);
    ASSERT_TRUE(InitNetwork(true).ok()) << ErrorNumber();
  }
  Bytes Entry(int station, int e = 1) {
    return ReadFile("N.DIA").substr(static_cast<size_t>(3 + station * e), static_cast<size_t>(e));
  }
};

TEST_F(Network, StationNumberComesFromTheMachineName) {
  struct Case {
    const char* name;
    int station;
  } cases[] = {{"7", 7}, {"<", 12}, {"7   ", 7}, {"AB", (65 + 66 + 2) % 50 + 1}};
  for (const Case& c : cases) {
    Station(c.name);
    EXPECT_EQ(StationNumber(), c.station) << c.name;
  }
  SetMachineName("   ");
  EXPECT_EQ(InitNetwork(true).error, kErrNetworkInit);
  EXPECT_EQ(InitNetwork(false).error, 0);
  EXPECT_EQ(StationNumber(), 0);
}

TEST_F(Network, ChangesOfOneStationReachTheOther) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}, {4, false}, {4, false}}).error, 0);
  Station(kStation7);
  Fileblock* a = nullptr;
  ASSERT_TRUE(OpenFileblock(a, "C:\\DB\\N").ok()) << ErrorNumber();
  // Created by station 7: 51 entries (E = 1), all bits set but its own.
  Bytes dialog = ReadFile("N.DIA");
  ASSERT_EQ(dialog.size(), 3u + 51u);
  EXPECT_EQ(Get16(dialog, 1), 2000);
  EXPECT_EQ(Entry(7), Bytes(1, '\0'));
  EXPECT_EQ(Entry(12), Bytes(1, '\xFF'));

  Station(kStation12);
  Fileblock* b = nullptr;
  ASSERT_TRUE(OpenFileblock(b, "C:\\DB\\N").ok()) << ErrorNumber();
  ASSERT_TRUE(ClearKey(b, 2).ok()) << ErrorNumber();  // the first refresh applies the set bits and clears entry 12
  EXPECT_EQ(Entry(12), Bytes(1, '\0'));
  int32_t rec = 0;
  std::string text;
  EXPECT_EQ(NextKey(b, 2, rec, text).error, kErrNoLargerKey);

  Station(kStation7);
  EXPECT_EQ(LockFileblock(a).error, 0);
  EXPECT_EQ(AddKey(a, 2, 1, "KEY").error, 0);
  ASSERT_TRUE(UnlockFileblock(a).ok()) << ErrorNumber();
  EXPECT_EQ(Entry(12), Bytes(1, 20));  // bits 2 and 4 (key 2, Fileblock changed)
  EXPECT_EQ(Entry(7), Bytes(1, '\0'));

  Station(kStation12);
  EXPECT_EQ(NextKey(b, 2, rec, text).error, kErrNextNotAllowed);  // position lost by the refresh, no sequential access
  EXPECT_EQ(Entry(12), Bytes(1, '\0'));
  EXPECT_EQ(ClearKey(b, 2).error, 0);
  EXPECT_TRUE(NextKey(b, 2, rec, text).ok()) << ErrorNumber();
  EXPECT_EQ(text, "KEY");
  EXPECT_EQ(EntryCount(b, 2), 1);

  // While station 7 holds the lock, station 12 can neither lock nor read.
  Station(kStation7);
  EXPECT_EQ(LockFileblock(a).error, 0);
  Station(kStation12);
  EXPECT_EQ(LockFileblock(b).error, kErrLockFailed);
  EXPECT_EQ(ClearKey(b, 1).error, kConflictClearKey);
  Station(kStation7);
  EXPECT_EQ(UnlockFileblock(a).error, 0);
  Station(kStation12);
  EXPECT_TRUE(ClearKey(b, 1).ok()) << ErrorNumber();

  // In network mode the dialog file stays for the other stations.
  Station(kStation7);
  Close(a);
  EXPECT_TRUE(Exists("N.DIA"));
  Station(kStation12);
  Close(b);
  EXPECT_TRUE(Exists("N.DIA"));
}

// Station 7 adds to index 2 of a Fileblock with 3 keys (E = 1); station 12
// takes the change over at its next reading call: header 2 read again, its
// cached page of key 2 dropped, every position lost, its entry cleared.
TEST_F(Network, SevenChangesIndexTwoAndTwelveTakesItOver) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}, {4, false}, {4, false}}).error, 0);
  Station(kStation7);
  Fileblock* a = nullptr;
  EXPECT_EQ(OpenFileblock(a, "C:\\DB\\N").error, 0);
  Add(a, 2, 1, "K1");
  Station(kStation12);
  Fileblock* b = nullptr;
  ASSERT_TRUE(OpenFileblock(b, "C:\\DB\\N").ok()) << ErrorNumber();
  int32_t rec = 0;
  std::string text;
  EXPECT_EQ(ClearKey(b, 2).error, 0);
  EXPECT_EQ(NextKey(b, 2, rec, text).error, 0);  // page 1 of key 2 is in station 12's ring now
  ASSERT_EQ(text, "K1");
  EXPECT_EQ(ClearKey(b, 1).error, 0);
  EXPECT_EQ(ClearKey(b, 3).error, 0);
  EXPECT_EQ(Entry(12), Bytes(1, '\0'));

  Station(kStation7);
  Add(a, 2, 2, "K2");  // into the same leaf
  EXPECT_EQ(Entry(12), Bytes(1, 20));  // bits 2 and 4
  EXPECT_EQ(Entry(7), Bytes(1, '\0'));  // the poster's own entry is cleared

  Station(kStation12);
  EXPECT_EQ(EntryCount(b, 2), 1);  // not yet taken over
  for (int key : {1, 3, 2}) {
    EXPECT_EQ(NextKey(b, key, rec, text).error, kErrNextNotAllowed) << "key " << key;
  }
  EXPECT_EQ(Entry(12), Bytes(1, '\0'));
  EXPECT_EQ(EntryCount(b, 2), 2);
  std::vector<std::string> texts;
  EXPECT_EQ(ClearKey(b, 2).error, 0);
  for (Status step = NextKey(b, 2, rec, text); step.ok(); step = NextKey(b, 2, rec, text)) texts.push_back(text);
  EXPECT_EQ(texts, (std::vector<std::string>{"K1", "K2"}));
  Close(b);
  Station(kStation7);
  Close(a);
}

// With 15 keys E = 3: a change of key 15 sets bit 15 (byte 1, 128) and the
// change bit 16 (byte 2, 1) in every other entry.
TEST_F(Network, FifteenKeysPutTheChangeBitInAThirdByte) {
  std::vector<IndexKeyLayout> keys(15, IndexKeyLayout{2, false});
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, keys).error, 0);
  Station(kStation7);
  Fileblock* a = nullptr;
  ASSERT_TRUE(OpenFileblock(a, "C:\\DB\\N").ok()) << ErrorNumber();
  ASSERT_EQ(ReadFile("N.DIA").size(), 3u + 51u * 3u);
  // Clear the table as a quiet Fileblock would have it.
  Bytes dialog = ReadFile("N.DIA");
  dialog.replace(3, 51 * 3, Bytes(51 * 3, '\0'));
  WriteFile("N.DIA", dialog);
  Add(a, 15, 1, "Z");
  EXPECT_EQ(Entry(12, 3), Bytes("\x00\x80\x01", 3));
  EXPECT_EQ(Entry(50, 3), Bytes("\x00\x80\x01", 3));
  EXPECT_EQ(Entry(0, 3), Bytes("\x00\x80\x01", 3));
  EXPECT_EQ(Entry(7, 3), Bytes(3, '\0'));
  Close(a);
}

// A reading call that finds a change log must take the Fileblock lock to
// replay it; while someone else holds byte 0 (another station, or the
// admin tool) that is a lock conflict the caller repeats, not a failure.
TEST_F(Network, LogFoundWhileTheLockIsTakenIsAConflictOfTheReadingCall) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}}).error, 0);
  Station(kStation12);
  Fileblock* b = nullptr;
  ASSERT_TRUE(OpenFileblock(b, "C:\\DB\\N").ok()) << ErrorNumber();
  WriteFile("N.DIA", Bytes(1, '\0'));  // an empty log
  platform::DosHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Open("C:\\DB\\N.DIA", platform::OpenMode::kDenyNone, &other), platform::kDosOk);
  ASSERT_EQ(platform::Files().Lock(other, 0, 1), platform::kDosOk);
  int32_t rec = 0;
  std::string text;
  EXPECT_EQ(ClearKey(b, 1).error, kConflictClearKey);
  EXPECT_EQ(NextKey(b, 1, rec, text).error, kConflictNextKey);
  EXPECT_EQ(ReadFile("N.DIA"), Bytes(1, '\0'));
  ASSERT_EQ(platform::Files().Unlock(other, 0, 1), platform::kDosOk);
  platform::Files().Close(other);
  EXPECT_TRUE(ClearKey(b, 1).ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("N.DIA").size(), 3u + 51u);
  Close(b);
}

// The mode of one open: a network station's name, or single-user (nullptr).
void Mode(const char* station) {
  if (station != nullptr) SetMachineName(station);
  ASSERT_TRUE(InitNetwork(station != nullptr).ok()) << ErrorNumber();
}

ino_t InodeOf(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A program in network mode and a single-user one never have one Fileblock
// open at once, whichever opens first (every open holds the dialog file's
// open guard until its close: shared in network mode, exclusive
// single-user); two network stations share it. The refused open leaves the
// first program's dialog file as it is, and a single-user close removes the
// dialog file only when it had the files alone.
TEST_F(Network, ASingleUserOpenAndANetworkOneNeverHaveOneFileblockOpen) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}, {4, false}, {4, false}}).error, 0);
  struct Case {
    const char* first;
    const char* second;
    int error;
  } cases[] = {
      {kStation7, kStation12, 0},
      {kStation7, nullptr, kErrOpenLockConflict},
      {nullptr, kStation12, kErrOpenLockConflict},
      {nullptr, nullptr, kErrOpenLockConflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? "network" : "single-user") + " first, " +
                 (c.second ? "network" : "single-user") + " second");
    Mode(c.first);
    Fileblock* a = nullptr;
    ASSERT_TRUE(OpenFileblock(a, "C:\\DB\\N").ok()) << ErrorNumber();
    const ino_t dialog = InodeOf(Host("N.DIA"));
    Mode(c.second);
    Fileblock* b = nullptr;
    EXPECT_EQ(OpenFileblock(b, "C:\\DB\\N").error, c.error);
    if (b != nullptr) Close(b);
    EXPECT_EQ(InodeOf(Host("N.DIA")), dialog) << "the first program's dialog file was removed or replaced";
    Mode(c.first);
    Close(a);
    EXPECT_EQ(Exists("N.DIA"), c.first != nullptr);
  }
}

// Replaces the dialog file once, after this program opened it and before
// its open guard: the close of another program (which removes the file)
// and the open of a third (which makes a new one) in between.
class ReplaceDialogBeforeTheGuard : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Lock(platform::DosHandle h, uint32_t o, uint32_t l) override {
    Replace(o);
    return FileSystemWrapper::Lock(h, o, l);
  }
  int LockShared(platform::DosHandle h, uint32_t o, uint32_t l) override {
    Replace(o);
    return FileSystemWrapper::LockShared(h, o, l);
  }
  bool replaced = false;

 private:
  void Replace(uint32_t offset) {
    if (offset != format::kDialogOpenGuard || replaced) return;
    replaced = true;
    const std::string name = "C:\\DB\\N.DIA";
    ASSERT_EQ(target().Delete(name), platform::kDosOk);
    platform::DosHandle handle = platform::kNoHandle;
    ASSERT_EQ(target().CreateNew(name, &handle), platform::kDosOk);
    size_t done = 0;
    ASSERT_EQ(target().Write(handle, "", 1, &done), platform::kDosOk);
    target().Close(handle);
  }
};

// An open must not go on with a dialog file that is no longer the
// register's: its locks would keep out none of the programs that use the
// new one. It is refused as a lock conflict (the register layer repeats
// it), and the repeated open takes the file the name gives now.
TEST_F(Network, AnOpenWhoseDialogFileWasReplacedMeanwhileIsRepeatedOnTheNewOne) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}}).error, 0);
  for (const char* station : {static_cast<const char*>(nullptr), kStation7}) {
    SCOPED_TRACE(station ? "network" : "single-user");
    Mode(station);
    Fileblock* keep = nullptr;  // a network station keeps a dialog file to be replaced
    if (station != nullptr) {
      ASSERT_TRUE(OpenFileblock(keep, "C:\\DB\\N").ok()) << ErrorNumber();
    } else {
      WriteFile("N.DIA", Bytes(1, '\0'));
    }
    ReplaceDialogBeforeTheGuard seam(platform::Files());
    platform::SetFiles(&seam);
    Fileblock* fb = nullptr;
    EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\N").error, kErrOpenLockConflict);
    EXPECT_TRUE(seam.replaced);
    EXPECT_EQ(fb, nullptr);
    ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\N").ok()) << ErrorNumber();
    platform::SetFiles(nullptr);
    bool same = false;
    EXPECT_EQ(platform::Files().NamesOpenFile("C:\\DB\\N.DIA", fb->dialog.handle, &same), platform::kDosOk);
    EXPECT_TRUE(same);
    Close(fb);
    if (keep != nullptr) Close(keep);
  }
}

// Every lock and unlock of the dialog file as the platform sees it.
class LockSpy : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  struct Call {
    char kind;  // 'L' lock, 'U' unlock
    uint32_t offset;
    uint32_t length;
    bool ok;
    bool operator==(const Call&) const = default;
  };
  int Lock(platform::DosHandle h, uint32_t o, uint32_t l) override {
    int error = FileSystemWrapper::Lock(h, o, l);
    calls.push_back({'L', o, l, error == platform::kDosOk});
    return error;
  }
  int Unlock(platform::DosHandle h, uint32_t o, uint32_t l) override {
    int error = FileSystemWrapper::Unlock(h, o, l);
    calls.push_back({'U', o, l, error == platform::kDosOk});
    return error;
  }
  std::vector<Call> calls;
};

// The regions of network mode (3 keys, E = 1, 51 entries): the Fileblock
// lock is byte 0 and the table (3, 51), tried 20 times; the read lock is
// the station's own entry (3 + 12, 1); a refused lock leaves the station's
// wait mark (0x7FFFFF00 + 12, 1) until the lock is had.
TEST_F(Network, LockRegionsAndTheTwentyTriesForTheTable) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}, {4, false}, {4, false}}).error, 0);
  Station(kStation12);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\N").ok()) << ErrorNumber();
  LockSpy spy(platform::Files());
  platform::SetFiles(&spy);
  using Call = LockSpy::Call;

  EXPECT_TRUE(ClearKey(fb, 1).ok()) << ErrorNumber();
  EXPECT_EQ(spy.calls, (std::vector<Call>{{'L', 15, 1, true}, {'U', 15, 1, true}}));

  spy.calls.clear();
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_EQ(ClearKey(fb, 1).error, 0);  // under the Fileblock lock: no read lock
  EXPECT_TRUE(UnlockFileblock(fb).ok()) << ErrorNumber();
  EXPECT_EQ(spy.calls, (std::vector<Call>{{'L', 0, 1, true}, {'L', 3, 51, true}, {'U', 3, 51, true},
                                          {'U', 0, 1, true}}));

  // Another handle holds one byte of the table (a read lock of station 40).
  platform::DosHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Open("C:\\DB\\N.DIA", platform::OpenMode::kDenyNone, &other), platform::kDosOk);
  ASSERT_EQ(platform::Files().Lock(other, 3 + 40, 1), platform::kDosOk);
  spy.calls.clear();
  EXPECT_EQ(LockFileblock(fb).error, kErrLockFailed);
  EXPECT_FALSE(IsLocked(fb));
  std::vector<Call> want{{'L', 0, 1, true}};
  for (int i = 0; i < 20; ++i) want.push_back({'L', 3, 51, false});
  want.push_back({'U', 0, 1, true});
  // The refused station leaves its wait mark (0x7FFFFF00 + station) ...
  const uint32_t mark = 0x7FFFFF00u + 12u;
  want.push_back({'L', mark, 1, true});
  EXPECT_EQ(spy.calls, want);
  platform::Files().Close(other);
  // ... until its lock is taken.
  spy.calls.clear();
  EXPECT_TRUE(LockFileblock(fb).ok()) << ErrorNumber();
  EXPECT_EQ(spy.calls, (std::vector<Call>{{'L', 0, 1, true}, {'L', 3, 51, true}, {'U', mark, 1, true}}));
  platform::SetFiles(nullptr);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
}

class WriteSpy : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Seek(platform::DosHandle h, int64_t o, platform::SeekFrom f, int64_t* p) override {
    last_seek = o;
    return FileSystemWrapper::Seek(h, o, f, p);
  }
  int Write(platform::DosHandle h, const void* b, size_t c, size_t* d) override {
    writes.push_back({last_seek, c});
    return FileSystemWrapper::Write(h, b, c, d);
  }
  int64_t last_seek = 0;
  std::vector<std::pair<int64_t, size_t>> writes;
};

TEST_F(Network, PostingWithHundredKeysWritesTwoChunks) {
  std::vector<IndexKeyLayout> keys(100, IndexKeyLayout{1, false});
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, keys).error, 0);
  Station(kStation7);
  WriteSpy spy(platform::Files());
  platform::SetFiles(&spy);
  Fileblock* fb = nullptr;
  EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\N").error, 0);
  platform::SetFiles(nullptr);
  ASSERT_TRUE(OkFlag()) << ErrorNumber();
  // E = 13: 501 div 13 = 38 entries, then 13; only the first has the marker.
  std::vector<std::pair<int64_t, size_t>> table;
  for (const auto& w : spy.writes) {
    if (w.first >= 1 && w.second > 1 && w.second < 1000) table.push_back(w);
  }
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], (std::pair<int64_t, size_t>{1, 2 + 38 * 13}));
  EXPECT_EQ(table[1], (std::pair<int64_t, size_t>{3 + 38 * 13, 13 * 13}));
  EXPECT_EQ(ReadFile("N.DIA").size(), static_cast<size_t>(3 + 51 * 13));
  Close(fb);
}

using SingleUser = RecordManagerTest;

TEST_F(SingleUser, EveryLockSucceedsAndTheTableHasOneEntry) {
  Fileblock* fb = CreateAndOpen("S", 21, {{4, false}, {4, false}});
  EXPECT_EQ(StationNumber(), 0);
  Add(fb, 2, 1, "X");
  EXPECT_EQ(ReadFile("S.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  EXPECT_FALSE(IsLocked(fb));
  EXPECT_TRUE(UnlockFileblock(fb).ok());  // not locked: nothing
  Close(fb);
}

TEST_F(SingleUser, UnlockAllReleasesEveryLock) {
  Fileblock* a = CreateAndOpen("A", 21, {{4, false}});
  Fileblock* b = CreateAndOpen("B", 21, {{4, false}});
  EXPECT_EQ(LockFileblock(a).error, 0);
  EXPECT_EQ(LockFileblock(b).error, 0);
  EXPECT_TRUE(UnlockAllFileblocks().ok());
  EXPECT_FALSE(IsLocked(a));
  EXPECT_FALSE(IsLocked(b));
  EXPECT_TRUE(CloseAllFileblocks().ok()) << ErrorNumber();
}

TEST_F(SingleUser, CloseAllReportsTheLockedFileblock) {
  Fileblock* a = CreateAndOpen("A", 21, {{4, false}});
  CreateAndOpen("B", 21, {{4, false}});
  EXPECT_EQ(LockFileblock(a).error, 0);
  EXPECT_EQ(CloseAllFileblocks().error, kErrCloseLocked);
  EXPECT_TRUE(IsLocked(a));  // the locked one stays open
  EXPECT_EQ(UnlockFileblock(a).error, 0);
  EXPECT_TRUE(CloseAllFileblocks().ok());
  EXPECT_FALSE(IsLocked(a));
}

TEST_F(SingleUser, DamagedDialogFileIsRepairedByTheNextRead) {
  Fileblock* fb = CreateAndOpen("S", 21, {{4, false}});
  Add(fb, 1, 1, "X");
  WriteFile("S.DIA", Bytes("\x00", 1));  // someone cut the table away
  EXPECT_TRUE(ClearKey(fb, 1).ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("S.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  int32_t rec = 0;
  std::string text;
  EXPECT_EQ(NextKey(fb, 1, rec, text).error, 0);
  EXPECT_EQ(text, "X");
  Close(fb);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
