// The page buffer ring: LRU order, eviction writes, FreePage's reordering.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

constexpr int kK = 4;

class Ring : public RecordManagerTest {
 protected:
  // A Fileblock with one key whose index has `pages` leaf-shaped pages (the
  // tree itself is not used; pages are fetched directly).
  void SetUp() override {
    RecordManagerTest::SetUp();
    WriteFile("R.DAT", DataHeader(-1, 0, 0, 21, 1));
    Bytes index = KeyHeader(kK, -1, 0, 12, 0, false, 0);
    for (int p = 1; p <= 12; ++p) index += Page(kK, 0, {{p, 0, "P" + std::to_string(p)}});
    WriteFile("R.IX", index);
    ASSERT_TRUE(OpenFileblock(fb_, "C:\\DB\\R").ok()) << ErrorNumber();
  }
  void TearDown() override {
    if (fb_ != nullptr) {
      DropPages(*fb_, 0);  // the tests scribble on pages: do not write them
      Close(fb_);
    }
    RecordManagerTest::TearDown();
  }
  PageBuffer* Fetch(int32_t page) {
    PageBuffer* b = nullptr;
    EXPECT_EQ(FetchPage(*fb_, page, 1, &b), 0) << page;
    return b;
  }
  // Page numbers from the head (least recently used) round the ring; 0 for
  // a buffer without owner (the ones not made yet come first).
  static std::vector<int32_t> Order() {
    std::vector<int32_t> pages(static_cast<size_t>(G().buffer_count - G().made), 0);
    PageBuffer* b = G().head;
    for (int i = 0; i < G().made; ++i, b = b->next) {
      pages.push_back(b->owner != nullptr ? b->page : 0);
      EXPECT_EQ(b->next->prev, b);
    }
    return pages;
  }
  Fileblock* fb_ = nullptr;
};

TEST_F(Ring, FetchMovesToTheMostRecentlyUsedPlace) {
  for (int p = 1; p <= 8; ++p) Fetch(p);
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  Fetch(8);  // already most recent: nothing changes
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  Fetch(3);  // unlinked and put before the head
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8, 3}));
  Fetch(1);  // the head: the head advances
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 4, 5, 6, 7, 8, 3, 1}));
  Fetch(9);  // a miss takes the head buffer
  EXPECT_EQ(Order(), (std::vector<int32_t>{4, 5, 6, 7, 8, 3, 1, 9}));
  EXPECT_EQ(std::string(Fetch(9)->items[1].text, 2), "P9");
}

TEST_F(Ring, DirtyPagesAreWrittenWhenEvictedNotBefore) {
  PageBuffer* b = Fetch(1);
  b->items[1].text[0] = 'X';
  MarkDirty(b);
  for (int p = 2; p <= 8; ++p) Fetch(p);
  const size_t at = static_cast<size_t>(PageLen(kK) + 6 + 9);
  EXPECT_EQ(ReadFile("R.IX")[at], 'P');
  Fetch(9);  // evicts page 1
  EXPECT_EQ(ReadFile("R.IX")[at], 'X');
  EXPECT_FALSE(b->dirty);
  EXPECT_EQ(std::string(Fetch(1)->items[1].text, 2), "X1");
}

TEST_F(Ring, FreePageGathersUnownedBuffersAtTheHead) {
  for (int p = 1; p <= 8; ++p) Fetch(p);
  DropPages(*fb_, 0);
  for (int p = 1; p <= 8; ++p) Fetch(p);
  // Disown 3 and 6 without reordering, then free page 5.
  PageBuffer* b3 = Fetch(3);
  PageBuffer* b6 = Fetch(6);
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 4, 5, 7, 8, 3, 6}));
  DisownBuffer(b3);
  DisownBuffer(b6);
  ASSERT_EQ(FreePage(Fetch(5)), 0);
  // Unowned in ring order (3, 6 then 5 freed last), then owned in ring order.
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 0, 0, 1, 2, 4, 7, 8}));
  EXPECT_EQ(G().head->next->next->page, 5);
  EXPECT_EQ(fb_->keys[1].first_free, 5);
  EXPECT_EQ(Get32(ReadFile("R.IX"), static_cast<size_t>(5 * PageLen(kK))), -1);
  // The next fetches reuse the unowned buffers first.
  Fetch(10);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 0, 1, 2, 4, 7, 8, 10}));
}

