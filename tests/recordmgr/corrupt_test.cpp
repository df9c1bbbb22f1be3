// Damaged files: every value that steers an offset or a loop is checked;
// the operation fails with a number from the table, nothing crashes or
// loops, and the Fileblock stays closable.
#include <functional>
#include <string>
#include <vector>

#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

// With K = 4 an item takes K + 9 = 13 bytes, and keys such as "0005" fill the text field exactly.
constexpr int kK = 4;

// Builds a consistent page and then overwrites its count, low byte first, so that the count can
// disagree with the items present, as 63 or -1 over a single item. A negative length_override
// leaves the item lengths alone.
Bytes RawPage(int16_t count, int32_t left, const std::vector<FixtureItem>& items, int length_override = -1) {
  Bytes b = Page(kK, left, items);
  b.replace(0, 2, Bytes{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)});
  // Offset 14 is the length byte of the first item, after count (2), leftChild (4), rec (4) and
  // child (4). Storing kK + 1 there claims five characters where four fit.
  if (length_override >= 0) b[6 + 8] = static_cast<char>(length_override);
  return b;
}

class Corrupt : public RecordManagerTest {
 protected:
  // Writes both files anew but leaves C.DIA alone. Without data it uses an empty data file that
  // announces one key, matching the single key header in the index. Returns null when the open is
  // refused.
  Fileblock* Open(const Bytes& header, const std::vector<Bytes>& pages, Bytes data = "") {
    WriteFile("C.DAT", data.empty() ? DataHeader(-1, 0, 0, 21, 1) : data);
    Bytes index = header;
    for (const Bytes& p : pages) index += p;
    WriteFile("C.IX", index);
    // Some cases expect the open to be refused; they test OkFlag / ErrorNumber.
    Fileblock* fb = nullptr;
    last_open_ = OpenFileblock(fb, "C:\\DB\\C");
    return fb;
  }
  Status last_open_;
};

// One operation on key 1 of the damaged Fileblock; returns its error number.
using Operation = std::function<int(Fileblock*)>;

// Steps upwards from a cleared position until a call fails. The limit of 1000 steps turns an
// endless walk into -1, which is not among the errors the tests accept.
int Walk(Fileblock* fb) {
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  int32_t rec = 0;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    Status result = NextKey(fb, 1, rec, text);
    if (!result.ok()) return result.error;
  }
  return -1;  // the walk did not end
}
int WalkBack(Fileblock* fb) {
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  int32_t rec = 0;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    Status result = PrevKey(fb, 1, rec, text);
    if (!result.ok()) return result.error;
  }
  return -1;
}
// "0005" sorts after "0001", whose child is 0, so the descent would not follow a bad leftChild
// such as 7. The expected error therefore needs the whole page to be checked when it is read.
int Search(Fileblock* fb) {
  int32_t rec = 0;
  std::string text = "0005";
  Status result = SearchKey(fb, 1, rec, text);
  return result.error;
}
// The lock comes first because AddKey without it fails with kMustLockAddKey and would not reach
// the damaged page. The unlock must succeed even after the damage was met.
int Insert(Fileblock* fb) {
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int error = AddKey(fb, 1, 9, "0005").error;
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  return error;
}
// Record 1 with "0001" is the entry stored in the one-item pages, so the delete has a real match
// there and cannot pass by merely finding nothing.
int Erase(Fileblock* fb) {
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int error = DeleteKey(fb, 1, 1, "0001").error;
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  return error;
}

