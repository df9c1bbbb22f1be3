// Tree rules of AddKey and DeleteKey, checked on files written byte by byte
// from the layouts, and the engine's own files after known operations.
#include <algorithm>
#include <string>
#include <vector>

#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

// Checks how adding and deleting keys reshapes the index tree, down to the bytes on disk. Most
// tests write a small tree page by page or create an empty Fileblock, run a few key operations,
// let CheckKey verify the tree while it is open, and read the pages back after closing. A page
// holds at most 62 items, and one that falls below 31 borrows from a sibling or merges with it.
// Row 0 of the index file holds the key headers, so with a single key page n starts at n times the
// page length.
constexpr int kK = 4;  // key length of the fixtures: items of 13 bytes

// The hand-built pages rely on these texts sorting in the same order as their numbers.
std::string N(int i) { return Padded(i, kK); }

// Leaf items with texts N(from), N(from + step), ... (count items), record
// number = the number.
std::vector<FixtureItem> Leaf(int from, int count, int step = 1) {
  // The 0 is the child page: leaf items have none. Leaf(202, 40, 2) gives 202, 204 ... 280.
  std::vector<FixtureItem> items;
  for (int i = 0; i < count; ++i) items.push_back({from + i * step, 0, N(from + i * step)});
  return items;
}

class TreeRules : public RecordManagerTest {
 protected:
  // Writes a Fileblock T with one key (K = 4) whose index rows are `pages`
  // (page 1 first) and whose header says `root`, `entries`, duplicates.
  Fileblock* OpenFixture(const std::vector<Bytes>& pages, int32_t root, int32_t entries, bool dups = false,
                         int32_t first_free = -1, int32_t free_count = 0) {
    // The data file has no records: the key operations tested on these trees never need the record
    // a key points to.
    WriteFile("T.DAT", DataHeader(-1, 0, 0, 21, 1));
    // The page count comes from the vector, but `root`, the child numbers and `entries` are the
    // caller's duty. `entries` counts the items of inner pages too, as in 62 + 40 + 1 = 103.
    Bytes index = KeyHeader(kK, first_free, free_count, static_cast<int32_t>(pages.size()), root, dups, entries);
    for (const Bytes& page : pages) index += page;
    WriteFile("T.IX", index);
    Fileblock* fb = nullptr;
    EXPECT_TRUE(OpenFileblock(fb, "C:\\DB\\T").ok()) << ErrorNumber();
    return fb;
  }
  // Item count and leftChild of page `page` in the closed file.
  std::pair<int, int32_t> PageOnDisk(int32_t page) {
    Bytes index = ReadFile("T.IX");
    size_t at = static_cast<size_t>(page * PageLen(kK));
    // A page begins with a 2-byte item count and the 4-byte leftChild.
    return {Get16(index, at), Get32(index, at + 2)};
  }
  // Text of item j of page `page` on disk.
  std::string ItemOnDisk(int32_t page, int j) {
    Bytes index = ReadFile("T.IX");
    // Items start 6 bytes into the page and j counts from 1. An item has 9 bytes before its text,
    // the last of them the text's length, so with K = 4 item 11 starts at 6 + 10 * 13 = 136.
    size_t at = static_cast<size_t>(page * PageLen(kK) + 6 + (j - 1) * (kK + 9));
    return index.substr(at + 9, static_cast<size_t>(static_cast<uint8_t>(index[at + 8])));
  }
  // Offsets used here: 0 is the first free page, 4 the number of free pages, 8 the page count and
  // 16 the root.
  int32_t HeaderField(int offset) { return Get32(ReadFile("T.IX"), static_cast<size_t>(offset)); }
  void ExpectIntact(Fileblock* fb) {
    KeyCheck check = CheckKey(fb, 1);
    EXPECT_TRUE(check.ok) << check.problem;
  }
};

TEST_F(TreeRules, FirstInsertMakesRootPageOne) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, false}});
  Add(fb, 1, 7, "AB");
  Close(fb);
  EXPECT_EQ(ReadFile("T.IX"), KeyHeader(kK, -1, 0, 1, 1, false, 1) + Page(kK, 0, {{7, 0, "AB"}}));
}

