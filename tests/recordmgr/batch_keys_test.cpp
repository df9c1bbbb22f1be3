// Entries of keys with duplicates added in a batch: noted, and added to the
// trees in key order at the commit (or before anything reads the key).
// The tree must be the one AddKey makes from the entries in key order, every
// read inside the batch must see the noted entries, and a key without
// duplicates must still refuse a taken text at once. Each holds with the
// entries all in memory and with them past the memory bound, in sorted runs
// of a scratch file (a bound of 0 writes every entry as a run of its own).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

class BatchKeysFixture : public RecordManagerTest {
 protected:
  // Key 1 allows duplicates (its entries are noted in a batch), key 2 not.
  Fileblock* Make(const std::string& name) {
    return CreateAndOpen(name, 40, {{6, true}, {6, false}});
  }
  static void Locked(Fileblock* fb, const std::function<void()>& change) {
    ASSERT_EQ(LockFileblock(fb).error, 0);
    change();
    ASSERT_EQ(UnlockFileblock(fb).error, 0);
  }
  // What the index file says: the key headers and, of every page, its
  // count, left child and items (the rest of a slot holds whatever an
  // earlier write of the page left there).
  Bytes Trees(const std::string& name) const {
    const Bytes ix = ReadFile(name);
    const size_t section = static_cast<size_t>(PageLen(6));
    const size_t row = 2 * section;
    Bytes trees;
    for (size_t at = 0; at + row <= ix.size(); at += row) {
      for (size_t key = 0; key < 2; ++key) {
        const size_t page = at + key * section;
        const size_t used = at == 0 ? 26 : 6 + static_cast<size_t>(Get16(ix, page)) * 15;
        trees += ix.substr(page, used);
      }
    }
    return trees;
  }
  // Key 1's entries by a walk from the start.
  static std::vector<std::pair<std::string, int32_t>> Walk(Fileblock* fb) {
    std::vector<std::pair<std::string, int32_t>> entries;
    EXPECT_TRUE(ClearKey(fb, 1).ok());
    int32_t rec = 0;
    std::string text;
    while (NextKey(fb, 1, rec, text).ok()) entries.emplace_back(text, rec);
    EXPECT_EQ(ErrorNumber(), kErrNoLargerKey);
    return entries;
  }
};

// The bound of the entries held in memory is the parameter.
class BatchKeysTest : public BatchKeysFixture, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    BatchKeysFixture::SetUp();
    G().deferred_key_bytes = GetParam();
  }
};

// 3000 entries in a scattered order in one batch give key 1 the pages of
// adding them one by one in key order; key 2 is not noted (it gets them in
// the order given on both sides).
TEST_P(BatchKeysTest, ABatchMakesTheTreeOfAddingItsEntriesInKeyOrder) {
  constexpr int kEntries = 3000;
  std::vector<std::pair<std::string, int32_t>> given;
  for (int i = 0; i < kEntries; ++i) {
    const int n = (i * 7919) % kEntries;
    given.emplace_back(Text(n % 700), i + 1);  // texts given several times: ordered by record
  }
  Fileblock* batch = Make("BATCH");
  ASSERT_TRUE(BeginBatch(batch).ok());
  for (const auto& [text, rec] : given) {
    Locked(batch, [&] {
      EXPECT_EQ(AddKey(batch, 1, rec, text).error, 0);
      EXPECT_EQ(AddKey(batch, 2, rec, Text(rec)).error, 0);
    });
  }
  ASSERT_TRUE(EndBatch(batch).ok()) << ErrorNumber();
  std::string problem;
  EXPECT_TRUE(CheckFileblock(batch, &problem)) << problem;
  EXPECT_EQ(EntryCount(batch, 1), kEntries);
  Close(batch);

  Fileblock* sorted = Make("SORTED");
  std::vector<std::pair<std::string, int32_t>> in_order = given;
  std::sort(in_order.begin(), in_order.end());
  for (const auto& [text, rec] : in_order) Add(sorted, 1, rec, text);
  for (const auto& [text, rec] : given) Add(sorted, 2, rec, Text(rec));
  Close(sorted);
  const Bytes trees = Trees("BATCH.IX");
  EXPECT_GT(trees.size(), 100u * 15u);
  EXPECT_TRUE(trees == Trees("SORTED.IX"));
}

