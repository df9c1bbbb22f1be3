// Replay of a change log left in the dialog file, from log bytes written
// here from the record layout:
//   page before-image  itemCount (2), key number (low byte of 2), 2 bytes
//                      not read, itemCount * (K + 9) item bytes, page (4),
//                      leftChild (4): 14 + itemCount * (K + 9) bytes
//   header before-image 1000 (2), key (2), 26-byte header image, value (4):
//                      -2, or the firstFree after the slot was taken
//   end                2000
// The fixture Fileblock REG has one key with K = 10 and pages 1 and 2.
#include <string>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

constexpr int kK = 10;
constexpr int32_t kRecLen = 24;

Bytes PageRecord(int16_t key_field, int32_t page, int32_t left, const std::vector<FixtureItem>& items) {
  Bytes b;
  Put16(b, static_cast<int16_t>(items.size()));
  Put16(b, key_field);
  Put16(b, 0x5A5A);  // the high half of leftChild: not read
  for (const FixtureItem& item : items) {
    Put32(b, item.rec);
    Put32(b, item.child);
    b.push_back(static_cast<char>(item.text.size()));
    Bytes text = item.text;
    text.resize(kK, '\0');
    b += text;
  }
  Put32(b, page);
  Put32(b, left);
  return b;
}

Bytes HeaderRecord(int16_t key, const Bytes& image, int32_t value) {
  Bytes b;
  Put16(b, 1000);
  Put16(b, key);
  Bytes header = image.substr(0, 26);
  header.resize(26, '\x77');  // the data header's 5 bytes after the 21: not read
  b += header;
  Put32(b, value);
  return b;
}

void Put32Into(Bytes& b, int64_t at, int32_t v) {
  Bytes word;
  Put32(word, v);
  b.replace(static_cast<size_t>(at), 4, word);
}

Bytes Code(int16_t code) {
  Bytes b;
  Put16(b, code);
  return b;
}

std::vector<FixtureItem> Items(const char* prefix, int count) {
  std::vector<FixtureItem> items;
  for (int i = 1; i <= count; ++i) items.push_back({i, 0, prefix + std::to_string(i)});
  return items;
}

// Files as they lie before the replay: three records (record 3 deleted is
// not yet on the chain), key 1 with root page 1 holding "A" and page 2
// holding "OLD".
Bytes FixtureData() {
  return DataHeader(-1, 0, 3, kRecLen, 1) + Bytes(3 * kRecLen, '\x11');
}
Bytes FixtureIndex() {
  return KeyHeader(kK, -1, 0, 2, 1, false, 1) + Page(kK, 0, {{1, 0, "A"}}) + Page(kK, 0, {{2, 0, "OLD"}});
}
Bytes Slot(const Bytes& file, int64_t offset, size_t length) { return file.substr(static_cast<size_t>(offset), length); }

const Bytes kEmptyTable("\x00\xD0\x07\x00", 4);  // single-user: marker and station 0's entry

class ChangeLog : public RecordManagerTest {
 protected:
  void SetUp() override {
    RecordManagerTest::SetUp();
    WriteFile("REG.DAT", FixtureData());
    WriteFile("REG.IX", FixtureIndex());
  }
  void Open(const Bytes& log, int error = 0) {
    WriteFile("REG.DIA", Bytes(1, '\0') + log);
    ASSERT_EQ(OpenFileblock(fb_, "C:\\DB\\REG").error, error);
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> texts;
    EXPECT_EQ(ClearKey(fb_, 1).error, 0);
    int32_t rec = 0;
    std::string text;
    for (Status step = NextKey(fb_, 1, rec, text); step.ok(); step = NextKey(fb_, 1, rec, text)) texts.push_back(text);
    EXPECT_EQ(ErrorNumber(), kErrNoLargerKey);
    return texts;
  }
  void TearDown() override {
    if (fb_ != nullptr) Close(fb_);
    RecordManagerTest::TearDown();
  }
  Fileblock* fb_ = nullptr;
};