TEST_F(TreeRules, SixtyThirdInsertSplitsUnderANewRootOnPageThree) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, false}});
  // Ascending inserts fill page 1 with 1 ... 62. Number 63 splits it: 1 ... 31 stay, 32 moves up
  // into the new root and 33 ... 63 go to page 2.
  for (int i = 1; i <= 63; ++i) Add(fb, 1, i, N(i));
  Close(fb);
  // Page 1 was written with 62 items before the split; only 6 + 31 items
  // are written after it, so the rest of its slot keeps the old items.
  Bytes page1 = Page(kK, 0, Leaf(1, 62));
  Bytes split = Page(kK, 0, Leaf(1, 31));
  // Replaces 6 + 31 * 13 = 409 bytes, the page head and the first 31 items; items 32 ... 62 of the
  // old image stay behind them.
  page1.replace(0, static_cast<size_t>(6 + 31 * (kK + 9)), split.substr(0, static_cast<size_t>(6 + 31 * (kK + 9))));
  Bytes expected = KeyHeader(kK, -1, 0, 3, 3, false, 63) + page1 + Page(kK, 0, Leaf(33, 31)) +
                   Page(kK, 1, {{32, 2, N(32)}});
  EXPECT_EQ(ReadFile("T.IX"), expected);
}

TEST_F(TreeRules, FullPageMovesItemsToARightSiblingOfForty) {
  // Root 3: page 1 (62 even numbers 2 ... 124), separator 200, page 2 (40 items 202 ...).
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(2, 62, 2)), Page(kK, 0, Leaf(202, 40, 2)),
                               Page(kK, 1, {{200, 2, N(200)}})},
                              3, 103);
  // Page 1 would get 63 items. With the separator and the sibling's 40 that makes 104: 52 stay,
  // the 53rd, 104, becomes the separator and 51 go right. Page 2 then begins with 106 ... 124, ten
  // items, so the old separator 200 is its 11th.
  Add(fb, 1, 3, N(3));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(PageOnDisk(1).first, 52);
  EXPECT_EQ(PageOnDisk(2).first, 51);
  EXPECT_EQ(ItemOnDisk(3, 1), N(104));
  EXPECT_EQ(ItemOnDisk(2, 11), N(200));  // the old separator moved down
  EXPECT_EQ(HeaderField(8), 3);          // no page added
}

TEST_F(TreeRules, FullLastChildMovesItemsToALeftSiblingOfForty) {
  // Root 3: page 1 (40 items 2 ...), separator 100, page 2 (62 items 102 ...).
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(2, 40, 2)), Page(kK, 0, Leaf(102, 62, 2)),
                               Page(kK, 1, {{100, 2, N(100)}})},
                              3, 103);
  // The last child has no right sibling, so items move left. Of 40 + 1 + 63 = 104, page 1 gets 51:
  // its own 40, the separator 100 as item 41, and ten from page 2. 120 becomes the separator and
  // 52 remain.
  Add(fb, 1, 103, N(103));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(PageOnDisk(1).first, 51);
  EXPECT_EQ(PageOnDisk(2).first, 52);
  EXPECT_EQ(ItemOnDisk(1, 41), N(100));
  EXPECT_EQ(HeaderField(8), 3);
}

TEST_F(TreeRules, FullPageWithFullSiblingSplits) {
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(2, 62, 2)), Page(kK, 0, Leaf(202, 62, 2)),
                               Page(kK, 1, {{200, 2, N(200)}})},
                              3, 125);
  // The sibling has no room either, so the 63 items are split 31 + 1 + 31. The middle one goes up,
  // which gives the root its second item.
  Add(fb, 1, 3, N(3));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(HeaderField(8), 4);  // page 4 added
  EXPECT_EQ(PageOnDisk(1).first, 31);
  EXPECT_EQ(PageOnDisk(4).first, 31);
  EXPECT_EQ(PageOnDisk(3).first, 2);
}

TEST_F(TreeRules, MergeOfThirtyOneAndThirtyOneFreesTheSibling) {
  // Root 4: page 1 (31), 100 -> page 2 (31), 200 -> page 3 (31).
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(1, 31)), Page(kK, 0, Leaf(101, 31)), Page(kK, 0, Leaf(201, 31)),
                               Page(kK, 1, {{100, 2, N(100)}, {200, 3, N(200)}})},
                              4, 95);
  // Page 1 drops to 30, and its sibling has only the minimum of 31 and can spare nothing. 30 +
  // separator 100 + 31 = 62 just fills one page, and the root keeps only 200.
  Remove(fb, 1, 5, N(5));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(PageOnDisk(1).first, 62);
  EXPECT_EQ(PageOnDisk(4).first, 1);
  EXPECT_EQ(ItemOnDisk(4, 1), N(200));
  EXPECT_EQ(HeaderField(0), 2);  // firstFree: the sibling
  EXPECT_EQ(HeaderField(4), 1);
  // A free page begins with the number of the next free one; -1 ends the chain.
  EXPECT_EQ(Get32(ReadFile("T.IX"), static_cast<size_t>(2 * PageLen(kK))), -1);  // its link
}

