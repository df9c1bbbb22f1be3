// Key texts of many rows or posts (an import's duplicate check), given back
// in text order, equal texts in the order given, with memory flat in their
// number: up to a bound they are held and sorted in memory; past it each
// full part is sorted and written to a scratch file as a run
// (platform/scratch_file.h), and the runs are merged as they are read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scratch_file.h"

namespace keyrental::admin::repair {

// Key texts of many rows or posts in one string, each with who gives it (a
// line of the file or a record number), entries in the order given.
struct KeyArena {
  std::string texts;
  std::vector<uint32_t> ends;  // end of entry i's text in `texts`
  std::vector<int32_t> who;

  size_t size() const { return ends.size(); }
  std::string_view Text(size_t i) const {
    size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(texts).substr(begin, ends[i] - begin);
  }
  // False when the arena cannot grow (over 4 GiB of texts).
  bool Add(std::string_view text, int32_t by) {
    if (texts.size() + text.size() > UINT32_MAX) return false;
    texts += text;
    ends.push_back(static_cast<uint32_t>(texts.size()));
    who.push_back(by);
    return true;
  }
  // The entries in text order, equal texts in the order given.
  std::vector<uint32_t> Sorted() const {
    std::vector<uint32_t> order(size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      int c = Text(a).compare(Text(b));
      return c != 0 ? c < 0 : a < b;
    });
    return order;
  }
};

// One entry: its text, its number in the order given (from 0) and who
// gives it (a line of the file or a record number).
struct KeyEntry {
  std::string text;
  uint32_t index = 0;
  int32_t who = 0;
};

// Bytes of texts and entries a SortedKeys holds before it writes a run.
constexpr size_t kSortedKeysBound = 4u << 20;

class SortedKeys {
 public:
  explicit SortedKeys(size_t bound = kSortedKeysBound);
  SortedKeys(SortedKeys&&) noexcept;
  SortedKeys& operator=(SortedKeys&&) noexcept;
  ~SortedKeys();

  // Adds an entry; false when it cannot be kept (the scratch file failed,
  // or more than 4 294 967 295 entries), with the reason in `problem`.
  bool Add(std::string_view text, int32_t who);
  size_t size() const { return count_; }
  // Ends the adding and goes to the first entry in order; again later, back
  // to the first. False when the entries cannot be read (`problem`).
  bool Start();
  // The entry at the reading place, nullptr after the last (or when a read
  // failed: `problem` is then set).
  const KeyEntry* Peek() const { return current_; }
  // On to the next entry.
  void Pop();
  const std::string& problem() const { return problem_; }

 private:
  struct Run;
  bool WriteRun();
  void Choose();

  size_t bound_;
  size_t count_ = 0;
  KeyArena held_;                // the part held (index: base + place)
  std::vector<uint32_t> order_;  // the held part in order, once sorted
  // Past the bound: the runs in the scratch file.
  std::unique_ptr<platform::ScratchFile> scratch_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<Run*> heap_;  // the runs not read to their end
  // Reading.
  bool started_ = false;
  size_t at_ = 0;  // in the held part
  KeyEntry held_entry_;
  const KeyEntry* current_ = nullptr;
  std::string problem_;
};

}  // namespace keyrental::admin::repair