TEST_F(ChangeLog, PageBeforeImageIsWrittenToItsSlot) {
  // Code 7 with K = 10: 14 + 7 * 19 = 147 bytes; the header record after it
  // is found only if the page record is read at that length.
  Bytes page = PageRecord(0x3301, 1, 0, Items("B", 7));  // key 1 in the low byte
  ASSERT_EQ(page.size(), 147u);
  Open(page + HeaderRecord(1, KeyHeader(kK, -1, 0, 2, 1, false, 7), -2) + Code(2000));
  EXPECT_EQ(ReadFile("REG.DIA"), kEmptyTable);
  Bytes index = ReadFile("REG.IX");
  EXPECT_EQ(Slot(index, PageLen(kK), static_cast<size_t>(PageLen(kK))), Page(kK, 0, Items("B", 7)));
  EXPECT_EQ(Slot(index, 2 * PageLen(kK), static_cast<size_t>(PageLen(kK))), Page(kK, 0, {{2, 0, "OLD"}}));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"B1", "B2", "B3", "B4", "B5", "B6", "B7"}));
  EXPECT_EQ(EntryCount(fb_, 1), 7);
}

TEST_F(ChangeLog, PageLoggedTwiceTakesTheLaterImage) {
  Open(PageRecord(1, 2, 0, Items("X", 2)) + PageRecord(1, 2, 0, Items("Y", 3)) + Code(2000));
  Bytes index = ReadFile("REG.IX");
  EXPECT_EQ(Slot(index, 2 * PageLen(kK), static_cast<size_t>(PageLen(kK))), Page(kK, 0, Items("Y", 3)));
}