TEST_F(TreeRules, MergeIntoALeftSiblingWhenTheLastChildUnderflows) {
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(1, 31)), Page(kK, 0, Leaf(101, 31)), Page(kK, 0, Leaf(201, 31)),
                               Page(kK, 1, {{100, 2, N(100)}, {200, 3, N(200)}})},
                              4, 95);
  // Page 3 has no right sibling, so page 2 takes over its 30 items and the separator 200, 31 + 1 +
  // 30 = 62, and page 3 is the one freed.
  Remove(fb, 1, 205, N(205));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(PageOnDisk(2).first, 62);
  EXPECT_EQ(HeaderField(0), 3);
}

TEST_F(TreeRules, UnderflowBorrowsFromASiblingOfForty) {
  struct Case {
    const char* what;
    int remove;  // from the page with 31
    bool left_short;
  } cases[] = {{"right sibling", 5, true}, {"left sibling", 205, false}};
  // Both cases leave 30 + 1 + 40 = 71 items, shared out as 35, a new separator and 35. No page
  // becomes free, so the chain stays empty at -1.
  for (const Case& c : cases) {
    std::vector<Bytes> pages = c.left_short
                                   ? std::vector<Bytes>{Page(kK, 0, Leaf(1, 31)), Page(kK, 0, Leaf(201, 40)),
                                                        Page(kK, 1, {{200, 2, N(200)}})}
                                   : std::vector<Bytes>{Page(kK, 0, Leaf(1, 40)), Page(kK, 0, Leaf(201, 31)),
                                                        Page(kK, 1, {{200, 2, N(200)}})};
    Fileblock* fb = OpenFixture(pages, 3, 72);
    Remove(fb, 1, c.remove, N(c.remove));
    ExpectIntact(fb);
    Close(fb);
    EXPECT_EQ(PageOnDisk(1).first, 35) << c.what;
    EXPECT_EQ(PageOnDisk(2).first, 35) << c.what;
    EXPECT_EQ(HeaderField(0), -1) << c.what;
  }
}

TEST_F(TreeRules, DeletingFromAnInnerPageTakesThePredecessor) {
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(1, 35)), Page(kK, 0, Leaf(201, 35)),
                               Page(kK, 1, {{100, 2, N(100)}})},
                              3, 71);
  // An item of an inner page separates two children and cannot simply go. The largest key to its
  // left, 35, replaces it and leaves page 1. That page keeps 34 items, enough to avoid a merge
  // that would hide the effect.
  Remove(fb, 1, 100, N(100));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(ItemOnDisk(3, 1), N(35));
  EXPECT_EQ(PageOnDisk(1).first, 34);
}

TEST_F(TreeRules, DeletingTheLastEntryEmptiesTheTree) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, false}});
  Add(fb, 1, 1, "X");
  Remove(fb, 1, 1, "X");
  Close(fb);
  Bytes index = ReadFile("T.IX");
  // Page 1 is not cut off the file: the page count stays 1, while the page becomes the only free
  // one and root 0 marks the empty tree.
  EXPECT_EQ(index.substr(0, 26), KeyHeader(kK, 1, 1, 1, 0, false, 0).substr(0, 26));
  EXPECT_EQ(Get32(index, static_cast<size_t>(PageLen(kK))), -1);
}

TEST_F(TreeRules, RootCollapsesWhenItsLastItemMergesDown) {
  Fileblock* fb = OpenFixture({Page(kK, 0, Leaf(1, 31)), Page(kK, 0, Leaf(201, 31)),
                               Page(kK, 1, {{100, 2, N(100)}})},
                              3, 63);
  // 30 + 100 + 31 fill page 1 and take the root's only item, so page 1 becomes the root. Page 2 is
  // freed first and the old root 3 after it; the page freed last heads the chain.
  Remove(fb, 1, 1, N(1));
  ExpectIntact(fb);
  Close(fb);
  EXPECT_EQ(HeaderField(16), 1);  // root is page 1 again
  EXPECT_EQ(HeaderField(0), 3);   // the old root, then the sibling, on the chain
  EXPECT_EQ(HeaderField(4), 2);
  EXPECT_EQ(PageOnDisk(1).first, 62);
}

