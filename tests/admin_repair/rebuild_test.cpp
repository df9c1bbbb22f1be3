// rebuild: trees built in one pass keep every rule; a damaged or interrupted
// register comes back clean and whole; the lock and the backups.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "platform/dos_files.h"
#include "recordmgr/formats.h"
#include "recordmgr/recordmgr.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "repair_files.h"
#include "repair_fixture.h"
#include "repair_index.h"

namespace keyrental::admin::repair::testing {
namespace {

using recordmgr::format::GetI32;

// --- building trees -----------------------------------------------------------------

struct TreeFacts {
  // Stays true until Walk meets a broken rule; it is never set back, so one bad page anywhere
  // spoils the whole tree.
  bool ok = true;
  // Holds the last problem met, because each later failure overwrites the earlier text.
  std::string problem;
  // -1 means no leaf has been seen yet. The first leaf sets the depth that the other leaves must
  // share.
  int leaf_depth = -1;
  // Counts visits, not distinct pages. The test compares it with the allocated page count, so a
  // page that no parent points to makes the two differ.
  int pages_reached = 0;
  // Entries in the order a key-ordered read would meet them, to be compared one by one with the
  // input.
  std::vector<IndexEntry> in_order;
};

// Visits the tree in key order: first the subtree under left_child, then each item followed by the
// subtree under that item's own child. A page must hold at most 62 items and at least 31, except
// the root, which may go down to one. Facts gather in t across the whole recursion.
void Walk(const BuiltIndex& b, int32_t page, int depth, bool root, TreeFacts* t) {
  // Page numbers start at 1 and 0 means no page, so page 1 is pages[0]. Returning here keeps a bad
  // number from indexing outside the vector.
  if (page < 1 || page > static_cast<int32_t>(b.pages.size())) {
    t->ok = false;
    t->problem = "page out of range";
    return;
  }
  ++t->pages_reached;
  const Page& p = b.pages[static_cast<size_t>(page - 1)];
  int n = static_cast<int>(p.items.size());
  if (p.item_count != n || n > 62 || (root ? n < 1 : n < 31)) {
    t->ok = false;
    t->problem = "page " + std::to_string(page) + " holds " + std::to_string(n);
  }
  // A left_child of 0 is what marks a leaf. No item in such a page may then have a child, and its
  // depth must equal that of the first leaf reached.
  if (p.left_child == 0) {
    if (t->leaf_depth == -1) t->leaf_depth = depth;
    if (t->leaf_depth != depth) t->ok = false, t->problem = "leaf depths differ";
    for (const Item& item : p.items) {
      if (item.child != 0) t->ok = false, t->problem = "child in a leaf";
      t->in_order.push_back({item.text, item.rec});
    }
    return;
  }
  Walk(b, p.left_child, depth + 1, false, t);
  for (const Item& item : p.items) {
    t->in_order.push_back({item.text, item.rec});
    // A missing child is recorded and skipped, so that the walk goes on and page 0 is never
    // visited.
    if (item.child == 0) {
      t->ok = false;
      t->problem = "inner page without a child";
      continue;
    }
    Walk(b, item.child, depth + 1, false, t);
  }
}

// One page holds 62 entries, so 63 needs a second level: a root of one item over two leaves of 31.
// Two full leaves and their separator make 2 * 62 + 1 = 125, and 126 needs a third leaf. Two
// levels hold at most 62 + 63 * 62 = 3968, so 3969 is the first size with three.
TEST(BuildIndex, EverySizeGivesATreeThatKeepsTheRules) {
  // Sizes around the points where a level fills up and a new one starts.
  for (int n : {0, 1, 2, 61, 62, 63, 64, 93, 124, 125, 126, 127, 500, 1953, 1954, 3905, 3906,
                3907, 3968, 3969, 20000}) {
    SCOPED_TRACE(n);
    std::vector<IndexEntry> entries;
    for (int i = 0; i < n; ++i) {
      char text[16];
      // Zero padding to nine digits makes text order equal number order. Record numbers fall while
      // texts rise, so a tree sorted by record instead of text would fail the comparison below.
      std::snprintf(text, sizeof text, "%09d", i * 3);
      entries.push_back({text, 1000 - i});
    }
    BuiltIndex b = BuildIndex(entries, 9, false);
    EXPECT_EQ(b.header.entry_count, n);
    EXPECT_EQ(b.header.first_free, -1);
    EXPECT_EQ(b.header.free_count, 0);
    // A page is 6 bytes of head and 62 items. With key length 9 an item takes 4 + 4 + 1 + 9 = 18
    // bytes, which gives 1122.
    EXPECT_EQ(b.header.page_length, 6 + 62 * 18);
    EXPECT_EQ(b.header.alloc_count, static_cast<int32_t>(b.pages.size()));
    // An empty tree has no pages at all, so its root is 0 and there is nothing to walk.
    if (n == 0) {
      EXPECT_EQ(b.header.root_page, 0);
      continue;
    }
    EXPECT_EQ(b.header.root_page, b.header.alloc_count) << "the root is the last page";
    TreeFacts facts;
    Walk(b, b.header.root_page, 0, true, &facts);
    EXPECT_TRUE(facts.ok) << facts.problem;
    EXPECT_EQ(facts.pages_reached, b.header.alloc_count) << "every page once";
    // Sizes must agree before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(facts.in_order.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(facts.in_order[i].text, entries[i].text);
      EXPECT_EQ(facts.in_order[i].rec, entries[i].rec);
    }
  }
}

TEST(BuildIndex, PagesEncodeAsTheLayoutSays) {
  std::vector<IndexEntry> entries = {{"AB", 7}, {"ABC", 9}};
  BuiltIndex b = BuildIndex(entries, 4, true);
  ASSERT_EQ(b.pages.size(), 1u);
  // With key length 4 an item is 4 + 4 + 1 + 4 = 13 bytes, so the page is 6 + 62 * 13 = 812 bytes
  // however few items it holds.
  std::string bytes = EncodePage(b.pages[0], 4, b.header.page_length);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(6 + 62 * 13));
  // itemCount 2, leftChild 0, then (recNo, rightChild, length, text[4]) twice.
  std::string expected("\x02\x00" "\x00\x00\x00\x00"
                       "\x07\x00\x00\x00" "\x00\x00\x00\x00" "\x02" "AB\0\0"
                       "\x09\x00\x00\x00" "\x00\x00\x00\x00" "\x03" "ABC\0",
                       6 + 2 * 13);
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  // The two items end at byte 6 + 2 * 13 = 32. The remaining 780 bytes must be zeros, not
  // leftovers.
  EXPECT_EQ(bytes.find_first_not_of('\0', expected.size()), std::string::npos);
  uint8_t header[26];
  EncodeKeyHeader(b.header, header);
  // The header is 26 bytes, low byte first. It starts with -1 for an empty free list and a free
  // count of 0; 2C 03 is the page length 0x032C = 812, and the last four bytes are the entry count
  // 2. The explicit length 26 keeps the string from ending at its first zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 26),
            std::string("\xFF\xFF\xFF\xFF" "\0\0\0\0" "\x01\0\0\0" "\x2C\x03\0\0" "\x01\0\0\0"
                        "\x01" "\0" "\x02\0\0\0",
                        26));
}

