// Reads through shared mappings: an unlocked read takes its station entry
// from the dialog file's mapping on a local file system and with positioned
// reads on any other; index pages and records come from mappings too. What
// another station writes is seen as with positioned reads, files that grow
// are mapped anew, and a dialog file cut short under the mapping is read
// and repaired as it always was.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

constexpr int64_t kExt4 = 0xEF53;
constexpr int64_t kTmpfs = 0x01021994;
constexpr int64_t kNfs = 0x6969;
constexpr int64_t kSmb2 = 0xFE534D42;
constexpr int64_t kFuse = 0x65735546;

// The real files under a file system type of the test's choice; counts the
// positioned reads and the mappings made of each handle.
class MapSpy : public platform::FileSystemWrapper {
 public:
  MapSpy() : FileSystemWrapper(platform::Files()) {}
  int FileSystemType(platform::DosHandle, int64_t* type) override {
    *type = type_;
    return platform::kDosOk;
  }
  int MapShared(platform::DosHandle h, size_t l, const uint8_t** v) override {
    ++maps[h];
    return target().MapShared(h, l, v);
  }
  int ReadAt(platform::DosHandle h, int64_t o, void* b, size_t c, size_t* d) override {
    ++reads[h];
    return target().ReadAt(h, o, b, c, d);
  }
  void SetType(int64_t type) { type_ = type; }
  void Clear() {
    reads.clear();
    maps.clear();
  }
  std::map<platform::DosHandle, int> reads;
  std::map<platform::DosHandle, int> maps;

 private:
  int64_t type_ = kExt4;
};

class MappedReads : public RecordManagerTest {
 protected:
  void SetUp() override {
    RecordManagerTest::SetUp();
    platform::SetFiles(&spy_);
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_MAPPED_READS");
    RecordManagerTest::TearDown();
  }
  void Station(const char* name) {
    SetMachineName(name);
    ASSERT_TRUE(InitNetwork(true).ok()) << ErrorNumber();
  }
  // Unlocked reads enough for every file read in them to be mapped.
  static void ReadUntilMapped(Fileblock* fb) {
    for (int i = 0; i < 2 * kReadsBeforeMapping; ++i) EXPECT_GE(Used(fb), 0);
  }

  MapSpy spy_;
};

// The file system the dialog file lies on decides: a local one is mapped
// and an unlocked read makes no positioned read of the station entry; on a
// network file system (or with the setting off) each unlocked read reads
// the entry with a positioned read, as before, and nothing is mapped.
TEST_F(MappedReads, TheFileSystemTypeChoosesMappingOrPositionedReads) {
  struct Case {
    const char* name;
    int64_t type;
    const char* setting;  // KEYRENTAL_MAPPED_READS, nullptr: unset
    bool mapped;
  } cases[] = {
      {"ext4", kExt4, nullptr, true},
      {"tmpfs", kTmpfs, nullptr, true},
      {"nfs", kNfs, nullptr, false},
      {"smb2", kSmb2, nullptr, false},
      {"fuse", kFuse, nullptr, false},
      {"ext4 with the setting off", kExt4, "off", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting != nullptr) {
      ::setenv("KEYRENTAL_MAPPED_READS", c.setting, 1);
    } else {
      ::unsetenv("KEYRENTAL_MAPPED_READS");
    }
    spy_.SetType(c.type);
    Fileblock* fb = CreateAndOpen("T" + std::to_string(++n), 21, {{4, false}});
    int32_t rec = 0;
    ASSERT_EQ(LockFileblock(fb).error, 0);
    ASSERT_EQ(AddRecord(fb, rec, Record(21, "A")).error, 0);
    ASSERT_EQ(AddKey(fb, 1, rec, "A").error, 0);
    ASSERT_EQ(UnlockFileblock(fb).error, 0);
    ReadUntilMapped(fb);
    const bool mapped = !spy_.maps.empty();
    spy_.Clear();
    constexpr int kReads = 10;
    for (int i = 0; i < kReads; ++i) EXPECT_EQ(Used(fb), 1);
    EXPECT_EQ(spy_.reads[fb->dialog.handle], c.mapped ? 0 : kReads);
    std::string text = "A";
    EXPECT_TRUE(FindKeyAndRef(fb, 1, rec, text, 0).ok()) << ErrorNumber();
    EXPECT_EQ(rec, 1);
    Close(fb);
    EXPECT_EQ(mapped, c.mapped);
  }
}

