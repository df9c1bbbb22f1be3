// Model test: random adds, deletes, searches and walks against
// std::multimap, with the full integrity check of the tree after every step
// and the headers on disk checked after close. Seeded and reproducible:
// a failure prints the configuration, seed and step.
//
// CI runs tens of thousands of steps in total; KEYRENTAL_LONG=1 runs
// hundreds of thousands.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

struct Config {
  const char* name;
  int key_length;
  bool duplicates;
  int32_t budget;   // page budget in bytes
  int alphabet;     // distinct texts drawn from: small = many duplicates
  int steps;        // CI steps (x10 with KEYRENTAL_LONG=1)
  uint32_t seed;
  int min_height;   // the tree must reach this height, so inner pages split and merge
};

bool LongRun() {
  const char* v = std::getenv("KEYRENTAL_LONG");
  return v != nullptr && std::string(v) == "1";
}

class ModelTest : public RecordManagerTest, public ::testing::WithParamInterface<Config> {
 protected:
  using Model = std::multimap<std::string, int32_t>;

  // Texts in byte order with prefixes, high bytes and varying lengths. For
  // key lengths of 4 and more, distinct n give distinct texts (length and
  // 16 letters in base 16), so unique keys grow as the adds say.
  std::string RandomText(std::mt19937& rng, const Config& c) {
    int n = std::uniform_int_distribution<int>(0, c.alphabet - 1)(rng);
    static const char kChars[] = {'\x01', '0', '1', '9', 'A', 'B', 'C', 'Z', 'a', 'b', 'z',
                                  '\x7F', '\x80', '\x8E', '\x99', '\xFF'};
    std::string text;
    if (c.key_length >= 4) {
      int spread = c.key_length - 3;
      int length = 4 + n % spread;
      uint32_t q = static_cast<uint32_t>(n / spread);
      for (int i = 0; i < length; ++i, q /= 16) text.push_back(kChars[q % 16]);
      return text;
    }
    int length = 1 + n % c.key_length;
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
    for (int i = 0; i < length; ++i) {
      text.push_back(kChars[x % 16]);
      x = x / 16 + static_cast<uint32_t>(n);
    }
    return text;
  }

  // First entry not smaller than (text, rec); without duplicates the text
  // alone compares, as in the index.
  static size_t LowerBound(const std::vector<KeyEntry>& e, const std::string& text, int32_t rec, bool dups) {
    auto less = [dups](const KeyEntry& x, const std::pair<const std::string&, int32_t>& v) {
      if (x.text != v.first) return x.text < v.first;
      return dups && x.rec < v.second;
    };
    return static_cast<size_t>(
        std::lower_bound(e.begin(), e.end(), std::pair<const std::string&, int32_t>(text, rec), less) - e.begin());
  }
  static bool SameEntries(const std::vector<KeyEntry>& entries, const Model& model) {
    if (entries.size() != model.size()) return false;
    auto it = model.begin();
    for (const KeyEntry& e : entries) {
      if (e.text != it->first || e.rec != it->second) return false;
      ++it;
    }
    return true;
  }
  static bool Matches(const KeyEntry& x, const std::string& text, int32_t rec, bool dups) {
    return x.text == text && (!dups || x.rec == rec);
  }
};