// --- rebuilding registers ---------------------------------------------------------------

class RebuildTest : public RepairTest {
 protected:
  // FIRA with posts 1..count, every fifth deleted; `expected_` holds the live ones.
  void MakeFilled(int count = 200) {
    // With the default count of 200, posts 5, 10 and so on to 200 go, which is 40 deleted and 160
    // live. Tests that look for a number of entries rely on this.
    Make("FIRA");
    std::vector<int32_t> numbers = AddPosts("FIRA", 1, count);
    std::vector<int32_t> gone;
    for (int i = 1; i <= count; ++i) {
      if (i % 5 == 0) {
        gone.push_back(numbers[static_cast<size_t>(i - 1)]);
      } else {
        // Keyed by the number AddPost returned, not by i. Posts start at 1, so post i has its
        // number at index i - 1.
        expected_[numbers[static_cast<size_t>(i - 1)]] = PostFields(i);
      }
    }
    DeletePosts("FIRA", gone);
  }

  // Every live post is readable through the layer along every key, in key order.
  void ExpectAllPosts() {
    // Each key has its own tree, and damage to one need not show in the others, so each is read
    // through separately.
    for (int key = 1; key <= 4; ++key) {
      auto posts = ReadPosts("FIRA", key);
      std::map<int32_t, std::vector<std::string>> have(posts.begin(), posts.end());
      EXPECT_EQ(have, expected_) << "key " << key;
      // The map folds a post that was met twice into one. Comparing the raw count as well catches
      // a tree that lists a record more than once.
      EXPECT_EQ(posts.size(), expected_.size()) << "key " << key;
    }
  }

  // Post number to field texts for the posts that must be readable. Tests that add, delete or
  // damage posts keep it in step themselves before they call ExpectAllPosts.
  std::map<int32_t, std::vector<std::string>> expected_;
};

// The two files are treated differently. The index is always made anew, so the old one becomes
// .IX.BAK, while a sound data file is not rewritten and therefore gets no backup.
TEST_F(RebuildTest, CleanRegisterKeepsItsDataFileAndGetsACleanIndex) {
  MakeFilled();
  std::string dat = ReadFile("FIRA", ".DAT");
  std::string ix = ReadFile("FIRA", ".IX");
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << err_;
  EXPECT_NE(out_.find("key 1: 160 entries"), std::string::npos) << out_;
  EXPECT_NE(out_.find("check after the rebuild is clean"), std::string::npos) << out_;
  EXPECT_EQ(ReadFile("FIRA", ".DAT"), dat);
  EXPECT_FALSE(Exists("FIRA", ".DAT.BAK"));
  EXPECT_EQ(ReadFile("FIRA", ".IX.BAK"), ix);
  EXPECT_FALSE(Exists("FIRA", ".IX.NEW"));
  EXPECT_FALSE(Exists("FIRA", ".DIA")) << "the lock file made for the rebuild is removed";
  EXPECT_EQ(Check("FIRA").ExitCode(), 0);
  ExpectAllPosts();
}

// A key the description lacks keeps its header and gets an empty tree; the
// other keys' trees are written page by page, and its part of each of
// their rows is zeros, to the file's full length.
TEST_F(RebuildTest, AKeyTheDescriptionLacksGetsAnEmptyTreeInAFileOfWholeRows) {
  MakeFilled();
  registers::RegisterDescription d = registers::DecodeDescription(ReadFile("FIRA", ".SYS"));
  ASSERT_EQ(d.key_count, 4);
  // Only the description loses key 4. The index file still has that key's header and its share of
  // each row, which is the mismatch under test.
  d.key_count = 3;
  std::string sys = ReadFile("FIRA", ".SYS");
  std::string encoded = registers::EncodeDescription(d);
  // The shorter description is laid over the start of the old file and the rest of the old bytes
  // are kept, so the file keeps its length.
  WriteFile("FIRA", ".SYS", encoded + sys.substr(encoded.size()));
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
  EXPECT_NE(out_.find("key 4: 0 entries, 0 page(s), height 0"), std::string::npos) << out_;
  RegisterFiles f;
  ASSERT_EQ(OpenRegisterFiles(Dos("FIRA"), &f), "");
  ASSERT_TRUE(f.geometry_ok);
  // More than one row is needed, or the loop over the rows would prove little about pages after
  // the first.
  ASSERT_GT(f.row_count, 1);
  // Row 0 lies before the tree pages, so a file with row_count rows is one row longer. Page n of a
  // key starts at n * row_length plus that key's section_offset.
  EXPECT_EQ(f.index.size(), (f.row_count + 1) * f.row_length);
  const IndexKey& fourth = f.keys[3];
  EXPECT_EQ(fourth.header.entry_count, 0);
  EXPECT_EQ(fourth.header.root_page, 0);
  EXPECT_EQ(fourth.header.alloc_count, 0);
  std::string ix = ReadFile("FIRA", ".IX");
  for (int32_t row = 1; row <= f.row_count; ++row) {
    std::string part = ix.substr(static_cast<size_t>(row * f.row_length + fourth.section_offset),
                                 static_cast<size_t>(fourth.header.page_length));
    EXPECT_EQ(part, std::string(part.size(), '\0')) << "row " << row;
  }
  // Key 4 is left out, since the description no longer has it.
  for (int key = 1; key <= 3; ++key) {
    auto posts = ReadPosts("FIRA", key);
    EXPECT_EQ(posts.size(), expected_.size()) << "key " << key;
  }
}