TEST_F(Ring, PagesOfTwoFileblocksShareTheRing) {
  WriteFile("S.DAT", DataHeader(-1, 0, 0, 21, 1));
  Bytes index = KeyHeader(kK, -1, 0, 2, 0, false, 0);
  for (int p = 1; p <= 2; ++p) index += Page(kK, 0, {{p, 0, "S" + std::to_string(p)}});
  WriteFile("S.IX", index);
  Fileblock* other = nullptr;
  ASSERT_TRUE(OpenFileblock(other, "C:\\DB\\S").ok());
  PageBuffer* a = Fetch(1);
  PageBuffer* b = nullptr;
  ASSERT_EQ(FetchPage(*other, 1, 1, &b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::string(b->items[1].text, 2), "S1");
  EXPECT_EQ(std::string(Fetch(1)->items[1].text, 2), "P1");
  Fileblock* closed = other;
  Close(other);
  PageBuffer* buffer = G().head;
  for (int i = 0; i < G().made; ++i, buffer = buffer->next) EXPECT_NE(buffer->owner, closed);
}

TEST_F(Ring, LargeRingFindsPagesWithoutWalking) {
  Close(fb_);
  StartRing(5000 * kPageBufferBytes);
  EXPECT_EQ(PageBufferCount(), 5000);
  EXPECT_EQ(OpenFileblock(fb_, "C:\\DB\\R").error, 0);
  for (int round = 0; round < 3; ++round) {
    for (int p = 1; p <= 12; ++p) EXPECT_EQ(Fetch(p)->page, p);
  }
  // A buffer is made when a page first needs one: twelve pages, twelve
  // buffers of the budget's 5000.
  EXPECT_EQ(G().made, 12);
  EXPECT_EQ(PageBufferCount(), 5000);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing

namespace keyrental::recordmgr::testing {
namespace {

// While the ring says its unowned buffers are gathered, they must be exactly
// the run from the head to the recorded tail.
void ExpectGathered() {
  const Globals& g = G();
  if (!g.unowned_gathered) return;
  // The buffers not made yet (unowned) come first; the tail ends the run
  // among the made ones, nullptr when the run is only those not made.
  PageBuffer* b = g.head;
  bool in_run = g.unowned_tail != nullptr;
  for (int i = 0; i < g.made; ++i, b = b->next) {
    ASSERT_EQ(b->owner == nullptr, in_run) << "buffer " << i << " of the ring";
    if (b == g.unowned_tail) in_run = false;
  }
}

using RingOrder = RecordManagerTest;

TEST_F(RingOrder, FreedPagesJoinTheUnownedRunInRingOrder) {
  for (int32_t budget : {8 * kPageBufferBytes, 40 * kPageBufferBytes}) {
    StartRing(budget);
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
    Fileblock* fb = CreateAndOpen("O", 21, {{8, false}, {8, true}});
    EXPECT_EQ(LockFileblock(fb).error, 0);
    for (int i = 1; i <= 2000; ++i) {
      EXPECT_EQ(AddKey(fb, 1, i, Text(i * 7919 % 2000, 8)).error, 0);
      EXPECT_EQ(AddKey(fb, 2, i, Text(i % 50, 8)).error, 0);
    }
    for (int i = 1; i <= 2000; ++i) {
      EXPECT_EQ(DeleteKey(fb, 1, i, Text(i * 7919 % 2000, 8)).error, 0);
      ASSERT_TRUE(DeleteKey(fb, 2, i, Text(i % 50, 8)).ok()) << ErrorNumber();
      ExpectGathered();
      if (i == 1000) {
        EXPECT_EQ(UnlockFileblock(fb).error, 0);  // a flush keeps the run
        ExpectGathered();
        DropPages(*fb, 2);    // scattered until the next FreePage
        EXPECT_EQ(LockFileblock(fb).error, 0);
      }
    }
    EXPECT_TRUE(G().unowned_gathered);
    EXPECT_EQ(UnlockFileblock(fb).error, 0);
    std::string problem;
    EXPECT_TRUE(CheckFileblock(fb, &problem)) << problem;
    Close(fb);
  }
}

}  // namespace
}  // namespace keyrental::recordmgr::testing

namespace keyrental::recordmgr::testing {
namespace {

// The ring under a long random run of fetches, changes and flushes, with 8
// buffers and with thousands, against a model of what every page holds:
//  - a changed page is never dropped unwritten: fetched again after its
//    eviction (or at the end, from the file) it holds the last change;
//  - the pages in use (the most recently fetched, as a path or an add's
//    page/parent/sibling holds them) keep their buffers across a miss;
//  - a fetch after eviction reloads the bytes written.
struct RingRun {
  const char* name;
  int buffers;
  int pages;    // pages of the index; more than `buffers` forces evictions
  int steps;
  int in_use;   // most recent buffers that must survive the next fetch
  int hot;      // share (in 100) of fetches among the 16 lowest pages
};

class RingModel : public RecordManagerTest {};

TEST_F(RingModel, ChangedPagesSurviveEvictionAndPagesInUseStay) {
  const RingRun runs[] = {
      {"8 buffers, 12 pages", 8, 12, 4000, 7, 0},
      {"8 buffers, 300 pages", 8, 300, 6000, 7, 50},
      {"3000 buffers, 100 pages (no eviction)", 3000, 100, 4000, 2999, 0},
      {"3000 buffers, 3600 pages", 3000, 3600, 30000, 2999, 30},
  };
  for (const RingRun& run : runs) {
    SCOPED_TRACE(run.name);
    StartRing(run.buffers * kPageBufferBytes);
    ASSERT_EQ(PageBufferCount(), run.buffers);
    WriteFile("M.DAT", DataHeader(-1, 0, 0, 21, 1));
    Bytes index = KeyHeader(kK, -1, 0, run.pages, 0, false, 0);
    for (int p = 1; p <= run.pages; ++p) index += Page(kK, 0, {{0, 0, "M"}});
    WriteFile("M.IX", index);
    Fileblock* fb = nullptr;
    ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\M").ok()) << ErrorNumber();

    std::vector<int32_t> version(static_cast<size_t>(run.pages) + 1, 0);  // items[1].rec of each page
    std::vector<PageBuffer*> recent;                                     // most recent last
    std::mt19937 rng(7);
    int32_t next_version = 0;
    for (int step = 0; step < run.steps && !HasFailure(); ++step) {
      const bool hot = static_cast<int>(rng() % 100) < run.hot;
      const int32_t page = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(hot ? std::min(16, run.pages) : run.pages));
      // What the pages in use hold before the fetch: the last 7 at every
      // step, all of them at every tenth (thousands cost a test of minutes
      // under the sanitizers otherwise).
      std::vector<std::pair<PageBuffer*, int32_t>> held;
      const size_t watched = step % 10 == 0 ? recent.size() : std::min<size_t>(7, recent.size());
      for (size_t i = recent.size() - watched; i < recent.size(); ++i) held.emplace_back(recent[i], recent[i]->page);
      PageBuffer* b = nullptr;
      ASSERT_EQ(FetchPage(*fb, page, 1, &b), 0) << "step " << step << " page " << page;
      ASSERT_EQ(b->owner, fb);
      ASSERT_EQ(b->page, page);
      ASSERT_EQ(b->item_count, 1) << "step " << step;
      ASSERT_EQ(b->items[1].rec, version[static_cast<size_t>(page)]) << "step " << step << " page " << page;
      for (const auto& [buffer, held_page] : held) {
        ASSERT_EQ(buffer->owner, fb) << "step " << step << ": a page in use lost its buffer";
        ASSERT_EQ(buffer->page, held_page) << "step " << step << ": a page in use was evicted";
      }
      auto known = std::find(recent.begin(), recent.end(), b);
      if (known != recent.end()) recent.erase(known);
      recent.push_back(b);
      if (static_cast<int>(recent.size()) > run.in_use) recent.erase(recent.begin());
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:  // a change
          b->items[1].rec = ++next_version;
          version[static_cast<size_t>(page)] = next_version;
          MarkDirty(b);
          break;
        case 3:
          if (rng() % 50 == 0) {
            ASSERT_EQ(FlushPages(*fb, false), 0);
          }
          break;
        default:
          break;
      }
    }
    // Written back at the flush: the file holds every last change.
    ASSERT_EQ(FlushPages(*fb, false), 0);
    const Bytes file = ReadFile("M.IX");
    for (int p = 1; p <= run.pages; ++p) {
      const size_t at = static_cast<size_t>(p) * static_cast<size_t>(PageLen(kK)) + 6;
      ASSERT_EQ(Get32(file, at), version[static_cast<size_t>(p)]) << "page " << p << " in the file";
    }
    Close(fb);
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
  }
}

}  // namespace
}  // namespace keyrental::recordmgr::testing