// The damage lies in the pages while the header values agree with each other, so the open succeeds
// and each operation has to detect it. In the last case the header announces five pages but none
// follow, hence kErrFileRead is accepted too.
TEST_F(Corrupt, DamagedPagesFailEveryOperationCleanly) {
  const std::vector<FixtureItem> one = {{1, 0, "0001"}};
  struct Case {
    const char* what;
    Bytes header;
    std::vector<Bytes> pages;
  } cases[] = {
      {"item count 63", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(63, 0, one)}},
      {"item count -1", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(-1, 0, one)}},
      {"key length above K", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(1, 0, one, kK + 1)}},
      {"child beyond the pages", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(1, 7, one)}},
      {"negative child", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(1, -3, one)}},
      {"child is the page itself", KeyHeader(kK, -1, 0, 1, 1, false, 1), {RawPage(1, 1, one)}},
      {"cycle of two pages", KeyHeader(kK, -1, 0, 2, 1, false, 2),
       {RawPage(1, 2, {{1, 2, "0001"}}), RawPage(1, 1, {{2, 1, "0002"}})}},
      {"pages beyond the end of the file", KeyHeader(kK, -1, 0, 5, 5, false, 1), {}},
  };
  const std::pair<const char*, Operation> operations[] = {
      {"walk", Walk}, {"walk back", WalkBack}, {"search", Search}, {"add", Insert}, {"delete", Erase}};
  for (const Case& c : cases) {
    for (const auto& [name, operation] : operations) {
      // Reopened on fresh files for each operation, so that what an add or delete wrote cannot
      // affect the next one.
      Fileblock* fb = Open(c.header, c.pages);
      ASSERT_TRUE(OkFlag()) << c.what << ": open " << ErrorNumber();
      int error = operation(fb);
      EXPECT_TRUE(error == kErrIndexCorrupt || error == kErrFileRead) << c.what << ", " << name << ": " << error;
      // A Fileblock that met damage may report 10160; it is closed all the same.
      Status closed = CloseFileblock(fb);
      EXPECT_TRUE(closed.ok() || closed.error == kErrNotClosed) << closed.error;
      EXPECT_EQ(fb, nullptr) << c.what << ", " << name;
      std::filesystem::remove(Host("C.DIA"));
    }
  }
}

// Both children of a page are the same next page, so every descent meets all nine whichever way
// the keys compare. No page repeats and page 9 is a proper leaf, so only a height limit can stop
// it.
TEST_F(Corrupt, TreeDeeperThanMaxHeightIsRefused) {
  // Nine pages, each both children of the one before.
  std::vector<Bytes> pages;
  for (int p = 1; p <= 9; ++p) {
    int32_t child = p < 9 ? p + 1 : 0;
    pages.push_back(RawPage(1, child, {{p, child, Padded(100 + p, kK)}}));
  }
  for (Operation op : {Operation(Walk), Operation(Search), Operation(Insert), Operation(Erase)}) {
    Fileblock* fb = Open(KeyHeader(kK, -1, 0, 9, 1, false, 9), pages);
    ASSERT_TRUE(OkFlag()) << ErrorNumber();
    EXPECT_EQ(op(fb), kErrIndexCorrupt);
    Status closed = CloseFileblock(fb);  // as above: 10160 after the damage
    EXPECT_TRUE(closed.ok() || closed.error == kErrNotClosed) << closed.error;
    EXPECT_EQ(fb, nullptr);
    // A dialog file left behind would be read by the next open, and a change log in it replayed
    // onto the new index.
    std::filesystem::remove(Host("C.DIA"));
  }
}

// These values contradict each other within the header, such as 5 free pages out of 3, or a first
// free page with a free count of 0. An empty chain is -1 with count 0.
TEST_F(Corrupt, HeadersThatSteerOutsideTheFileAreRefusedAtOpen) {
  struct Case {
    const char* what;
    Bytes header;
  } cases[] = {
      {"root beyond the pages", KeyHeader(kK, -1, 0, 1, 2, false, 0)},
      {"negative root", KeyHeader(kK, -1, 0, 1, -1, false, 0)},
      {"free page beyond the pages", KeyHeader(kK, 4, 1, 3, 0, false, 0)},
      {"free count above the pages", KeyHeader(kK, 1, 5, 3, 0, false, 0)},
      {"chain without count", KeyHeader(kK, 1, 0, 3, 0, false, 0)},
      {"negative page count", KeyHeader(kK, -1, 0, -2, 0, false, 0)},
      {"negative entry count", KeyHeader(kK, -1, 0, 0, 0, false, -1)},
  };
  for (const Case& c : cases) {
    Fileblock* fb = Open(c.header, {});
    EXPECT_EQ(ErrorNumber(), kErrIndexCorrupt) << c.what;
    EXPECT_EQ(fb, nullptr) << c.what;
    std::filesystem::remove(Host("C.DIA"));
  }
}