// One kind of damage: the name becomes the last part of the test's name, and apply does the harm
// to a filled FIRA through the fixture's helpers.
struct Repair {
  const char* name;
  std::function<void(RebuildTest&)> apply;
};

// The test parameter is an index into this list, and both the test and the instantiation call this
// function again. The order must therefore be the same on each call; a new entry becomes a test
// case by itself.
std::vector<Repair> Repairs() {
  return {
      {"UpdateFlagOne", [](RebuildTest& t) { t.Patch("FIRA", ".DAT", 20, std::string(1, '\1')); }},
      {"ItemCountFlipped",
       [](RebuildTest& t) {
         RegisterFiles f;
         ASSERT_EQ(OpenRegisterFiles(RepairTest::Dos("FIRA"), &f), "");
         int32_t root = f.keys[1].header.root_page;
         // A page begins with its two-byte item count, so this changes the count of key 2's root
         // page to 70, above the 62 a page can hold.
         t.Patch("FIRA", ".IX", root * f.row_length + f.keys[1].section_offset,
                 RepairTest::I16(70));
       }},
      {"CycleInTheDeletedRecordChain",
       [](RebuildTest& t) {
         std::string dat = t.ReadFile("FIRA", ".DAT");
         // Read from the data file's header: the record length at byte 12 and the first deleted
         // record at byte 0.
         int32_t rl = GetI32(dat.data() + 12);
         int32_t first = GetI32(dat.data());
         // A deleted record starts with the number of the next one. Pointing the first at itself
         // makes a chain that never ends unless its reader watches for repeats. MakeFilled's
         // deletions make sure there is a first one.
         t.Patch("FIRA", ".DAT", static_cast<int64_t>(first) * rl, RepairTest::I32(first));
       }},
      {"MissingIndexEntry", [](RebuildTest& t) { t.DeleteIndexEntry("FIRA", 1, 1, PostFields(1)[0]); }},
      {"ExtraIndexEntry", [](RebuildTest& t) { t.AddIndexEntry("FIRA", 4, 77777, "X"); }},
      {"IndexFileOfAnEmptyRegister",
       [](RebuildTest& t) {
         // The copied index is sound in itself but lists no posts, so the damage lies only in its
         // disagreement with the data file.
         t.Make("EMPTY");
         std::filesystem::copy_file(t.Host("EMPTY", ".IX"), t.Host("FIRA", ".IX"),
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"GarbageIndexPages",
       [](RebuildTest& t) {
         std::string ix = t.ReadFile("FIRA", ".IX");
         std::mt19937 random(7);
         // The fixed seed gives the same garbage in each run, so a failure can be repeated. The
         // first 4000 bytes stay as they were.
         for (size_t i = 4000; i < ix.size(); ++i) ix[i] = static_cast<char>(random());
         t.WriteFile("FIRA", ".IX", ix);
       }},
      {"ChangeLogThatWouldFailTheOpen",
       [](RebuildTest& t) { t.WriteFile("FIRA", ".DIA", std::string(1, '\0') + RepairTest::I16(500)); }},
  };
}

class RepairCaseTest : public RebuildTest, public ::testing::WithParamInterface<int> {};

TEST_P(RepairCaseTest, DamagedRegisterComesBackCleanWithEveryPost) {
  Repair repair = Repairs()[static_cast<size_t>(GetParam())];
  MakeFilled();
  repair.apply(*this);
  // Without this a damage that had no effect would let the test pass without proving anything.
  ASSERT_EQ(Check("FIRA").ExitCode(), 1) << "the damage shows";
  // Read after the damage, since the backup must hold the index as rebuild found it, not the sound
  // one from before.
  std::string damaged_ix = ReadFile("FIRA", ".IX");
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
  CheckReport after = Check("FIRA");
  EXPECT_EQ(after.ExitCode(), 0) << Describe(after);
  EXPECT_EQ(ReadFile("FIRA", ".IX.BAK"), damaged_ix);
  EXPECT_EQ(OpenError("FIRA"), 0);
  ExpectAllPosts();
  // The engine keeps working on the rebuilt trees: splits of their full
  // pages, merges, and a second check.
  std::vector<int32_t> numbers = AddPosts("FIRA", 201, 400);
  // The first new post, 201, has its number at index 0. Assigning by returned number stays right
  // even if a new post takes the number of a deleted one.
  for (int i = 201; i <= 400; ++i) expected_[numbers[static_cast<size_t>(i - 201)]] = PostFields(i);
  std::vector<int32_t> gone;
  // Numbers are collected first and erased from expected_ afterwards, so the map does not change
  // under the iterator.
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    if (it->first % 3 == 0) gone.push_back(it->first);
  }
  DeletePosts("FIRA", gone);
  for (int32_t number : gone) expected_.erase(number);
  after = Check("FIRA");
  EXPECT_EQ(after.ExitCode(), 0) << Describe(after);
  ExpectAllPosts();
}

// The range follows the list's length, so it needs no change when a case is added.
INSTANTIATE_TEST_SUITE_P(Cases, RepairCaseTest, ::testing::Range(0, static_cast<int>(Repairs().size())),
                         [](const ::testing::TestParamInfo<int>& param) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique.
                           return std::string(Repairs()[static_cast<size_t>(param.param)].name);
                         });

