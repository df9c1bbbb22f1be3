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

BuiltIndex BuildIndex(const std::vector<IndexEntry>& entries, int key_length, bool duplicates) {
  BuiltIndex built;
  built.header.first_free = -1;
  built.header.free_count = 0;
  built.header.page_length = codec::PageLength(key_length);
  built.header.allow_duplicates = duplicates ? 1 : 0;
  built.header.reserved = 0;
  built.header.entry_count = static_cast<int32_t>(entries.size());
  built.header.root_page = 0;
  if (entries.empty()) return built;

  std::vector<Item> level;
  level.reserve(entries.size());
  for (const IndexEntry& e : entries) {
    Item item;
    item.rec = e.rec;
    item.text = e.text;
    item.stored_length = static_cast<uint8_t>(e.text.size());
    level.push_back(std::move(item));
  }
  int32_t first_child = 0;

  auto add_page = [&](Page page) {
    page.item_count = static_cast<int16_t>(page.items.size());
    built.pages.push_back(std::move(page));
    return static_cast<int32_t>(built.pages.size());
  };

  while (level.size() > static_cast<size_t>(codec::kPageSize)) {
    const size_t n = level.size();
    const size_t m = (n + codec::kPageSize + 1) / (codec::kPageSize + 1);
    const size_t in_pages = n - (m - 1);
    const size_t base = in_pages / m;
    const size_t extra = in_pages % m;
    std::vector<Item> up;
    up.reserve(m - 1);
    int32_t up_first = 0;
    size_t pos = 0;
    for (size_t i = 0; i < m; ++i) {
      size_t count = base + (i < extra ? 1 : 0);
      Page page;
      page.left_child = pos == 0 ? first_child : level[pos - 1].child;
      for (size_t j = pos; j < pos + count; ++j) page.items.push_back(std::move(level[j]));
      int32_t number = add_page(std::move(page));
      if (i == 0) {
        up_first = number;
      } else {
        up.back().child = number;
      }
      pos += count;
      if (i + 1 < m) {
        Item separator = level[pos];  // keeps its child for the next page's left child
        up.push_back(std::move(separator));
        ++pos;
      }
    }
    level = std::move(up);
    first_child = up_first;
  }
  Page root;
  root.left_child = first_child;
  root.items = std::move(level);
  built.header.root_page = add_page(std::move(root));
  built.header.alloc_count = static_cast<int32_t>(built.pages.size());
  return built;
}

}  // namespace keyrental::admin::repair