TEST_F(ChangeLog, HeaderBeforeImages) {
  struct Case {
    const char* name;
    Bytes log;
    Bytes data;   // expected data file
    Bytes index;  // expected index file
  };
  // Key 1 before a change that took free page 2 off the chain (firstFree was
  // 2, and after the taking it was -1): the image says firstFree 2, the
  // value -1 is written back as page 2's chain link.
  Bytes page2_freed = FixtureIndex();
  page2_freed.replace(0, 26, KeyHeader(kK, 2, 1, 2, 1, false, 1).substr(0, 26));
  Put32Into(page2_freed, 2 * PageLen(kK), -1);
  // The data header before a change that reused record 3 (firstFree 3, and
  // then -1): record 3 gets the link -1 back, the header its image, flag 0.
  Bytes record3_freed = DataHeader(3, 1, 3, kRecLen, 1) + Bytes(3 * kRecLen, '\x11');
  Put32Into(record3_freed, 3 * kRecLen, -1);
  // With -2 only the header is restored (another entry count, root 1).
  Bytes header_only = FixtureIndex();
  header_only.replace(0, 26, KeyHeader(kK, -1, 0, 2, 1, false, 5).substr(0, 26));
  const Case cases[] = {
      {"key header, -2", HeaderRecord(1, KeyHeader(kK, -1, 0, 2, 1, false, 5), -2) + Code(2000), FixtureData(),
       header_only},
      {"key header with a slot value", HeaderRecord(1, KeyHeader(kK, 2, 1, 2, 1, false, 1), -1) + Code(2000),
       FixtureData(), page2_freed},
      {"data header with a slot value", HeaderRecord(0, DataHeader(3, 1, 3, kRecLen, 1, 1), -1) + Code(2000),
       record3_freed, FixtureIndex()},
      {"data header, -2, update flag written 0", HeaderRecord(0, DataHeader(-1, 0, 2, kRecLen, 1, 1), -2) + Code(2000),
       DataHeader(-1, 0, 2, kRecLen, 1) + Bytes(3 * kRecLen, '\x11'), FixtureIndex()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("REG.DAT", FixtureData());
    WriteFile("REG.IX", FixtureIndex());
    ASSERT_NO_FATAL_FAILURE(Open(c.log));
    EXPECT_EQ(ReadFile("REG.DIA"), kEmptyTable);
    EXPECT_EQ(ReadFile("REG.DAT"), c.data);
    EXPECT_EQ(ReadFile("REG.IX"), c.index);
    Close(fb_);
    // What the replay wrote stays what the close leaves.
    EXPECT_EQ(ReadFile("REG.DAT"), c.data);
    EXPECT_EQ(ReadFile("REG.IX"), c.index);
  }
}

TEST_F(ChangeLog, LogsThatEndWithoutAnError) {
  // Each ends the replay successfully and the station table is written again;
  // a record cut short by the end of the file is not applied, records before
  // it are.
  Bytes header5 = HeaderRecord(1, KeyHeader(kK, -1, 0, 2, 1, false, 5), -2);
  Bytes header_only = FixtureIndex();
  header_only.replace(0, 26, KeyHeader(kK, -1, 0, 2, 1, false, 5).substr(0, 26));
  struct Case {
    const char* name;
    Bytes log;
    Bytes index;
  } cases[] = {
      {"one-byte dialog file", Bytes(), FixtureIndex()},
      {"one byte of a code", Bytes(1, '\x07'), FixtureIndex()},
      {"page record cut in its items", PageRecord(1, 1, 0, Items("C", 5)).substr(0, 40), FixtureIndex()},
      {"page record without its leftChild", PageRecord(1, 1, 0, Items("C", 5)).substr(0, 5 * 19 + 6 + 4),
       FixtureIndex()},
      {"header record cut short", header5.substr(0, 20), FixtureIndex()},
      {"complete record, then one cut short", header5 + PageRecord(1, 1, 0, Items("C", 5)).substr(0, 30),
       header_only},
      {"nothing after the end code is read", header5 + Code(2000) + Code(500), header_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("REG.IX", FixtureIndex());
    ASSERT_NO_FATAL_FAILURE(Open(c.log));
    EXPECT_EQ(ReadFile("REG.DIA"), kEmptyTable);
    EXPECT_EQ(ReadFile("REG.IX"), c.index);
    EXPECT_EQ(ReadFile("REG.DAT"), FixtureData());
    Close(fb_);
  }
}

// An empty log is the marker itself: 2000 at offset 1 means a station
// table, and the open leaves the dialog file as it is.
TEST_F(ChangeLog, EndCodeAtTheStartIsTheStationTableMarker) {
  Open(Code(2000) + Code(500));
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes(1, '\0') + Code(2000) + Code(500));
  EXPECT_EQ(ReadFile("REG.IX"), FixtureIndex());
}

TEST_F(ChangeLog, InvalidCodeFailsTheOpenAndLeavesTheLog) {
  Bytes header5 = HeaderRecord(1, KeyHeader(kK, -1, 0, 2, 1, false, 5), -2);
  struct Case {
    const char* name;
    Bytes log;
  } cases[] = {
      {"500", Code(500)},
      {"0", Code(0)},
      {"63 (more items than a page holds)", Code(63) + Bytes(2000, '\0')},
      {"-1", Code(-1)},
      {"999", Code(999)},
      {"1001", Code(1001)},
      {"500 after a valid record", header5 + Code(500)},
      {"page record of a key that does not exist", PageRecord(2, 1, 0, Items("C", 1)) + Code(2000)},
      {"page record beyond the key's pages", PageRecord(1, 3, 0, Items("C", 1)) + Code(2000)},
      {"page record of page 0", PageRecord(1, 0, 0, Items("C", 1)) + Code(2000)},
      {"header record of a key that does not exist", HeaderRecord(2, KeyHeader(kK, -1, 0, 2, 1, false, 5), -2)},
      {"key header releasing a page beyond the key's pages",
       HeaderRecord(1, KeyHeader(kK, 9, 1, 2, 1, false, 1), -1) + Code(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open(c.log, kErrRepairFailed));
    EXPECT_FALSE(OkFlag());
    EXPECT_EQ(fb_, nullptr);
    EXPECT_EQ(ReadFile("REG.DIA"), Bytes(1, '\0') + c.log);  // the log stays for the next try
  }
}

// A log found by a reading operation of an open Fileblock is replayed
// under the Fileblock lock; every header is read again.
TEST_F(ChangeLog, RefreshReplaysALogFoundLater) {
  Open(Bytes());
  EXPECT_EQ(EntryCount(fb_, 1), 1);
  WriteFile("REG.DIA", Bytes(1, '\0') + PageRecord(1, 1, 0, Items("D", 3)) +
                           HeaderRecord(1, KeyHeader(kK, -1, 0, 2, 1, false, 3), -2) + Code(2000));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"D1", "D2", "D3"}));
  EXPECT_EQ(EntryCount(fb_, 1), 3);
  EXPECT_EQ(ReadFile("REG.DIA"), kEmptyTable);

  WriteFile("REG.DIA", Bytes(1, '\0') + Code(500));
  EXPECT_EQ(ClearKey(fb_, 1).error, kErrRepairFailed);
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes(1, '\0') + Code(500));
  EXPECT_FALSE(IsLocked(fb_));  // the lock taken for the replay is given back
  WriteFile("REG.DIA", Bytes(1, '\0'));
  EXPECT_TRUE(ClearKey(fb_, 1).ok()) << ErrorNumber();
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