// Test post i as the data file stores it, `length` bytes.
std::string StoredRecord(int i, int32_t length) {
  // Packs the post with the same description and PackPost the registers use, then cuts the buffer
  // to the record length. The length must not exceed kStoredPostSize, the size of the buffer.
  registers::RegisterDescription d = registers::BuildDescription(FourKeyLayout());
  registers::Post post;
  std::vector<std::string> fields = PostFields(i);
  for (size_t f = 0; f < fields.size(); ++f) post.field[f] = fields[f];
  std::array<uint8_t, registers::kStoredPostSize> bytes{};
  registers::PackPost(d, post, bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
}

// Puts three traces of interruption into one data file without touching its header, so the
// header's count and chain disagree with the records. Rebuild must go by the records: 41 is live,
// 2 is deleted, and the seven loose bytes are dropped.
TEST_F(RebuildTest, RecordsTheDataFileHoldsDecideWhatIsLive) {
  MakeFilled(40);
  std::string dat = ReadFile("FIRA", ".DAT");
  // Record n starts at n * rl, because the header takes the place of record 0. With 40 posts in
  // the file, the appended record becomes number 41.
  int32_t rl = GetI32(dat.data() + 12);
  // A record an interrupted add wrote after allocCount (post 41) ...
  std::string appended = StoredRecord(41, rl);
  // ... a post whose delete was interrupted after its link was written (post 2) ...
  dat.replace(static_cast<size_t>(2 * rl), 4, I32(-1));
  // ... and a partly written record at the end.
  WriteFile("FIRA", ".DAT", dat + appended + std::string(7, 'x'));
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
  EXPECT_NE(out_.find("after allocCount (an interrupted add) kept"), std::string::npos) << out_;
  EXPECT_NE(out_.find("a partly written record at the end removed"), std::string::npos) << out_;
  EXPECT_NE(out_.find("deleted-record chain made anew"), std::string::npos) << out_;
  // The backup must hold the data file exactly as rebuild found it, loose bytes included.
  EXPECT_EQ(ReadFile("FIRA", ".DAT.BAK"), dat + appended + std::string(7, 'x'));
  EXPECT_EQ(ReadFile("FIRA", ".DAT").size() % static_cast<size_t>(rl), 0u);
  EXPECT_EQ(Check("FIRA").ExitCode(), 0) << Describe(Check("FIRA"));
  // The expectation follows the records: the cut-short add counts as done, and so does the
  // cut-short delete.
  expected_[41] = PostFields(41);
  expected_.erase(2);
  ExpectAllPosts();
}

// A record after allocCount as a power cut may leave it: the bytes the
// layer wrote (header 0, each field's text and a 0 byte, zeros to the end),
// with the bytes [zero_from, zero_to) of the record zeros, as a sector of its
// write that never reached the disk reads. The layout has 52-byte records,
// so record r lies at 52 r and a sector boundary (512 n) falls inside
// records 49 (after 12 bytes), 59 (4), 68 (48), 78 (40), 88 (32) and 98 (24).
struct AfterCommitCase {
  const char* what;
  int32_t rec;
  std::vector<std::string> fields;  // Nr (9), Namn (20), Ort (10), Kod (5)
  int zero_from = 0, zero_to = 0;   // relative to the record
  bool kept;
};

std::string FixtureRecord(const AfterCommitCase& c) {
  std::string bytes(4, '\0');
  for (const std::string& field : c.fields) bytes += field + '\0';
  bytes.resize(52, '\0');
  for (int i = c.zero_from; i < c.zero_to; ++i) bytes[static_cast<size_t>(i)] = '\0';
  return bytes;
}

const std::vector<AfterCommitCase>& AfterCommitCases() {
  static const std::vector<AfterCommitCase> cases = {
      {"whole, in one sector", 41, {"000000041", "Kund ett", "Lund", "K41"}, 0, 0, true},
      {"whole, with empty fields between texts", 42, {"000000042", "", "", "K42"}, 0, 0, true},
      {"a text longer than its field (no post the layer writes)", 43,
       {"000000043", "Kund", "Lund", "K43456"}, 0, 0, false},
      {"bytes after the last field's end", 44, {"000000044", "Kund", "Lund", "K44", "x"}, 0, 0, false},
      {"whole, across a sector boundary inside a text", 49,
       {"000000049", "Kund fyrtionio", "Malm\x94", "K49"}, 0, 0, true},
      {"whole, the sector before holding only its header", 59,
       {"000000059", "Kund", "Lund", "K59"}, 0, 0, true},
      {"whole, empty fields and padding alone in the next sector", 78,
       {"000000078", "Kund 78", "", "K78"}, 0, 0, true},
      {"the next sector lost: Ort and Kod read empty", 88,
       {"000000088", "Kund \x86ttio\x86tta nu", "G\x94teborg", "K88"}, 32, 52, false},
      {"the sector before lost: the rest of Namn read as a later field", 98,
       {"000000098", "Kund nittio\x86tta", "Lund", "K98"}, 0, 24, false},
      // Whole, but the last field's end byte lies in the next sector, which
      // holds nothing but zeros: a Kod cut there reads the same.
      {"whole, cannot be told from one whose Kod was cut", 68,
       {"000000068", "Kund sextio\x86tta namn", "Kiruna str", "Q6"}, 0, 0, false},
  };
  return cases;
}

// FIRA with posts 1..40 (every fifth deleted) and after allocCount the
// records of `cases`, zeros between them.
class AfterCommitTest : public RebuildTest, public ::testing::WithParamInterface<int> {
 protected:
  std::string Fill(const std::vector<AfterCommitCase>& cases) {
    MakeFilled(40);
    std::string dat = ReadFile("FIRA", ".DAT");
    EXPECT_EQ(GetI32(dat.data() + 12), 52);
    EXPECT_EQ(GetI32(dat.data() + 8), 40);
    for (const AfterCommitCase& c : cases) {
      const size_t at = static_cast<size_t>(c.rec) * 52;
      if (dat.size() < at + 52) dat.resize(at + 52, '\0');
      dat.replace(at, 52, FixtureRecord(c));
      if (c.kept) expected_[c.rec] = c.fields;
    }
    return dat;
  }
};

TEST_P(AfterCommitTest, KeptOnlyWhenWhole) {
  const AfterCommitCase& c = AfterCommitCases()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE("record " + std::to_string(c.rec) + ": " + c.what);
  WriteFile("FIRA", ".DAT", Fill({c}));
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
  const std::string range = "data: record(s) 41.." + std::to_string(c.rec) +
                            " after allocCount (an interrupted add)";
  EXPECT_NE(out_.find(range + (c.kept ? " kept\n" : ": 0 kept, 1 torn, dropped (" +
                                                        std::to_string(c.rec) + ")\n")),
            std::string::npos)
      << out_;
  EXPECT_EQ(Check("FIRA").ExitCode(), 0) << Describe(Check("FIRA"));
  ExpectAllPosts();
}

INSTANTIATE_TEST_SUITE_P(Cases, AfterCommitTest,
                         ::testing::Range(0, static_cast<int>(AfterCommitCases().size())));

TEST_F(AfterCommitTest, TornRecordsAreDroppedAndListedTheCommittedOnesNotJudged) {
  std::string dat = Fill(AfterCommitCases());
  // A record the header counts is not judged: post 29 with a byte after
  // its last field's end stays a post.
  dat[29 * 52 + 50] = 'x';
  WriteFile("FIRA", ".DAT", dat);
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
  EXPECT_NE(out_.find("data: record(s) 41..98 after allocCount (an interrupted add): 5 kept, 5 torn, "
                      "dropped (43..44, 68, 88, 98)\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(ReadFile("FIRA", ".DAT.BAK"), dat);
  EXPECT_EQ(Check("FIRA").ExitCode(), 0) << Describe(Check("FIRA"));
  ExpectAllPosts();
}

TEST_F(RebuildTest, RefusedWhileAnotherProgramHoldsTheLock) {
  MakeFilled(30);
  std::string ix = ReadFile("FIRA", ".IX");
  platform::DosHandle handle = platform::kNoHandle;
  // The lock is the first byte of the .DIA file. The test makes the file and locks that byte
  // itself, as another program would.
  ASSERT_EQ(platform::Files().Create(Dos("FIRA") + ".DIA", &handle), platform::kDosOk);
  ASSERT_EQ(platform::Files().Lock(handle, 0, 1), platform::kDosOk);
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 1);
  EXPECT_NE(err_.find("in use: another program holds its lock"), std::string::npos) << err_;
  EXPECT_NE(err_.find("nothing changed"), std::string::npos) << err_;
  // A refusal must come before any work, so the index is unchanged and no backup exists.
  EXPECT_EQ(ReadFile("FIRA", ".IX"), ix);
  EXPECT_FALSE(Exists("FIRA", ".IX.BAK"));
  platform::Files().Unlock(handle, 0, 1);
  platform::Files().Close(handle);
  // With the lock gone the same command succeeds, which shows that the lock alone was the reason
  // for the refusal.
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 0) << err_;
  // This .DIA was there before the rebuild, so it is kept; one that rebuild makes itself is
  // removed, as the clean-register test checks.
  EXPECT_EQ(ReadFile("FIRA", ".DIA"), std::string(1, '\0'))
      << "the dialog file left behind is cut to its lock byte";
}

TEST_F(RebuildTest, TwoPostsWithOneTextInAUniqueKeyAreRefused) {
  MakeFilled(30);
  std::string dat = ReadFile("FIRA", ".DAT");
  int32_t rl = GetI32(dat.data() + 12);
  // Post 7 gets post 6's Kod.
  std::string seven = StoredRecord(7, rl);
  // The explicit length 3 takes the zero byte into the search, so only a K7 followed by a zero
  // matches and a longer code such as K70 would not.
  size_t kod = seven.find(std::string("K7\0", 3));
  ASSERT_NE(kod, std::string::npos);
  // Both codes are two characters long, so the record keeps its length and the rest of its layout.
  // Posts 6 and 7 are both live, since only multiples of five were deleted.
  seven.replace(kod, 2, "K6");
  dat.replace(static_cast<size_t>(7 * rl), static_cast<size_t>(rl), seven);
  WriteFile("FIRA", ".DAT", dat);
  std::string ix = ReadFile("FIRA", ".IX");
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 1);
  EXPECT_NE(err_.find("key 3 allows no duplicates, but records 6 and 7 both have the key text \"K6"),
            std::string::npos)
      << err_;
  EXPECT_EQ(ReadFile("FIRA", ".DAT"), dat);
  EXPECT_EQ(ReadFile("FIRA", ".IX"), ix);
}

