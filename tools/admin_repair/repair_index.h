// Building a key's B-tree in one pass from its sorted entries (rebuild).
//
// The tree obeys every rule the record manager keeps: all leaves at one
// depth, every page but the root 31..62 items, the root 1..62 (or no page
// for an empty index), children exactly in inner pages, entries ascending.
// Pages are numbered 1.. leaves first, level by level, the root last; the
// free-page chain is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "repair_files.h"

namespace keyrental::admin::repair {

struct IndexEntry {
  std::string text;  // CP437, at most the key length
  int32_t rec = 0;
};

struct BuiltIndex {
  KeyHeader header;         // firstFree -1, freeCount 0, allocCount = pages
  std::vector<Page> pages;  // page p is pages[p - 1]
};

// REQUIRES: `entries` ascending in CompareEntries order for `duplicates`,
// texts at most `key_length` characters, 1 <= key_length <= 30.
BuiltIndex BuildIndex(const std::vector<IndexEntry>& entries, int key_length, bool duplicates);

// The same tree made without holding it: `next` gives the `count` entries one
// at a time in ascending order, and every page is handed to `emit` (number,
// page) as soon as it is complete, pages 1.. in order. Only the levels above
// the leaves are held, about count / 31 items. Stops with false as soon as
// `emit` does. `header` receives the key header (BuildIndex's), `height`
// (when given) the number of levels, 0 for an empty index.
using NextEntry = std::function<void(IndexEntry* entry)>;
using EmitPage = std::function<bool(int32_t number, const Page& page)>;
bool StreamIndex(int64_t count, const NextEntry& next, int key_length, bool duplicates,
                 const EmitPage& emit, KeyHeader* header, int* height = nullptr);

}  // namespace keyrental::admin::repair
