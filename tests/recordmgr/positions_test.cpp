// Key positions: walks, searches, neighbours and the re-find of a lost
// position with sequential access.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

// These tests pin down how a key's current position moves and when it is lost. Each runs on a new
// two-key Fileblock, mostly filled with A, C and E. The position lives in the record manager
// between calls, so the statements of a test depend on their order: ClearKey, a search or a step
// sets the position that the next step starts from. Adding or removing an entry of the same key
// loses it, and a walk then goes on only if sequential access is enabled and the caller passes its
// last entry.
struct Result {
  int error;
  std::string text;
  int32_t rec;
  bool operator==(const Result&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "{" << r.error << ", " << r.text << ", " << r.rec << "}";
}

class Positions : public RecordManagerTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because it makes the directory and starts the page ring that
    // CreateAndOpen needs.
    RecordManagerTest::SetUp();
    // Keys count from 1. Key 2 is the one that takes duplicates, so the test with two K entries
    // uses it.
    fb_ = CreateAndOpen("P", 21, {{5, false}, {5, true}});
  }
  void TearDown() override {
    // Close before the base tear-down, which resets the record manager and removes the temporary
    // root. The pointer is still null if the open in SetUp failed.
    if (fb_ != nullptr) Close(fb_);
    RecordManagerTest::TearDown();
  }
  // A, C, E in key 1 with record numbers 1, 3, 5.
  void AddACE() {
    Add(fb_, 1, 1, "A");
    Add(fb_, 1, 3, "C");
    Add(fb_, 1, 5, "E");
  }
  // The entry goes in as the caller's last known one and comes back as the one reached. On failure
  // text and record are blanked, so a comparison never depends on what the call left in them.
  Result Next(int key = 1, std::string text = "", int32_t rec = 0) {
    Status result = NextKey(fb_, key, rec, text);
    return {result.error, result.ok() ? text : "", result.ok() ? rec : 0};
  }
  Result Prev(int key = 1, std::string text = "", int32_t rec = 0) {
    Status result = PrevKey(fb_, key, rec, text);
    return {result.error, result.ok() ? text : "", result.ok() ? rec : 0};
  }
  Fileblock* fb_ = nullptr;
};


// Reopening leaves key 1 without a position. ClearKey is enough to permit a walk, which then
// starts at the first entry.
TEST_F(Positions, AfterOpenWalksNeedAPositionOrSequentialAccess) {
  AddACE();
  Close(fb_);
  EXPECT_EQ(OpenFileblock(fb_, "C:\\DB\\P").error, 0);
  EXPECT_EQ(Next().error, kErrNextNotAllowed);
  EXPECT_EQ(Prev().error, kErrPrevNotAllowed);
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Next(), (Result{0, "A", 1}));
  // Closing again discards the position on A, so the E below can only come from the C/3 passed in.
  Close(fb_);
  EXPECT_EQ(OpenFileblock(fb_, "C:\\DB\\P").error, 0);
  EXPECT_EQ(EnableSequentialAccess(fb_, 1).error, 0);
  EXPECT_EQ(Next(1, "C", 3), (Result{0, "E", 5}));  // re-found from the caller's entry
}

TEST_F(Positions, EmptyIndexAndEnds) {
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Next().error, kErrNoLargerKey);
  EXPECT_EQ(Prev().error, kErrNoSmallerKey);
  AddACE();
  // Adding the entries lost the position, so it must be cleared again before walking.
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Next(), (Result{0, "A", 1}));
  EXPECT_EQ(Next(), (Result{0, "C", 3}));
  EXPECT_EQ(Next(), (Result{0, "E", 5}));
  EXPECT_EQ(Next().error, kErrNoLargerKey);
  EXPECT_EQ(Next(), (Result{0, "A", 1}));  // nowhere again: the first entry
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Prev(), (Result{0, "E", 5}));
  EXPECT_EQ(Prev(), (Result{0, "C", 3}));
  EXPECT_EQ(Prev(), (Result{0, "A", 1}));
  EXPECT_EQ(Prev().error, kErrNoSmallerKey);
  EXPECT_EQ(Prev(), (Result{0, "E", 5}));
}