// A register file (or a backup rebuild writes) planted as a symbolic link:
// rebuild and import refuse before they change anything, and the link's
// target keeps its bytes.
TEST_F(RebuildTest, ASymbolicLinkAmongTheFilesIsRefusedAndItsTargetKept) {
  for (const char* extension : {".DAT", ".IX", ".DIA", ".SYS", ".IX.BAK", ".DAT.BAK"}) {
    SCOPED_TRACE(extension);
    TearDown();
    SetUp();
    MakeFilled(20);
    std::string target = root_ + "/precious.txt";
    { std::ofstream(target, std::ios::binary) << "precious bytes"; }
    std::string file = Host("FIRA", extension);
    if (Exists("FIRA", extension)) {
      // The register's own bytes become the target, the name a link to it.
      std::filesystem::rename(file, target);
    }
    std::string before;
    {
      std::ifstream in(target, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::create_symlink(target, file);
    std::string dat = std::filesystem::is_symlink(Host("FIRA", ".DAT")) ? "" : ReadFile("FIRA", ".DAT");
    EXPECT_EQ(Run("rebuild", {"FIRA"}), 1);
    EXPECT_NE(err_.find(Dos("FIRA") + extension + " is a symbolic link"), std::string::npos) << err_;
    EXPECT_NE(err_.find("nothing changed"), std::string::npos) << err_;
    EXPECT_EQ(Run("import", {"FIRA", "--csv", root_ + "/none.csv"}), 1);  // CSV read first
    std::ofstream(root_ + "/rows.csv") << "Nr,Namn,Ort,Kod\r\n";
    EXPECT_EQ(Run("import", {"FIRA", "--csv", root_ + "/rows.csv"}), 1);
    EXPECT_NE(err_.find("is a symbolic link"), std::string::npos) << err_;
    std::string after;
    {
      std::ifstream in(target, std::ios::binary);
      after.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    if (!dat.empty()) {
      EXPECT_EQ(ReadFile("FIRA", ".DAT"), dat);
    }
  }
}

// Users keep the data folder elsewhere and reach it through a linked
// folder: check (one register and --all) and rebuild work there.
TEST_F(RebuildTest, ADataFolderReachedThroughASymlinkedParentWorks) {
  MakeFilled(20);
  std::string data = root_ + "/C/ZEK/NYCKEL";
  // The folder moves and its old path becomes a link, so the links sit above the register's files,
  // which are themselves regular. That is the difference from the refused case above.
  std::filesystem::rename(data, root_ + "/elsewhere");
  std::filesystem::create_symlink(root_ + "/elsewhere", data);
  // Links back up: --all must still end, naming the register once.
  std::filesystem::create_symlink(root_ + "/C", root_ + "/elsewhere/LOOP");
  std::filesystem::create_symlink(root_ + "/elsewhere/DATA", root_ + "/elsewhere/DATA/AGAIN");
  EXPECT_EQ(Run("check", {"FIRA"}), 0) << out_ << err_;
  EXPECT_EQ(Run("check", {"--all"}), 0) << out_ << err_;
  size_t first = out_.find("FIRA");
  EXPECT_NE(first, std::string::npos) << out_;
  // The search goes on 4 characters after the first hit, the length of the name, so a second
  // report reached through a loop would be found.
  EXPECT_EQ(out_.find("FIRA", first + 4), std::string::npos) << out_;
  Patch("FIRA", ".DAT", 20, std::string(1, '\1'));  // the update flag
  EXPECT_EQ(Run("check", {"--all"}), 1) << out_ << err_;
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 0) << err_;
  EXPECT_EQ(Run("check", {"FIRA"}), 0) << out_ << err_;
  ExpectAllPosts();
}

// Without the old index there is no header to take key lengths from, so they come from the
// description.
TEST_F(RebuildTest, MissingIndexFileIsMadeFromTheDescription) {
  MakeFilled(50);
  std::filesystem::remove(Host("FIRA", ".IX"));
  ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << err_;
  EXPECT_NE(out_.find("key 3: its header is unreadable or its key length too short; made with key length 5"), std::string::npos)
      << out_;
  EXPECT_EQ(Check("FIRA").ExitCode(), 0);
  ExpectAllPosts();
}

TEST_F(RebuildTest, EmptyRegisterAndUsageErrors) {
  Make("FIRA");
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 0) << err_;
  EXPECT_EQ(Check("FIRA").ExitCode(), 0);
  EXPECT_EQ(ReadPosts("FIRA").size(), 0u);
  // Exit code 2 stands for wrong usage, here no register or too many; 1 stands for a register that
  // could not be rebuilt.
  EXPECT_EQ(Run("rebuild", {}), 2);
  EXPECT_EQ(Run("rebuild", {"FIRA", "OTHER"}), 2);
  EXPECT_EQ(Run("rebuild", {"NOSUCH"}), 1);
  EXPECT_NE(err_.find("NOSUCH.DAT not found; nothing changed"), std::string::npos) << err_;
  // A refused rebuild must not leave behind a lock file for a register that does not exist.
  EXPECT_FALSE(Exists("NOSUCH", ".DIA"));
  std::filesystem::remove(Host("FIRA", ".SYS"));
  EXPECT_EQ(Run("rebuild", {"FIRA"}), 1);
  EXPECT_NE(err_.find("the description is needed"), std::string::npos) << err_;
}

// A rebuild whose Nth write fails (disk full, failing medium) leaves the
// register as it was or marked as interrupted, never silently half-done; the
// next rebuild finishes the work.
TEST_F(RebuildTest, AFailedWriteLeavesTheRegisterMarkedAndTheNextRebuildMendsIt) {
  // The extra index entry and the loose bytes make both files need work, so the failing write can
  // fall in either part.
  MakeFilled(150);
  AddIndexEntry("FIRA", 2, 5555, "EXTRA");
  std::string dat = ReadFile("FIRA", ".DAT");
  dat += std::string(5, 'x');  // a partly written record: the data file must change too
  WriteFile("FIRA", ".DAT", dat);
  const std::string ix = ReadFile("FIRA", ".IX");
  // Round n lets n - 1 writes succeed and fails the nth. The loop has no upper limit: it ends at
  // the first round whose fault never fires, when each write has had its turn.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Puts back the same damaged start, since the round before ended with a mended register.
    WriteFile("FIRA", ".DAT", dat);
    WriteFile("FIRA", ".IX", ix);
    std::filesystem::remove(Host("FIRA", ".DIA"));
    platform::FaultInjectingFiles faults(platform::Files());
    faults.Arm({platform::FaultInjectingFiles::Op::kWrite, nth, platform::kDosDriveNotReady});
    platform::SetFiles(&faults);
    std::ostringstream out;
    // Called directly instead of through Run, because the returned text tells failure from
    // success: it is empty when the rebuild succeeded.
    std::string why = RebuildRegister(Dos("FIRA"), out);
    // The injector is a local of this round and must be taken out before it goes away, and before
    // Check and Run use the files again.
    platform::SetFiles(nullptr);
    if (!faults.fired()) {
      EXPECT_EQ(why, "");
      EXPECT_GT(nth, 3) << "the rebuild writes more than this";
      break;
    }
    CheckReport between = Check("FIRA");
    if (why.empty()) {
      EXPECT_EQ(between.ExitCode(), 0) << "a fault the rebuild could ignore\n" << Describe(between);
    } else {
      // One of two states is allowed after a failure: the update flag is set, or the index is byte
      // for byte the old one. In both cases check must still report the register as damaged.
      EXPECT_TRUE(between.Has("update-flag") || ReadFile("FIRA", ".IX") == ix) << why;
      EXPECT_EQ(between.ExitCode(), 1) << why;
    }
    ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
    ExpectAllPosts();
  }
}