// Two stations of one machine, each with its own handles and mappings
// (what two processes have): every change station 7 makes reaches station
// 12's mapped reads at once, and station 12's reads of its station entry,
// pages and records need no positioned read.
TEST_F(MappedReads, AnotherStationsChangesReachTheMappedReader) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\N", 21, std::vector<IndexKeyLayout>{{4, false}, {4, false}}).error, 0);
  Station("7");
  Fileblock* a = nullptr;
  ASSERT_TRUE(OpenFileblock(a, "C:\\DB\\N").ok()) << ErrorNumber();
  Station("<");
  Fileblock* b = nullptr;
  ASSERT_TRUE(OpenFileblock(b, "C:\\DB\\N").ok()) << ErrorNumber();
  ReadUntilMapped(b);
  for (int round = 1; round <= 3 * kReadsBeforeMapping; ++round) {
    SCOPED_TRACE(round);
    Station("7");
    ASSERT_EQ(LockFileblock(a).error, 0);
    int32_t rec = 0;
    ASSERT_EQ(AddRecord(a, rec, Record(21, "R" + Text(round, 3))).error, 0);
    ASSERT_EQ(AddKey(a, 2, rec, Text(round, 4)).error, 0);
    ASSERT_TRUE(UnlockFileblock(a).ok()) << ErrorNumber();

    Station("<");
    EXPECT_EQ(Used(b), round);
    int32_t found = 0;
    std::string text = Text(round, 4);
    ASSERT_TRUE(FindKeyAndRef(b, 2, found, text, 0).ok()) << ErrorNumber();
    EXPECT_EQ(found, rec);
    std::string record(21, '\0');
    ASSERT_TRUE(GetRecord(b, found, record).ok()) << ErrorNumber();
    EXPECT_EQ(record, Record(21, "R" + Text(round, 3)));
  }
  // Now that every file of station 12 is mapped, a change costs it the
  // headers the change names and nothing else.
  Station("7");
  Add(a, 1, 1, "ONE");
  Station("<");
  spy_.Clear();
  EXPECT_EQ(Used(b), 3 * kReadsBeforeMapping);  // takes the change over: its headers are read
  const int header_reads = spy_.reads[b->data.handle] + spy_.reads[b->index.handle];
  EXPECT_GT(header_reads, 0);
  spy_.Clear();
  int32_t rec = 0;
  std::string text;
  ASSERT_TRUE(ClearKey(b, 1).ok());
  ASSERT_TRUE(NextKey(b, 1, rec, text).ok()) << ErrorNumber();
  EXPECT_EQ(text, "ONE");
  std::string record(21, '\0');
  ASSERT_TRUE(GetRecord(b, rec, record).ok()) << ErrorNumber();
  for (FileRecord* file : {&b->data, &b->index, &b->dialog}) EXPECT_EQ(spy_.reads[file->handle], 0);
  Close(b);
  Station("7");
  Close(a);
}