TEST_F(TreeRules, KeyOrderIsByteOrder) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, false}});
  // Bytes compare as unsigned: 0x99 sorts after "a", where a signed comparison would put it first.
  // A text also sorts before its own extensions, "AB" before "ABC".
  const std::vector<std::string> sorted = {"AB", "ABC", "B", "Z", "a", "\x99"};
  for (int i : {3, 5, 0, 4, 1, 2}) Add(fb, 1, i + 1, sorted[static_cast<size_t>(i)]);
  // ClearKey puts the position before the first entry, so the next NextKey returns the smallest
  // key.
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  std::vector<std::string> walked;
  int32_t rec = 0;
  std::string text;
  for (Status step = NextKey(fb, 1, rec, text); step.ok(); step = NextKey(fb, 1, rec, text)) walked.push_back(text);
  // Tells the normal end of the walk from a loop that stopped on some other error.
  EXPECT_EQ(ErrorNumber(), kErrNoLargerKey);
  EXPECT_EQ(walked, sorted);
  Close(fb);
}

TEST_F(TreeRules, DuplicatesAreOrderedByRecordNumber) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, true}, {kK, false}});
  for (int rec : {9, 4, 7}) Add(fb, 1, rec, "K");
  Add(fb, 1, 4, "K", kErrDuplicateKey);  // the same entry twice
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  std::vector<int32_t> recs;
  int32_t rec = 0;
  std::string text;
  for (Status step = NextKey(fb, 1, rec, text); step.ok(); step = NextKey(fb, 1, rec, text)) recs.push_back(rec);
  EXPECT_EQ(recs, (std::vector<int32_t>{4, 7, 9}));

  Add(fb, 2, 1, "K");
  // Flushing first puts the pending pages on disk, so the comparison below sees only what the
  // refused add does.
  EXPECT_EQ(FlushAll(fb).error, 0);
  Bytes before = ReadFile("T.IX");
  Add(fb, 2, 2, "K", kErrDuplicateKey);
  EXPECT_EQ(ReadFile("T.IX"), before);  // no page or header changed
  Close(fb);
}

TEST_F(TreeRules, DeleteWithAnotherRecordNumber) {
  Fileblock* fb = CreateAndOpen("T", 21, {{kK, false}, {kK, true}});
  Add(fb, 1, 5, "K");
  Add(fb, 2, 5, "K");
  Remove(fb, 2, 6, "K", kErrKeyNotFound);
  // Key 1 holds "K" with record 5, yet asking for record 6 removes it. Key 2 allows duplicates, so
  // there the record number must match as well.
  Remove(fb, 1, 6, "K");  // without duplicates the text decides
  EXPECT_EQ(EntryCount(fb, 1), 0);
  EXPECT_EQ(EntryCount(fb, 2), 1);
  Remove(fb, 1, 5, "K", kErrKeyNotFound);
  Close(fb);
}

TEST_F(TreeRules, KeyTextsAreCutToThirtyAndCheckedAgainstTheKeyLength) {
  Fileblock* fb = CreateAndOpen("T", 21, {{30, false}, {10, false}});
  std::string long_text(35, 'Q');
  Add(fb, 1, 1, long_text);
  // Cutting to 30 characters does not help here: 11 characters exceed key 2's length of 10 and are
  // refused, not shortened.
  Add(fb, 2, 1, std::string(11, 'Q'), kErrKeyTooLong);
  Add(fb, 2, 1, std::string(10, 'Q'));
  Add(fb, 3, 1, long_text, kErrKeyNumberAdd);  // the key number is tested first
  Add(fb, 0, 1, "A", kErrKeyNumberAdd);
  Remove(fb, 3, 1, "A", kErrKeyNumberDelete);
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  int32_t rec = 0;
  std::string text;
  EXPECT_EQ(NextKey(fb, 1, rec, text).error, 0);
  EXPECT_EQ(text, std::string(30, 'Q'));
  Remove(fb, 1, 1, long_text);  // found by its first 30 characters
  EXPECT_EQ(EntryCount(fb, 1), 0);
  Close(fb);
}