// --- crash and recover --------------------------------------------------------------------

// Once armed, counts the writes to NAME.DAT or NAME.IX; after the chosen one
// is done it tells the parent ("F") and waits to be killed.
class FreezingFiles : public platform::FileSystemWrapper {
 public:
  FreezingFiles(platform::FileSystem& target, int pipe) : FileSystemWrapper(target), pipe_(pipe) {}
  // Resetting seen_ makes nth count from this call, so writes done before it, such as those of an
  // open, do not matter.
  void Arm(char kind, int nth) {
    kind_ = kind;
    nth_ = nth;
    seen_ = 0;
  }
  int Open(std::string_view n, platform::OpenMode m, platform::DosHandle* h) override {
    int error = target().Open(n, m, h);
    if (error == platform::kDosOk) Remember(n, *h);
    return error;
  }
  int Create(std::string_view n, platform::DosHandle* h) override {
    int error = target().Create(n, h);
    if (error == platform::kDosOk) Remember(n, *h);
    return error;
  }
  int Close(platform::DosHandle h) override {
    // The entry goes with the handle, so a later file that gets the same number is not taken for a
    // data or index file.
    kinds_.erase(h);
    return target().Close(h);
  }
  int Write(platform::DosHandle h, const void* b, size_t c, size_t* d) override {
    // The real write comes first, so the nth write is already in the file when the process stops.
    int error = target().Write(h, b, c, d);
    auto it = kinds_.find(h);
    // The increment stands last in the condition, so only writes to the chosen kind of file are
    // counted, and none before Arm.
    if (kind_ != 0 && it != kinds_.end() && it->second == kind_ && ++seen_ == nth_) {
      ssize_t ignored = ::write(pipe_, "F\n", 2);
      (void)ignored;
      // pause returns after a handled signal, hence the loop. Only the parent's SIGKILL ends it,
      // so no destructor or close can tidy up the half-done change.
      for (;;) ::pause();
    }
    return error;
  }