// On a missing text, SearchKey takes the next larger entry, while FindKeyAndRef goes by its last
// argument: smaller for -1, larger for 1, failure for 0. LocateKey acts like SearchKey but falls
// back to the last entry, so F gives E.
TEST_F(Positions, SearchesAndNeighboursOnACE) {
  AddACE();
  struct Case {
    const char* what;
    std::function<Status(int32_t&, std::string&)> call;
    std::string text;
    Result want;
  } cases[] = {
      {"SearchKey B", [&](int32_t& r, std::string& t) { return SearchKey(fb_, 1, r, t); }, "B", {0, "C", 3}},
      {"SearchKey C", [&](int32_t& r, std::string& t) { return SearchKey(fb_, 1, r, t); }, "C", {0, "C", 3}},
      {"SearchKey F", [&](int32_t& r, std::string& t) { return SearchKey(fb_, 1, r, t); }, "F", {kErrNoKeyNoLarger, "", 0}},
      {"FindKeyAndRef D -1", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, -1); }, "D", {0, "C", 3}},
      {"FindKeyAndRef D +1", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, 1); }, "D", {0, "E", 5}},
      {"FindKeyAndRef D 0", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, 0); }, "D", {kErrNoKeyAndRef, "", 0}},
      {"FindKeyAndRef C 0", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, 0); }, "C", {0, "C", 3}},
      {"FindKeyAndRef 0 -1", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, -1); }, "0", {kErrNoSmallerKey, "", 0}},
      {"FindKeyAndRef F +1", [&](int32_t& r, std::string& t) { return FindKeyAndRef(fb_, 1, r, t, 1); }, "F", {kErrNoLargerKey, "", 0}},
      {"LocateKey F", [&](int32_t& r, std::string& t) { return LocateKey(fb_, 1, r, t); }, "F", {0, "E", 5}},
      {"LocateKey B", [&](int32_t& r, std::string& t) { return LocateKey(fb_, 1, r, t); }, "B", {0, "C", 3}},
  };
  for (const Case& c : cases) {
    // No entry has record 99, yet the exact search for C succeeds: in key 1 the text alone
    // decides.
    int32_t rec = 99;
    std::string text = c.text;
    Status status = c.call(rec, text);
    Result got{status.error, status.ok() ? text : "", status.ok() ? rec : 0};
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A failed search for D leaves a position that steps as if from C: forward to E, backward to A.
TEST_F(Positions, AfterAFailedExactSearchStepsGoAroundTheGap) {
  AddACE();
  int32_t rec = 0;
  std::string text = "D";
  ASSERT_EQ(FindKeyAndRef(fb_, 1, rec, text, 0).error, kErrNoKeyAndRef);
  EXPECT_EQ(Next(), (Result{0, "E", 5}));
  // The search is repeated because Next moved the position to E, from where Prev would give C.
  text = "D";
  EXPECT_EQ(FindKeyAndRef(fb_, 1, rec, text, 0).error, kErrNoKeyAndRef);
  EXPECT_EQ(Prev(), (Result{0, "A", 1}));
}

// With no entries there is no last one to fall back on.
TEST_F(Positions, LocateOnAnEmptyIndexFails) {
  int32_t rec = 0;
  std::string text = "X";
  EXPECT_EQ(LocateKey(fb_, 1, rec, text).error, kErrNoSmallerKey);
}

TEST_F(Positions, LostPositionIsReFoundWithSequentialAccess) {
  AddACE();
  EXPECT_EQ(EnableSequentialAccess(fb_, 1).error, 0);
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Next(), (Result{0, "A", 1}));
  Result c = Next();
  ASSERT_EQ(c, (Result{0, "C", 3}));
  Add(fb_, 1, 2, "B");  // the position of key 1 is lost
  EXPECT_EQ(Next(1, "C", 3), (Result{0, "E", 5}));
  // C deleted instead: the first entry after C's place.
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  // B is in the index now, so two steps pass A and B and the third reaches C.
  Next();
  Next();
  ASSERT_EQ(Next(), c);
  Remove(fb_, 1, 3, "C");
  EXPECT_EQ(Next(1, "C", 3), (Result{0, "E", 5}));
  // Putting C back loses the position too, so the next step again relies on the entry passed in.
  Add(fb_, 1, 3, "C");
  EXPECT_EQ(Prev(1, "C", 3), (Result{0, "B", 2}));   // C exists: its predecessor
  Remove(fb_, 1, 3, "C");
  EXPECT_EQ(Prev(1, "C", 3), (Result{0, "B", 2}));   // C gone: the greatest smaller
  EXPECT_EQ(Prev(), (Result{0, "A", 1}));            // and on from there
}