TEST_F(TreeRules, FixtureTreeIsWalkedAndSearchedByTheEngine) {
  // A two-level tree and a data file written from the layout tables (pages
  // smaller than the fill rule asks: reading does not depend on it).
  Bytes data = DataHeader(-1, 0, 5, 24, 1);
  for (int i = 1; i <= 5; ++i) data += Record(24, "rec" + std::to_string(i));
  WriteFile("T.DAT", data);
  // Root page 3 holds only CARL, with page 1 to its left and page 2 to its right, so a walk has to
  // climb from a leaf to the root and down again.
  Bytes index = KeyHeader(kK, -1, 0, 3, 3, false, 5) + Page(kK, 0, {{1, 0, "ANNA"}, {4, 0, "BO"}}) +
                Page(kK, 0, {{3, 0, "ERIK"}, {5, 0, "\x99SA"}}) + Page(kK, 1, {{2, 2, "CARL"}});
  WriteFile("T.IX", index);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\T").ok()) << ErrorNumber();
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  std::vector<std::pair<std::string, int32_t>> forward, backward;
  int32_t rec = 0;
  std::string text;
  for (Status step = NextKey(fb, 1, rec, text); step.ok(); step = NextKey(fb, 1, rec, text)) forward.push_back({text, rec});
  // There is no ClearKey in between: the forward walk ended behind the last entry, so PrevKey
  // starts with the last one.
  for (Status step = PrevKey(fb, 1, rec, text); step.ok(); step = PrevKey(fb, 1, rec, text)) backward.push_back({text, rec});
  std::vector<std::pair<std::string, int32_t>> expected = {
      {"ANNA", 1}, {"BO", 4}, {"CARL", 2}, {"ERIK", 3}, {"\x99SA", 5}};
  EXPECT_EQ(forward, expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(backward, expected);
  // "D" is not in the tree; the search stops at the next larger key and returns its text and
  // record number.
  text = "D";
  EXPECT_EQ(SearchKey(fb, 1, rec, text).error, 0);
  EXPECT_EQ(text, "ERIK");
  std::string record(24, '\0');
  EXPECT_EQ(GetRecord(fb, rec, record).error, 0);
  // The text starts at byte 4, after the field that links deleted records.
  EXPECT_EQ(record.substr(4, 4), "rec3");
  Close(fb);
  EXPECT_EQ(ReadFile("T.IX"), index);  // reading changes nothing
  EXPECT_EQ(ReadFile("T.DAT"), data);
}

TEST_F(TreeRules, EngineFilesAfterAKnownSequence) {
  Fileblock* fb = CreateAndOpen("S", 24, {{kK, false}, {2, true}});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  const char* names[] = {"OLA", "ANN", "BO"};
  for (int i = 0; i < 3; ++i) {
    int32_t rec = 0;
    EXPECT_EQ(AddRecord(fb, rec, Record(24, names[i])).error, 0);
    EXPECT_EQ(AddKey(fb, 1, rec, names[i]).error, 0);
    EXPECT_EQ(AddKey(fb, 2, rec, "X").error, 0);
  }
  // The entries leave both keys before their record is deleted, so no key points to a freed
  // record.
  EXPECT_EQ(DeleteKey(fb, 1, 2, "ANN").error, 0);
  EXPECT_EQ(DeleteKey(fb, 2, 2, "X").error, 0);
  EXPECT_EQ(DeleteRecord(fb, 2).error, 0);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
  Bytes data = DataHeader(2, 1, 3, 24, 2) + Record(24, "OLA") + Record(24, "ANN") + Record(24, "BO");
  // The header takes the first 24-byte row, so record 2 starts at 48. Deleting overwrites only its
  // first 4 bytes, with the link -1 as the end of the free chain; "ANN" stays in the file.
  data.replace(2 * 24, 4, "\xFF\xFF\xFF\xFF", 4);
  EXPECT_EQ(ReadFile("S.DAT"), data);
  // Row 0: both headers; row 1: page 1 of key 1, then page 1 of key 2,
  // written once at the unlock.
  Bytes index = KeyHeader(kK, -1, 0, 1, 1, false, 2) + KeyHeader(2, -1, 0, 1, 1, true, 2) +
                Page(kK, 0, {{3, 0, "BO"}, {1, 0, "OLA"}}) + Page(2, 0, {{1, 0, "X"}, {3, 0, "X"}});
  EXPECT_EQ(ReadFile("S.IX"), index);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
