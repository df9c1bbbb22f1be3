// SortedKeys gives its entries in text order, equal texts in the order
// given, whether they stayed in memory or went to sorted runs in a scratch
// file, and again after a new Start.
#include "sorted_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace keyrental::admin::repair::testing {
namespace {

using Entry = std::tuple<std::string, uint32_t, int32_t>;  // text, index, who

std::vector<Entry> ReadAll(SortedKeys& keys) {
  std::vector<Entry> entries;
  EXPECT_TRUE(keys.Start()) << keys.problem();
  for (const KeyEntry* e = keys.Peek(); e != nullptr; keys.Pop(), e = keys.Peek()) {
    entries.emplace_back(e->text, e->index, e->who);
  }
  EXPECT_EQ(keys.problem(), "");
  return entries;
}

TEST(SortedKeysTest, EntriesComeInTextOrderEqualTextsAsGivenInMemoryAndFromRuns) {
  std::mt19937 rng(20270102);
  std::vector<Entry> given;
  for (uint32_t i = 0; i < 5000; ++i) {
    // Texts of 0..3 bytes over two letters and two bytes above 127, so that
    // many are equal and some are prefixes of others, and some of 30 bytes.
    std::string text(std::uniform_int_distribution<size_t>(0, 3)(rng), 'A');
    for (char& c : text) c = "AB\x81\xE4"[std::uniform_int_distribution<int>(0, 3)(rng)];
    if (i % 97 == 0) text = std::string(30, '\xFF');
    given.emplace_back(text, i, static_cast<int32_t>(7 * i + 1));
  }
  std::vector<Entry> expected = given;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Entry& a, const Entry& b) { return std::get<0>(a) < std::get<0>(b); });
  const struct {
    const char* name;
    size_t bound;
  } cases[] = {{"InMemory", kSortedKeysBound}, {"RunsOfAFewEntries", 64}, {"RunsOfOneEntry", 1}, {"Empty", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool empty = std::string(c.name) == "Empty";
    SortedKeys keys(c.bound);
    for (const auto& [text, index, who] : given) {
      if (empty) break;
      ASSERT_TRUE(keys.Add(text, who)) << keys.problem();
    }
    EXPECT_EQ(keys.size(), empty ? 0u : given.size());
    const std::vector<Entry> first = ReadAll(keys);
    EXPECT_EQ(first, empty ? std::vector<Entry>() : expected);
    EXPECT_EQ(ReadAll(keys), first) << "a second Start reads them again";
  }
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
