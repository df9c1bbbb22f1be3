// Bottom-up B-tree building.
//
// A level is a sequence of n items with n + 1 children (child 0 before item
// 1, item j's right child after it; all 0 on the leaf level). When n <= 62
// the level is the root page. Otherwise it is cut into m = ceil((n + 1) / 63)
// pages with m - 1 separators between them: the pages then hold n - m + 1
// items, spread as evenly as possible, which gives each page between 31 and
// 62 items (for m >= 2, (n - m + 1) / m >= 62 - 62 / m >= 31, and
// n - m + 1 <= 62 m because m >= (n + 1) / 63). The separators, each with
// the page after it as its right child, form the next level up.
#include "repair_index.h"

namespace keyrental::admin::repair {

namespace {

Item ItemOf(IndexEntry& e) {
  Item item;
  item.rec = e.rec;
  item.stored_length = static_cast<uint8_t>(e.text.size());
  item.text = std::move(e.text);
  return item;
}

// The cut of a level of n > 62 items into pages (see the top of the file).
struct Cut {
  size_t pages = 0;
  size_t base = 0;   // items in a page ...
  size_t extra = 0;  // ... and one more in the first `extra` pages
};
Cut CutLevel(size_t n) {
  Cut c;
  c.pages = (n + codec::kPageSize + 1) / (codec::kPageSize + 1);
  const size_t in_pages = n - (c.pages - 1);
  c.base = in_pages / c.pages;
  c.extra = in_pages % c.pages;
  return c;
}

}  // namespace

bool StreamIndex(int64_t count, const NextEntry& next, int key_length, bool duplicates,
                 const EmitPage& emit, KeyHeader* header, int* height) {
  int levels = 0;
  if (height == nullptr) height = &levels;
  *height = 0;
  KeyHeader& h = *header;
  h = KeyHeader();
  h.first_free = -1;
  h.free_count = 0;
  h.page_length = codec::PageLength(key_length);
  h.allow_duplicates = duplicates ? 1 : 0;
  h.reserved = 0;
  h.entry_count = static_cast<int32_t>(count);
  h.root_page = 0;
  h.alloc_count = 0;
  if (count <= 0) return true;

  int32_t pages = 0;
  auto add_page = [&](Page& page) {
    page.item_count = static_cast<int16_t>(page.items.size());
    return emit(++pages, page);
  };
  IndexEntry entry;
  auto take = [&]() {
    next(&entry);
    return ItemOf(entry);
  };

  // The leaves, straight from the entries; the separators between them
  // are the level above.
  std::vector<Item> level;
  int32_t first_child = 0;
  const auto n = static_cast<size_t>(count);
  *height = 1;
  if (n <= static_cast<size_t>(codec::kPageSize)) {
    level.reserve(n);
    for (size_t i = 0; i < n; ++i) level.push_back(take());
  } else {
    const Cut cut = CutLevel(n);
    level.reserve(cut.pages - 1);
    Page page;
    for (size_t i = 0; i < cut.pages; ++i) {
      page.left_child = 0;
      page.items.clear();
      const size_t in_page = cut.base + (i < cut.extra ? 1 : 0);
      for (size_t j = 0; j < in_page; ++j) page.items.push_back(take());
      if (!add_page(page)) return false;
      if (i == 0) {
        first_child = pages;
      } else {
        level.back().child = pages;
      }
      if (i + 1 < cut.pages) level.push_back(take());
    }
    ++*height;
  }

  // The levels above, each held while the one above it is made.
  while (level.size() > static_cast<size_t>(codec::kPageSize)) {
    const Cut cut = CutLevel(level.size());
    std::vector<Item> up;
    up.reserve(cut.pages - 1);
    int32_t up_first = 0;
    size_t pos = 0;
    for (size_t i = 0; i < cut.pages; ++i) {
      const size_t in_page = cut.base + (i < cut.extra ? 1 : 0);
      Page page;
      page.left_child = pos == 0 ? first_child : level[pos - 1].child;
      for (size_t j = pos; j < pos + in_page; ++j) page.items.push_back(std::move(level[j]));
      if (!add_page(page)) return false;
      if (i == 0) {
        up_first = pages;
      } else {
        up.back().child = pages;
      }
      pos += in_page;
      if (i + 1 < cut.pages) {
        up.push_back(std::move(level[pos]));  // keeps its child for the next page's left child
        ++pos;
      }
    }
    level = std::move(up);
    first_child = up_first;
    ++*height;
  }
  Page root;
  root.left_child = first_child;
  root.items = std::move(level);
  if (!add_page(root)) return false;
  h.root_page = pages;
  h.alloc_count = pages;
  return true;
}

BuiltIndex BuildIndex(const std::vector<IndexEntry>& entries, int key_length, bool duplicates) {
  BuiltIndex built;
  size_t at = 0;
  StreamIndex(
      static_cast<int64_t>(entries.size()), [&](IndexEntry* e) { *e = entries[at++]; }, key_length,
      duplicates,
      [&](int32_t, const Page& page) {
        built.pages.push_back(page);
        return true;
      },
      &built.header);
  return built;
}

}  // namespace keyrental::admin::repair