// Files that grow past their mapping (another station adds pages and
// records beyond what was mapped) are mapped anew; every page and record
// is read as written.
TEST_F(MappedReads, FilesThatGrowPastTheirMappingAreMappedAnew) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\G", 64, std::vector<IndexKeyLayout>{{8, false}}).error, 0);
  Station("7");
  Fileblock* a = nullptr;
  ASSERT_TRUE(OpenFileblock(a, "C:\\DB\\G").ok()) << ErrorNumber();
  Station("<");
  Fileblock* b = nullptr;
  ASSERT_TRUE(OpenFileblock(b, "C:\\DB\\G").ok()) << ErrorNumber();
  Station("7");
  // Enough for the index file (pages of 1060 bytes) to grow by more than
  // the room a mapping leaves (1 MiB): some 1 700 pages.
  constexpr int kCount = 100000;
  auto add = [&](int from, int to) {
    ASSERT_EQ(LockFileblock(a).error, 0);
    for (int i = from; i < to; ++i) {
      int32_t rec = 0;
      ASSERT_EQ(AddRecord(a, rec, Record(64, Text(i, 8))).error, 0);
      ASSERT_EQ(AddKey(a, 1, rec, Text(i, 8)).error, 0);
    }
    ASSERT_TRUE(UnlockFileblock(a).ok()) << ErrorNumber();
  };
  constexpr int kFirst = 2000;  // some 30 pages, more than the ring holds
  ASSERT_NO_FATAL_FAILURE(add(0, kFirst));
  Station("<");
  // Station 12 walks the first entries (and maps the files).
  int32_t rec = 0;
  std::string text;
  ASSERT_TRUE(ClearKey(b, 1).ok());
  for (int i = 0; i < kFirst; ++i) ASSERT_TRUE(NextKey(b, 1, rec, text).ok()) << i;
  std::string record(64, '\0');
  for (int32_t r = 1; r <= 2 * kReadsBeforeMapping; ++r) ASSERT_TRUE(GetRecord(b, r, record).ok());
  ASSERT_EQ(spy_.maps[b->index.handle], 1);
  ASSERT_EQ(spy_.maps[b->data.handle], 1);

  Station("7");
  ASSERT_NO_FATAL_FAILURE(add(kFirst, kCount));
  Station("<");
  ASSERT_TRUE(ClearKey(b, 1).ok());
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(NextKey(b, 1, rec, text).ok()) << i << ": " << ErrorNumber();
    ASSERT_EQ(text, Text(i, 8));
    if (i % 997 == 0 || i == kCount - 1) {
      ASSERT_TRUE(GetRecord(b, rec, record).ok()) << i;
      ASSERT_EQ(record, Record(64, Text(i, 8)));
    }
  }
  EXPECT_EQ(NextKey(b, 1, rec, text).error, kErrNoLargerKey);
  EXPECT_GE(spy_.maps[b->index.handle], 2);
  EXPECT_GE(spy_.maps[b->data.handle], 2);
  Close(b);
  Station("7");
  Close(a);
}

// A batch (an import, a rebuild) holds the lock and reads most of its
// trees once a window: its index pages and records come with positioned
// reads, so the pages it touches are not counted in its resident size. The
// same reads outside a batch map both files.
TEST_F(MappedReads, ABatchReadsPagesAndRecordsWithPositionedReads) {
  Fileblock* fb = CreateAndOpen("B", 21, {{4, false}});
  constexpr int kCount = 2000;  // some 50 pages, more than the ring's 8
  ASSERT_EQ(LockFileblock(fb).error, 0);
  for (int i = 0; i < kCount; ++i) {
    int32_t rec = 0;
    ASSERT_EQ(AddRecord(fb, rec, Record(21, Text(i, 4))).error, 0);
    ASSERT_EQ(AddKey(fb, 1, rec, Text(i, 4)).error, 0);
  }
  ASSERT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\B").ok()) << ErrorNumber();
  auto read_all = [&] {
    ASSERT_EQ(LockFileblock(fb).error, 0);
    std::string record(21, '\0');
    for (int i = 0; i < kCount; i += 7) {
      int32_t rec = 0;
      std::string text = Text(i, 4);
      ASSERT_TRUE(FindKeyAndRef(fb, 1, rec, text, 0).ok()) << i << ": " << ErrorNumber();
      ASSERT_TRUE(GetRecord(fb, rec, record).ok()) << i;
      ASSERT_EQ(record, Record(21, Text(i, 4)));
    }
    ASSERT_EQ(UnlockFileblock(fb).error, 0);
  };
  spy_.Clear();
  ASSERT_TRUE(BeginBatch(fb).ok());
  ASSERT_NO_FATAL_FAILURE(read_all());
  ASSERT_TRUE(EndBatch(fb).ok()) << ErrorNumber();
  EXPECT_EQ(spy_.maps[fb->index.handle], 0);
  EXPECT_EQ(spy_.maps[fb->data.handle], 0);
  EXPECT_GT(spy_.reads[fb->index.handle], 2 * kReadsBeforeMapping);
  EXPECT_GT(spy_.reads[fb->data.handle], 2 * kReadsBeforeMapping);
  ASSERT_NO_FATAL_FAILURE(read_all());
  EXPECT_EQ(spy_.maps[fb->index.handle], 1);
  EXPECT_EQ(spy_.maps[fb->data.handle], 1);
  Close(fb);
}