 private:
  // Sorts by the end of the name only. Other files, such as .SYS or .DIA, get no entry and their
  // writes are never counted.
  void Remember(std::string_view name, platform::DosHandle h) {
    std::string n(name);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".DAT") == 0) kinds_[h] = 'D';
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".IX") == 0) kinds_[h] = 'I';
  }
  int pipe_;
  // 0 means not armed; 'D' and 'I' match the values Remember stores.
  char kind_ = 0;
  int nth_ = 0;
  int seen_ = 0;
  std::map<platform::DosHandle, char> kinds_;
};

struct ChildRun {
  // Only adds that had returned in the child, so each of these posts must survive the kill.
  std::vector<std::pair<int32_t, int>> returned;  // post number, post index i
  // Set only by the child's F line; it stays false if the child ended or was killed without
  // reaching the chosen write.
  bool froze = false;
};

// Forks a child that adds posts first..last to FIRA (one open per post, or
// one open for all) and freezes at write `nth` of kind `kind` while adding
// post `freeze_at`; with kind 0 the parent kills it after `kill_after` adds
// and a pause of `delay_us`.
ChildRun RunChild(int first, int last, bool open_per_post, int freeze_at, char kind, int nth,
                  int kill_after = 0, int delay_us = 0,
                  const std::function<void()>& while_frozen = {}, bool network = false) {
  ChildRun run;
  int fds[2];
  // A failed pipe gives an empty run, which the callers' checks on froze or on the number of
  // returned posts turn into a failure.
  if (::pipe(fds) != 0) return run;
  pid_t pid = ::fork();
  // The child leaves through _exit on each path, so it never returns into the test program it was
  // copied from and runs none of its exit handlers.
  if (pid == 0) {
    ::close(fds[0]);
    FreezingFiles files(platform::Files(), fds[1]);
    platform::SetFiles(&files);
    try {
      // The fork copied the parent's record and register layers, so the child starts both afresh,
      // under a machine name of its own.
      recordmgr::InitRecordManager();
      registers::ResetRegistersForTest();
      recordmgr::SetMachineName("DESK2");
      registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, network);
      registers::RegisterHandle handle = 0;
      for (int i = first; i <= last; ++i) {
        // Opens for the first post, and again whenever closing has set the handle back to 0, as
        // open_per_post needs.
        if (handle == 0) {
          EXPECT_EQ(registers::OpenRegister(handle, "\\ZEK\\NYCKEL\\DATA\\FIRA", 'C').error, 0);
        }
        // Armed after the open and just before the add, so the nth write is counted within this
        // one change.
        if (i == freeze_at && kind != 0) files.Arm(kind, nth);
        registers::Post post;
        std::vector<std::string> fields = PostFields(i);
        for (size_t f = 0; f < fields.size(); ++f) post.field[f] = fields[f];
        int32_t number = 0;
        EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
        // Sent only after AddPost has returned. A post without such a line may or may not have
        // reached the files.
        std::string line = "A " + std::to_string(number) + " " + std::to_string(i) + "\n";
        ssize_t ignored = ::write(fds[1], line.data(), line.size());
        (void)ignored;
        if (open_per_post) {
          EXPECT_EQ(registers::CloseRegister(handle).error, 0);
        }
      }
      EXPECT_EQ(registers::CloseAllRegisters().error, 0);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own copy of the write end, so fgets reports the end as soon as the
  // child is gone.
  FILE* in = ::fdopen(fds[0], "r");
  char line[128];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (line[0] == 'F') {
      run.froze = true;
      // Runs while the child is stopped but alive, so its open files and locks are still in force.
      if (while_frozen) while_frozen();
      break;
    }
    int number = 0;
    int i = 0;
    if (std::sscanf(line, "A %d %d", &number, &i) == 2) run.returned.push_back({number, i});
    // With kind 0 nothing freezes; the pause after the chosen number of adds lets the kill fall at
    // some point in a later one.
    if (kind == 0 && static_cast<int>(run.returned.size()) == kill_after) {
      ::usleep(static_cast<useconds_t>(delay_us));
      break;
    }
  }
  ::kill(pid, SIGKILL);
  // Waiting here makes sure the child is really gone, and its locks with it, before the caller
  // touches the register.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Adds that returned while the parent waited are in the pipe still.
  while (std::fgets(line, sizeof line, in) != nullptr) {
    int number = 0;
    int i = 0;
    if (std::sscanf(line, "A %d %d", &number, &i) == 2) run.returned.push_back({number, i});
  }
  std::fclose(in);
  return run;
}

class CrashTest : public RebuildTest {
 protected:
  // After the kill: rebuild, a clean check, and every returned post there.
  void ExpectRecovered(const ChildRun& run) {
    ASSERT_EQ(Run("rebuild", {"FIRA"}), 0) << out_ << err_;
    CheckReport after = Check("FIRA");
    EXPECT_EQ(after.ExitCode(), 0) << Describe(after);
    EXPECT_EQ(OpenError("FIRA"), 0);
    // Assignment replaces an older entry, so a post that took over a deleted number is expected
    // with its new fields.
    for (const auto& [number, i] : run.returned) expected_[number] = PostFields(i);
    for (int key = 1; key <= 4; ++key) {
      auto posts = ReadPosts("FIRA", key);
      std::map<int32_t, std::vector<std::string>> have(posts.begin(), posts.end());
      for (const auto& [number, fields] : expected_) {
        auto it = have.find(number);
        // An assertion rather than an expectation, since the next line reads through the iterator.
        ASSERT_NE(it, have.end()) << "post " << number << " lost, key " << key;
        EXPECT_EQ(it->second, fields) << "post " << number;
      }
      // At most the one post whose add was cut short comes on top.
      EXPECT_LE(have.size(), expected_.size() + 1);
    }
  }
};

