#include "sorted_keys.h"

#include <algorithm>
#include <cstring>

namespace keyrental::admin::repair {
namespace {

// An entry in a run: text length (2 bytes), text, index (4), who (4).
constexpr size_t kEntryFixed = 2 + 4 + 4;
constexpr size_t kRunBuffer = 64 * 1024;  // written and read a piece at a time

bool Before(std::string_view a_text, uint32_t a_index, std::string_view b_text, uint32_t b_index) {
  int c = a_text.compare(b_text);
  return c != 0 ? c < 0 : a_index < b_index;
}

// The heap order of the runs: the run whose entry comes first on top.
template <class RunPointer>
bool Later(const RunPointer& a, const RunPointer& b) {
  return Before(b->entry.text, b->entry.index, a->entry.text, a->entry.index);
}

}  // namespace

// One run in the scratch file, read a piece at a time.
struct SortedKeys::Run {
  uint64_t begin = 0, end = 0;
  uint64_t next = 0;  // file offset of the next piece
  std::string buffer;
  size_t at = 0;  // in buffer
  KeyEntry entry;
  bool done = false;

  void Restart() {
    next = begin;
    buffer.clear();
    at = 0;
    done = false;
  }
  // Reads the next entry into `entry`; false at the run's end or on a failed
  // read (`problem` set).
  bool Advance(platform::ScratchFile& file, std::string* problem) {
    if (!Have(file, kEntryFixed, problem)) return Finish();
    const auto length = static_cast<size_t>(static_cast<uint8_t>(buffer[at]) |
                                            static_cast<uint8_t>(buffer[at + 1]) << 8);
    if (!Have(file, kEntryFixed + length, problem)) return Finish();
    entry.text.assign(buffer, at + 2, length);
    std::memcpy(&entry.index, buffer.data() + at + 2 + length, 4);
    std::memcpy(&entry.who, buffer.data() + at + 6 + length, 4);
    at += kEntryFixed + length;
    return true;
  }

 private:
  bool Finish() {
    done = true;
    return false;
  }
  // Whether `count` bytes are in the buffer from `at`, reading more if not.
  bool Have(platform::ScratchFile& file, size_t count, std::string* problem) {
    if (buffer.size() - at >= count) return true;
    buffer.erase(0, at);
    at = 0;
    while (buffer.size() < count && next < end) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kRunBuffer, end - next));
      const size_t had = buffer.size();
      buffer.resize(had + want);
      long got = file.ReadAt(next, buffer.data() + had, want);
      if (got <= 0) {
        buffer.resize(had);
        *problem = "the scratch file cannot be read: " + (got < 0 ? file.problem() : std::string("it is short"));
        return false;
      }
      buffer.resize(had + static_cast<size_t>(got));
      next += static_cast<uint64_t>(got);
    }
    return buffer.size() >= count;
  }
};

SortedKeys::SortedKeys(size_t bound) : bound_(bound) {}
SortedKeys::SortedKeys(SortedKeys&&) noexcept = default;
SortedKeys& SortedKeys::operator=(SortedKeys&&) noexcept = default;
SortedKeys::~SortedKeys() = default;

bool SortedKeys::Add(std::string_view text, int32_t who) {
  if (count_ >= UINT32_MAX || text.size() > UINT16_MAX) {
    problem_ = "too many keys to compare";
    return false;
  }
  if (!held_.Add(text, who)) {
    problem_ = "too many keys to compare";
    return false;
  }
  ++count_;
  if (held_.texts.size() + 12 * held_.size() >= bound_) return WriteRun();
  return true;
}

bool SortedKeys::WriteRun() {
  if (!scratch_) {
    scratch_ = std::make_unique<platform::ScratchFile>();
    if (!scratch_->Open()) {
      problem_ = "no scratch file for the keys to compare: " + scratch_->problem();
      return false;
    }
  }
  order_ = held_.Sorted();
  auto run = std::make_unique<Run>();
  run->begin = scratch_->size();
  const auto base = static_cast<uint32_t>(count_ - held_.size());  // the index of held entry 0
  std::string piece;
  piece.reserve(kRunBuffer + 64);
  for (uint32_t i : order_) {
    const std::string_view text = held_.Text(i);
    const auto length = static_cast<uint32_t>(text.size());
    const uint32_t index = base + i;
    piece.push_back(static_cast<char>(length & 0xFF));
    piece.push_back(static_cast<char>(length >> 8));
    piece.append(text);
    piece.append(reinterpret_cast<const char*>(&index), 4);
    piece.append(reinterpret_cast<const char*>(&held_.who[i]), 4);
    if (piece.size() >= kRunBuffer) {
      if (!scratch_->Append(piece.data(), piece.size())) break;
      piece.clear();
    }
  }
  if (!scratch_->Append(piece.data(), piece.size()) ||
      scratch_->size() != run->begin + kEntryFixed * held_.size() + held_.texts.size()) {
    problem_ = "the scratch file for the keys to compare cannot be written: " + scratch_->problem();
    return false;
  }
  run->end = scratch_->size();
  runs_.push_back(std::move(run));
  held_.texts.clear();  // kept in size for the next run
  held_.ends.clear();
  held_.who.clear();
  order_.clear();
  return true;
}

bool SortedKeys::Start() {
  problem_.clear();
  if (!started_) {
    started_ = true;
    if (!runs_.empty()) {
      if (held_.size() != 0 && !WriteRun()) return false;
      // The held part is written: give its memory back.
      held_ = KeyArena();
      std::vector<uint32_t>().swap(order_);
    } else {
      order_ = held_.Sorted();
    }
  }
  at_ = 0;
  heap_.clear();
  for (auto& run : runs_) {
    run->Restart();
    if (run->Advance(*scratch_, &problem_)) heap_.push_back(run.get());
  }
  std::make_heap(heap_.begin(), heap_.end(), Later<Run*>);
  Choose();
  return problem_.empty();
}

// The entry to give next: the held part's at `at_`, or the first of the
// runs' entries (the top of the heap).
void SortedKeys::Choose() {
  current_ = nullptr;
  if (!problem_.empty()) return;
  if (runs_.empty()) {
    if (at_ >= order_.size()) return;
    const uint32_t i = order_[at_];
    held_entry_.text.assign(held_.Text(i));
    held_entry_.index = i;
    held_entry_.who = held_.who[i];
    current_ = &held_entry_;
    return;
  }
  if (!heap_.empty()) current_ = &heap_.front()->entry;
}

void SortedKeys::Pop() {
  if (current_ == nullptr) return;
  if (runs_.empty()) {
    ++at_;
  } else {
    std::pop_heap(heap_.begin(), heap_.end(), Later<Run*>);
    if (heap_.back()->Advance(*scratch_, &problem_)) {
      std::push_heap(heap_.begin(), heap_.end(), Later<Run*>);
    } else {
      heap_.pop_back();
    }
  }
  Choose();
}

}  // namespace keyrental::admin::repair