// A/1 is still in the index, but passing it does not help without sequential access.
TEST_F(Positions, LostPositionWithoutSequentialAccessFails) {
  AddACE();
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  Next();
  Add(fb_, 1, 2, "B");
  EXPECT_EQ(Next(1, "A", 1).error, kErrNextNotAllowed);
  EXPECT_EQ(Prev(1, "A", 1).error, kErrPrevNotAllowed);
}

TEST_F(Positions, ChangesToAnotherKeyKeepThePosition) {
  AddACE();
  EXPECT_EQ(ClearKey(fb_, 1).error, 0);
  EXPECT_EQ(Next(), (Result{0, "A", 1}));
  Add(fb_, 2, 7, "Q");  // the unlock posts a change of key 2
  // Sequential access is off, so a lost position would give kErrNextNotAllowed here instead of C.
  EXPECT_EQ(Next(), (Result{0, "C", 3}));
}

// Equal texts are ordered by record number, not by time of adding: 9 goes in first, yet the search
// finds 4 and the step after it 9.
TEST_F(Positions, DuplicatesSearchFindsTheFirstRecord) {
  Add(fb_, 2, 9, "K");
  Add(fb_, 2, 4, "K");
  int32_t rec = 0;
  std::string text = "K";
  EXPECT_EQ(SearchKey(fb_, 2, rec, text).error, 0);
  EXPECT_EQ(rec, 4);
  EXPECT_EQ(Next(2), (Result{0, "K", 9}));
  rec = 9;
  text = "K";
  EXPECT_TRUE(FindKeyAndRef(fb_, 2, rec, text, 0).ok());
  // Record 5 lies between 4 and 9. With duplicates an exact search needs text and record to match,
  // so it fails.
  rec = 5;
  text = "K";
  EXPECT_EQ(FindKeyAndRef(fb_, 2, rec, text, 0).error, kErrNoKeyAndRef);
}

TEST_F(Positions, InvalidKeyNumbersGiveTheirOwnErrors) {
  int32_t rec = 0;
  std::string text;
  struct Case {
    const char* what;
    std::function<Status(int)> call;
    int error;
  } cases[] = {
      {"ClearKey", [&](int k) { return ClearKey(fb_, k); }, kErrKeyNumberClear},
      {"NextKey", [&](int k) { return NextKey(fb_, k, rec, text); }, kErrKeyNumberNext},
      {"PrevKey", [&](int k) { return PrevKey(fb_, k, rec, text); }, kErrKeyNumberPrev},
      {"SearchKey", [&](int k) { return SearchKey(fb_, k, rec, text); }, kErrKeyNumberSearch},
      {"FindKeyAndRef", [&](int k) { return FindKeyAndRef(fb_, k, rec, text, 0); }, kErrKeyNumberFindRef},
      {"LocateKey", [&](int k) { return LocateKey(fb_, k, rec, text); }, kErrKeyNumberLocate},
      {"EnableSequentialAccess", [&](int k) { return EnableSequentialAccess(fb_, k); }, kErrKeyNumberSequential},
  };
  for (const Case& c : cases) {
    // The Fileblock has two keys, so 3 is the first number past the end.
    for (int key : {0, 3, -1}) {
      EXPECT_EQ(c.call(key).error, c.error) << c.what << " " << key;
    }
  }
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