struct Freeze {
  const char* name;
  char kind;  // 'D' data file, 'I' index file
  // The number of the write after which the child stops, counted within the add of the chosen post
  // and separately for each kind of file.
  int nth;
};

class FreezeTest : public CrashTest, public ::testing::WithParamInterface<Freeze> {};

TEST_P(FreezeTest, KilledInTheMiddleOfAnAddTheRegisterIsRefusedThenRebuilt) {
  const Freeze freeze = GetParam();
  MakeFilled(120);
  ChildRun run = RunChild(121, 160, true, 140, freeze.kind, freeze.nth);
  ASSERT_TRUE(run.froze) << "the child never reached the write";
  // Posts 121 to 139 returned before the add of 140 was stopped, which makes 19.
  EXPECT_EQ(run.returned.size(), 19u);
  // The interrupted change left the update flag set, and the next open refuses the register with
  // this number.
  EXPECT_EQ(OpenError("FIRA"), 10010);
  CheckReport damaged = Check("FIRA");
  EXPECT_TRUE(damaged.Has("update-flag")) << Describe(damaged);
  ExpectRecovered(run);
}

INSTANTIATE_TEST_SUITE_P(Points, FreezeTest,
                         ::testing::Values(Freeze{"AfterTheUpdateFlag", 'D', 1},
                                           Freeze{"AfterTheRecord", 'D', 2},
                                           Freeze{"AfterTheFirstIndexWrite", 'I', 1},
                                           Freeze{"AfterTheThirdIndexWrite", 'I', 3},
                                           Freeze{"AfterTheFifthIndexWrite", 'I', 5}),
                         [](const ::testing::TestParamInfo<Freeze>& param) {
                           return std::string(param.param.name);
                         });

// A program stopped in the middle of a change: rebuild and import refuse
// until it is gone, at once and naming its mode: in network mode it holds
// the register's lock and a shared open guard, single-user the guard alone.
struct Holder {
  const char* name;
  bool network;
  const char* message;
};

class HolderTest : public CrashTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(HolderTest, RebuildAndImportRefuseWhileAnotherProcessIsInTheMiddleOfAChange) {
  const Holder holder = GetParam();
  MakeFilled(120);
  // The row is a valid new post, so import has real work to do and its refusal cannot come from
  // the input.
  std::ofstream(root_ + "/in.csv", std::ios::binary) << "Nr,Namn,Ort,Kod\r\n000009999,A,B,K9999\r\n";
  std::string ix_while_frozen;
  // -1 is no expected result, so the checks below fail if the callback never ran.
  int rebuild_code = -1;
  int import_code = -1;
  std::string rebuild_err;
  ChildRun run = RunChild(
      121, 160, true, 130, 'I', 2, 0, 0,
      [&] {
        ix_while_frozen = ReadFile("FIRA", ".IX");
        rebuild_code = Run("rebuild", {"FIRA"});
        // Copied at once, because the import that follows overwrites err_.
        rebuild_err = err_;
        import_code = Run("import", {"FIRA", "--csv", root_ + "/in.csv"});
      },
      holder.network);
  ASSERT_TRUE(run.froze);
  EXPECT_EQ(rebuild_code, 1);
  EXPECT_NE(rebuild_err.find(holder.message), std::string::npos) << "rebuild: " << rebuild_err;
  EXPECT_EQ(import_code, 1);
  EXPECT_NE(err_.find(holder.message), std::string::npos) << "import: " << err_;
  // Compared with the half-done index as it was during the freeze, and before ExpectRecovered
  // rebuilds it.
  EXPECT_EQ(ReadFile("FIRA", ".IX"), ix_while_frozen) << "nothing changed";
  EXPECT_FALSE(Exists("FIRA", ".IX.BAK"));
  ExpectRecovered(run);
}

INSTANTIATE_TEST_SUITE_P(Modes, HolderTest,
                         ::testing::Values(Holder{"Network", true,
                                                  "another program holds its lock (C:\\ZEK\\NYCKEL\\DATA\\FIRA.DIA: "
                                                  "a program in network mode has the register open)"},
                                           Holder{"SingleUser", false,
                                                  "another program holds its lock (C:\\ZEK\\NYCKEL\\DATA\\FIRA.DIA: "
                                                  "a program in single-user mode has the register open)"}),
                         [](const ::testing::TestParamInfo<Holder>& param) {
                           return std::string(param.param.name);
                         });

// One open for many adds, killed in a later change: whether the next open
// refuses it or not, check finds any half-done change and rebuild mends it.
TEST_F(CrashTest, KilledInALaterChangeOfOneOpenCheckFindsItAndRebuildMendsIt) {
  MakeFilled(120);
  ChildRun run = RunChild(121, 160, false, 125, 'I', 1);
  ASSERT_TRUE(run.froze);
  // Posts 121 to 124 returned; the add of 125 stopped after its first index write.
  EXPECT_EQ(run.returned.size(), 4u);
  CheckReport damaged = Check("FIRA");
  EXPECT_EQ(damaged.ExitCode(), 1) << Describe(damaged);
  ExpectRecovered(run);
}

// Killed at an arbitrary moment while adding: whatever the files hold then,
// rebuild brings every returned post back.
TEST_F(CrashTest, KilledAtAnyMomentEveryReturnedPostSurvives) {
  MakeFilled(60);
  std::mt19937 random(99);
  int first = 61;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int delay = static_cast<int>(random() % 3000);
    ChildRun run = RunChild(first, first + 400, true, 0, 0, 0, 15 + round * 5, delay);
    // At least 15, not exactly, since adds that finish during the pause are collected as well.
    ASSERT_GE(run.returned.size(), 15u);
    int open = OpenError("FIRA");
    // Both results are right: the kill may fall between two adds, with the register whole, or
    // inside one, with the flag set.
    EXPECT_TRUE(open == 0 || open == 10010) << open;
    ExpectRecovered(run);
    // The next round's posts start after everything this one may have added.
    first += 401;
    // The add that was cut short may have survived the rebuild, so the next round starts from what
    // the register really holds.
    expected_.clear();
    for (const auto& [number, fields] : ReadPosts("FIRA")) expected_[number] = fields;
  }
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