// The dialog file cut short by another program under the mapping: cut to
// nothing (the mapping's page lies wholly past the end, where a plain read
// of it would end the program with SIGBUS) or to the lock byte (an empty
// change log), the next unlocked read finds no marker, reads the file with
// positioned reads and repairs it, as without a mapping. Cut behind the
// marker, the entry's bytes read as zeros in the mapping (nothing to take
// over), and the next lock, which reads its entry with a positioned read,
// finds it missing and repairs the file.
TEST_F(MappedReads, ADialogFileCutShortUnderTheMappingIsReadAndRepaired) {
  struct Case {
    const char* name;
    size_t cut;
    bool repaired_by_the_read;
  } cases[] = {
      {"cut to nothing", 0, true},
      {"cut to the lock byte", 1, true},
      {"cut behind the marker", 3, false},
  };
  const Bytes whole("\x00\xD0\x07\x00", 4);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "S" + std::to_string(++n);
    Fileblock* fb = CreateAndOpen(name, 21, {{4, false}});
    int32_t rec = 0;
    ASSERT_EQ(LockFileblock(fb).error, 0);
    ASSERT_EQ(AddRecord(fb, rec, Record(21, "X")).error, 0);
    ASSERT_EQ(AddKey(fb, 1, rec, "X").error, 0);
    ASSERT_EQ(UnlockFileblock(fb).error, 0);
    ReadUntilMapped(fb);
    ASSERT_FALSE(spy_.maps.empty());
    ASSERT_EQ(ReadFile(name + ".DIA"), whole);
    ASSERT_EQ(::truncate(Host(name + ".DIA").c_str(), static_cast<off_t>(c.cut)), 0);

    std::string text;
    ASSERT_TRUE(ClearKey(fb, 1).ok()) << ErrorNumber();
    ASSERT_TRUE(NextKey(fb, 1, rec, text).ok()) << ErrorNumber();
    EXPECT_EQ(text, "X");
    std::string record(21, '\0');
    ASSERT_TRUE(GetRecord(fb, rec, record).ok()) << ErrorNumber();
    EXPECT_EQ(record, Record(21, "X"));
    EXPECT_EQ(ReadFile(name + ".DIA") == whole, c.repaired_by_the_read);
    ASSERT_EQ(LockFileblock(fb).error, 0);
    ASSERT_EQ(UnlockFileblock(fb).error, 0);
    EXPECT_EQ(ReadFile(name + ".DIA"), whole);
    // Read through the mapping again, changes and all.
    Add(fb, 1, rec, "Y");
    spy_.Clear();
    EXPECT_EQ(Used(fb), 1);
    EXPECT_EQ(spy_.reads[fb->dialog.handle], 0);
    Close(fb);
    spy_.Clear();
  }
}

// A dialog file with fewer entries than the station needs (made by a
// single-user program): the entry lies past the end of the file, so the
// read goes to positioned reads, which repair the table; from then on the
// entry comes from the mapping.
TEST_F(MappedReads, AnEntryPastTheEndOfTheDialogFileIsReadWithPositionedReads) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\P", 21, std::vector<IndexKeyLayout>{{4, false}}).error, 0);
  WriteFile("P.DIA", Bytes("\x00\xD0\x07\x00", 4));  // marker and station 0's entry
  Station("<");
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\P").ok()) << ErrorNumber();
  ReadUntilMapped(fb);
  EXPECT_EQ(ReadFile("P.DIA").size(), 3u + 51u);
  spy_.Clear();
  EXPECT_EQ(Used(fb), 0);
  EXPECT_EQ(spy_.reads[fb->dialog.handle], 0);
  Close(fb);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