TEST_F(Corrupt, FreePageChainCycleStopsTheAllocation) {
  // Pages 1 and 2 free, 1 -> 2 -> 1, freeCount 2: the second taking would
  // find a link although the chain should end.
  Bytes link1 = Bytes(static_cast<size_t>(PageLen(kK)), '\0');
  // A free page keeps the number of the next one in its first four bytes, low byte first. The
  // explicit length 4 is needed because the literal contains zero bytes.
  link1.replace(0, 4, Bytes("\x02\x00\x00\x00", 4));
  Bytes link2 = Bytes(static_cast<size_t>(PageLen(kK)), '\0');
  link2.replace(0, 4, Bytes("\x01\x00\x00\x00", 4));
  Fileblock* fb = Open(KeyHeader(kK, 1, 2, 2, 0, false, 0), {link1, link2});
  ASSERT_TRUE(OkFlag()) << ErrorNumber();
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_TRUE(AddKey(fb, 1, 1, "A").ok()) << ErrorNumber();  // takes page 1
  int error = 0;
  // Adds until page 1 is full and the split takes page 2. That is the last free page by the count,
  // yet it links to 1 instead of holding -1.
  for (int i = 2; i < 200 && error == 0; ++i) {
    Status result = AddKey(fb, 1, i, Padded(i, kK));
    error = result.error;
  }
  EXPECT_EQ(error, kErrIndexCorrupt);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  EXPECT_EQ(CloseFileblock(fb).error, kErrNotClosed);  // the half-done change is marked
  EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\C").error, kErrIndexCorrupt);
}

TEST_F(Corrupt, DeletedRecordChainCycleStopsTheAllocation) {
  // First free record 2, three free of three allocated, and no keys, so no index file is needed.
  // Records 2 and 3 link to each other, and the open does not follow the chain.
  Bytes data = DataHeader(2, 3, 3, 24, 0);
  Bytes r1(24, '\0'), r2(24, '\0'), r3(24, '\0');
  r2.replace(0, 4, Bytes("\x03\x00\x00\x00", 4));
  r3.replace(0, 4, Bytes("\x02\x00\x00\x00", 4));
  WriteFile("D.DAT", data + r1 + r2 + r3);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\D").ok()) << ErrorNumber();
  std::string problem;
  EXPECT_FALSE(CheckDataChain(fb, &problem));
  EXPECT_EQ(LockFileblock(fb).error, 0);
  std::vector<int32_t> got;
  for (int i = 0; i < 10; ++i) {
    int32_t rec = 0;
    Status result = AddRecord(fb, rec, Record(24, "x"));
    if (!result.ok()) break;
    got.push_back(rec);
  }
  // Read before the unlock, because ErrorNumber reports the latest call and here that must still
  // be the failed AddRecord.
  EXPECT_EQ(ErrorNumber(), kErrDataCorrupt);
  // 2 and 3 are handed out; 2 again would follow the (now live) record 2,
  // whose first field 0 is no link.
  EXPECT_EQ(got, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
}

// The file is 48 bytes, header slot and record 1, while the link of record 50 would lie at 50 * 24
// = 1200.
TEST_F(Corrupt, ChainLinkBeyondTheEndOfTheDataFile) {
  WriteFile("D.DAT", DataHeader(50, 1, 1, 24, 0) + Bytes(24, '\0'));
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\D").ok()) << ErrorNumber();
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  EXPECT_EQ(AddRecord(fb, rec, Record(24, "x")).error, kErrFileRead);
  // Used is allocated minus free, here 1 - 1 = 0. Taking the slot off the chain before its link
  // was read would give 1.
  EXPECT_EQ(Used(fb), 0);  // header unchanged by the failed allocation
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
}

// Record 3,000,000 lies at offset 3,000,000,000 and record -5 at -5000. Both give the conflict
// number, unlike a record just past the end, which gives kErrFileRead. The buffer has the full
// record length, so that check does not interfere.
TEST_F(Corrupt, HugeRecordNumbersFailAsDosWould) {
  Fileblock* fb = CreateAndOpen("H", 1000, {});
  std::string buffer(1000, '\0');
  EXPECT_EQ(GetRecord(fb, 3'000'000, buffer).error, kConflictGetRecord);  // offset beyond 2^31
  EXPECT_EQ(GetRecord(fb, -5, buffer).error, kConflictGetRecord);
  Close(fb);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