TEST_P(ModelTest, AgreesWithMultimapAndKeepsTheTreeRules) {
  const Config c = GetParam();
  const int steps = LongRun() ? c.steps * 10 : c.steps;
  StartRing(c.budget);
  Fileblock* fb = CreateAndOpen("M", 21, {{c.key_length, c.duplicates}});
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(EnableSequentialAccess(fb, 1).error, 0);
  std::mt19937 rng(c.seed);
  Model model;
  // The model's entries in index order, kept in step with it.
  std::vector<KeyEntry> ordered;
  int32_t next_rec = 1;
  // The caller's last entry for walks.
  int32_t walk_rec = 0;
  std::string walk_text;
  bool walk_started = false;
  int max_height = 0;
  size_t peak = 0;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(c.seed) + " step " + std::to_string(step));
    // Three phases: growth, churn, shrinking to (nearly) empty.
    int op = std::uniform_int_distribution<int>(0, 99)(rng);
    int phase = step * 10 / steps;
    bool adding = phase < 4 ? op < 80 : phase < 6 ? op < 40 : op < 5;
    if (!adding && (op < 40 || (phase >= 6 && op < 80))) op = 40 + op % 25;  // a delete of a present entry
    if (adding) op = 0;
    if (op < 40) {
      std::string text = RandomText(rng, c);
      int32_t rec = next_rec++;
      bool exists = model.find(text) != model.end();
      EXPECT_EQ(LockFileblock(fb).error, 0);
      int error = AddKey(fb, 1, rec, text).error;
      ASSERT_TRUE(UnlockFileblock(fb).ok()) << ErrorNumber();
      if (!c.duplicates && exists) {
        ASSERT_EQ(error, kErrDuplicateKey);
      } else {
        ASSERT_EQ(error, 0);
        model.emplace(text, rec);
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(LowerBound(ordered, text, rec, true)),
                       KeyEntry{text, rec});
      }
    } else if (op < 70) {
      std::string text;
      int32_t rec;
      bool present = !ordered.empty() && op < 65;
      if (present) {
        const KeyEntry& e = ordered[std::uniform_int_distribution<size_t>(0, ordered.size() - 1)(rng)];
        text = e.text;
        rec = c.duplicates ? e.rec : 999999;  // without duplicates the text alone decides
      } else {
        text = RandomText(rng, c);
        rec = next_rec + 7;
      }
      auto range = model.equal_range(text);
      auto victim = model.end();
      for (auto it = range.first; it != range.second; ++it) {
        if (!c.duplicates || it->second == rec) victim = it;
      }
      EXPECT_EQ(LockFileblock(fb).error, 0);
      int error = DeleteKey(fb, 1, rec, text).error;
      EXPECT_EQ(UnlockFileblock(fb).error, 0);
      if (victim == model.end()) {
        ASSERT_EQ(error, kErrKeyNotFound);
      } else {
        ASSERT_EQ(error, 0);
        ordered.erase(ordered.begin() +
                      static_cast<std::ptrdiff_t>(LowerBound(ordered, victim->first, victim->second, true)));
        model.erase(victim);
      }
    } else if (op < 80) {
      std::string text = RandomText(rng, c);
      int32_t rec = 0;
      std::string got = text;
      Status found = SearchKey(fb, 1, rec, got);
      size_t at = LowerBound(ordered, text, 0, c.duplicates);
      if (at == ordered.size()) {
        ASSERT_EQ(found.error, kErrNoKeyNoLarger);
      } else {
        ASSERT_TRUE(found.ok()) << found.error;
        ASSERT_EQ(rec, ordered[at].rec);
        ASSERT_EQ(got, ordered[at].text);
      }
      walk_rec = rec;
      walk_text = got;
      walk_started = OkFlag();
    } else if (op < 95) {
      // A walk step forward or backward from the caller's last entry; the
      // position may have been lost by changes (sequential access re-finds).
      bool forward = op < 88;
      if (!walk_started) {
        EXPECT_EQ(ClearKey(fb, 1).error, 0);
        walk_started = true;
        walk_rec = 0;
        walk_text.clear();
        size_t n = 0;
        int32_t rec = 0;
        std::string text;
        // A few steps from the start.
        for (; n < 3; ++n) {
          Status walked = forward ? NextKey(fb, 1, rec, text) : PrevKey(fb, 1, rec, text);
          if (!walked.ok()) break;
          ASSERT_TRUE(OkFlag());  // the thin layer agrees with the result
          const KeyEntry& want = forward ? ordered[n] : ordered[ordered.size() - 1 - n];
          ASSERT_EQ((KeyEntry{text, rec}), want);
        }
        if (n < 3) {
          ASSERT_EQ(n, ordered.size());
          ASSERT_EQ(ErrorNumber(), forward ? kErrNoLargerKey : kErrNoSmallerKey);
          walk_started = false;
        } else {
          walk_rec = rec;
          walk_text = text;
        }
        continue;
      }
      int32_t rec = walk_rec;
      std::string text = walk_text;
      size_t at = LowerBound(ordered, walk_text, walk_rec, c.duplicates);  // first entry >= the last one
      bool exact = at < ordered.size() && Matches(ordered[at], walk_text, walk_rec, c.duplicates);
      if (forward) {
        Status walked = NextKey(fb, 1, rec, text);
        size_t want = exact ? at + 1 : at;
        if (want >= ordered.size()) {
          ASSERT_EQ(walked.error, kErrNoLargerKey);
          walk_started = false;
        } else {
          ASSERT_TRUE(walked.ok()) << walked.error;
          ASSERT_EQ((KeyEntry{text, rec}), ordered[want]);
        }
      } else {
        Status walked = PrevKey(fb, 1, rec, text);
        if (at == 0) {
          ASSERT_EQ(walked.error, kErrNoSmallerKey);
          walk_started = false;
        } else {
          ASSERT_TRUE(walked.ok()) << walked.error;
          ASSERT_EQ((KeyEntry{text, rec}), ordered[at - 1]);
        }
      }
      walk_rec = rec;
      walk_text = text;
    } else {
      // Exact and neighbour look-ups.
      if (ordered.empty()) continue;
      const KeyEntry& e = ordered[std::uniform_int_distribution<size_t>(0, ordered.size() - 1)(rng)];
      int32_t rec = c.duplicates ? e.rec : 0;
      std::string text = e.text;
      ASSERT_TRUE(FindKeyAndRef(fb, 1, rec, text, 0).ok()) << ErrorNumber();
      ASSERT_EQ(rec, e.rec);
      walk_rec = rec;
      walk_text = text;
      walk_started = true;
    }
    KeyCheck check = CheckKey(fb, 1);
    ASSERT_TRUE(check.ok) << check.problem;
    ASSERT_EQ(check.entries.size(), model.size());
    ASSERT_TRUE(check.entries == ordered);
    max_height = std::max(max_height, check.height);
    peak = std::max(peak, model.size());
  }
  EXPECT_GE(max_height, c.min_height) << "peak " << peak;
  EXPECT_LE(model.size(), static_cast<size_t>(steps / 10)) << "the shrinking phase did not shrink";
  // Headers on disk after close agree with a reopen's view.
  Close(fb);
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\M").ok()) << ErrorNumber();
  KeyCheck check = CheckKey(fb, 1);
  ASSERT_TRUE(check.ok) << check.problem;
  EXPECT_TRUE(SameEntries(check.entries, model));
  EXPECT_EQ(EntryCount(fb, 1), static_cast<int32_t>(model.size()));
  Close(fb);
}

constexpr int32_t kLarge = 400 * kPageBufferBytes;

INSTANTIATE_TEST_SUITE_P(
    Configs, ModelTest,
    ::testing::Values(Config{"unique K=6 small ring", 6, false, kDefaultPageBudget, 50000, 11000, 11, 3},
                      Config{"unique K=30 large ring", 30, false, kLarge, 50000, 3000, 12, 2},
                      Config{"duplicates K=3 small ring", 3, true, kDefaultPageBudget, 40, 6000, 13, 2},
                      Config{"duplicates K=12 large ring", 12, true, kLarge, 300, 3000, 14, 2},
                      Config{"unique K=1 small ring", 1, false, kDefaultPageBudget, 16, 1500, 15, 1},
                      Config{"duplicates K=30 small ring", 30, true, kDefaultPageBudget, 2000, 3000, 16, 2}),
    [](const ::testing::TestParamInfo<Config>& param) { return "Config" + std::to_string(param.index); });

}  // namespace
}  // namespace keyrental::recordmgr::testing