// Adds, deletes, searches and walks mixed at random inside one batch,
// against a set of the entries: every read sees the noted entries, the
// count counts them, and after the commit the reopened tree holds exactly
// the set and passes the check.
TEST_P(BatchKeysTest, ReadsAndDeletesInABatchSeeTheNotedEntries) {
  Fileblock* fb = Make("MIXED");
  std::set<std::pair<std::string, int32_t>> model;
  std::mt19937 rng(20270102);
  int32_t next_rec = 1;
  ASSERT_TRUE(BeginBatch(fb).ok());
  for (int step = 0; step < 6000; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (op < 6 || model.empty()) {
      const std::string text = Text(std::uniform_int_distribution<int>(0, 400)(rng));
      const int32_t rec = next_rec++;
      Locked(fb, [&] { EXPECT_EQ(AddKey(fb, 1, rec, text).error, 0); });
      model.emplace(text, rec);
    } else {
      auto it = model.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
      const auto entry = *it;
      if (op < 8) {
        Locked(fb, [&] { EXPECT_EQ(DeleteKey(fb, 1, entry.second, entry.first).error, 0); });
        model.erase(it);
      } else if (op == 8) {
        int32_t rec = entry.second;
        std::string text = entry.first;
        EXPECT_EQ(FindKeyAndRef(fb, 1, rec, text, 0).error, 0) << entry.first << "/" << entry.second;
      } else {
        int32_t rec = 0;
        std::string text = entry.first;
        ASSERT_EQ(SearchKey(fb, 1, rec, text).error, 0);
        EXPECT_EQ(std::make_pair(text, rec), *model.lower_bound({entry.first, 0}));
      }
    }
    ASSERT_EQ(EntryCount(fb, 1), static_cast<int32_t>(model.size())) << "step " << step;
    if (step % 1000 == 999) {
      ASSERT_TRUE(CommitBatch(fb).ok()) << ErrorNumber();
    }
  }
  const std::vector<std::pair<std::string, int32_t>> held(model.begin(), model.end());
  EXPECT_EQ(Walk(fb), held);
  ASSERT_TRUE(EndBatch(fb).ok()) << ErrorNumber();
  Close(fb);
  Fileblock* again = nullptr;
  ASSERT_TRUE(OpenFileblock(again, "C:\\DB\\MIXED").ok()) << ErrorNumber();
  std::string problem;
  EXPECT_TRUE(CheckFileblock(again, &problem)) << problem;
  EXPECT_EQ(Walk(again), held);
  Close(again);
}

// In a batch a key without duplicates is changed at once, so a taken text
// is refused by the AddKey itself; on a key with duplicates the same entry
// noted twice is refused by the commit, which still adds the others.
TEST_P(BatchKeysTest, ATakenEntryIsRefused) {
  Fileblock* fb = Make("TAKEN");
  ASSERT_TRUE(BeginBatch(fb).ok());
  Locked(fb, [&] {
    EXPECT_EQ(AddKey(fb, 2, 1, "A").error, 0);
    EXPECT_EQ(AddKey(fb, 2, 2, "A").error, kErrDuplicateKey);
    EXPECT_EQ(AddKey(fb, 1, 1, "B").error, 0);
    EXPECT_EQ(AddKey(fb, 1, 1, "B").error, 0);  // noted, not yet compared
    EXPECT_EQ(AddKey(fb, 1, 2, "C").error, 0);
  });
  EXPECT_EQ(CommitBatch(fb).error, kErrDuplicateKey);
  ASSERT_TRUE(EndBatch(fb).ok()) << ErrorNumber();
  const std::vector<std::pair<std::string, int32_t>> both = {{"B", 1}, {"C", 2}};
  EXPECT_EQ(Walk(fb), both);
  std::string problem;
  EXPECT_TRUE(CheckFileblock(fb, &problem)) << problem;
  Close(fb);
}

INSTANTIATE_TEST_SUITE_P(Bounds, BatchKeysTest, ::testing::Values(kDeferredKeyBytes, size_t{4096}, size_t{0}),
                         [](const ::testing::TestParamInfo<size_t>& param_info) {
                           return param_info.param == kDeferredKeyBytes ? std::string("Held")
                                                                  : "Bound" + std::to_string(param_info.param);
                         });

// Without a scratch file (TMPDIR a folder that is not there) the entries
// past the bound go into the tree at once, a pass each time: not the pages
// of one pass in key order, but every entry there and the tree valid.
class BatchKeysWithoutScratchTest : public BatchKeysFixture {
 protected:
  void SetUp() override {
    BatchKeysFixture::SetUp();
    G().deferred_key_bytes = 4096;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr) kept_ = tmpdir;
    ::setenv("TMPDIR", (root_ + "/not-there").c_str(), 1);
  }
  void TearDown() override {
    if (kept_) {
      ::setenv("TMPDIR", kept_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    BatchKeysFixture::TearDown();
  }
  std::optional<std::string> kept_;
};

TEST_F(BatchKeysWithoutScratchTest, TheEntriesGoInAtOnce) {
  Fileblock* fb = Make("NOSCRATCH");
  std::vector<std::pair<std::string, int32_t>> given;
  ASSERT_TRUE(BeginBatch(fb).ok());
  for (int i = 0; i < 2000; ++i) {
    given.emplace_back(Text((i * 7919) % 2000 % 300), i + 1);
    Locked(fb, [&] { EXPECT_EQ(AddKey(fb, 1, given.back().second, given.back().first).error, 0); });
  }
  EXPECT_EQ(EntryCount(fb, 1), 2000);
  ASSERT_TRUE(EndBatch(fb).ok()) << ErrorNumber();
  std::sort(given.begin(), given.end());
  EXPECT_EQ(Walk(fb), given);
  std::string problem;
  EXPECT_TRUE(CheckFileblock(fb, &problem)) << problem;
  Close(fb);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