namespace keyrental::recordmgr::testing {
namespace {

// Remembers every positioned write: handle, offset and length.
class WriteSpy : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int WriteAt(platform::DosHandle h, int64_t o, const void* b, size_t c, size_t* d) override {
    writes.push_back({h, o, c});
    return target().WriteAt(h, o, b, c, d);
  }
  struct Write {
    platform::DosHandle handle;
    int64_t offset;
    size_t length;
  };
  std::vector<Write> writes;
};

using RingFlush = RecordManagerTest;

// A flush writes each dirty page once, one write a page, in the order of the
// pages in the index file, with few buffers and with thousands dirty.
TEST_F(RingFlush, DirtyPagesAreWrittenOnceEachInFileOrder) {
  struct Case {
    int buffers;
    int posts;
  };
  for (const Case c : {Case{8, 600}, Case{3000, 20000}}) {
    SCOPED_TRACE(std::to_string(c.buffers) + " buffers");
    StartRing(c.buffers * kPageBufferBytes);
    std::filesystem::remove_all(root_ + "/C/DB");
    std::filesystem::create_directories(root_ + "/C/DB");
    Fileblock* fb = CreateAndOpen("F", 21, {{8, false}, {8, true}, {6, true}});
    ASSERT_EQ(LockFileblock(fb).error, 0);
    for (int i = 1; i <= c.posts; ++i) {
      ASSERT_EQ(AddKey(fb, 1, i, Text(i * 7919 % c.posts, 8)).error, 0);
      ASSERT_EQ(AddKey(fb, 2, i, Text(i % 97, 8)).error, 0);
      ASSERT_EQ(AddKey(fb, 3, i, Text(i * 31 % 1000, 6)).error, 0);
    }
    // The dirty pages as the ring lists them, by their places in the file.
    std::vector<int64_t> expected;
    for (int i = 0; i < G().dirty_count; ++i) {
      const PageBuffer* b = G().dirty[static_cast<size_t>(i)];
      expected.push_back(SlotOffset(*fb, b->key, b->page));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), c.buffers > 8 ? 1000u : 4u);
    WriteSpy spy(platform::Files());
    platform::SetFiles(&spy);
    EXPECT_EQ(FlushPages(*fb, false), 0);
    platform::SetFiles(nullptr);
    std::vector<int64_t> written;
    for (const WriteSpy::Write& w : spy.writes) {
      EXPECT_EQ(w.handle, fb->index.handle);
      written.push_back(w.offset);
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(G().dirty_count, 0);
    EXPECT_EQ(UnlockFileblock(fb).error, 0);
    std::string problem;
    EXPECT_TRUE(CheckFileblock(fb, &problem)) << problem;
    Close(fb);
  }
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
