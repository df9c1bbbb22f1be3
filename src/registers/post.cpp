/*
 * Converts a post between its field texts in memory and the byte record of the data file, and
 * derives key and comparison results from those texts. Packing and StoredForm share one cutting
 * rule, so a post cut in memory has the same field texts as one packed and read back. Each
 * function takes what it needs as arguments; the only shared object is a constant padding string.
 */
#include "registers/post.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace keyrental::registers {
namespace {

// The stored characters of a field: cut to the width and at a 0 byte.
std::string_view StoredText(const std::string& text, int width) {
  std::string_view view(text);
  // A negative width is raised to 0 first, since the cast to size_t would turn it into a huge
  // length. With width 4, "ABCDE" gives "ABCD".
  view = view.substr(0, std::min<size_t>(view.size(), static_cast<size_t>(std::max(width, 0))));
  size_t zero = view.find('\0');
  if (zero != std::string_view::npos) view = view.substr(0, zero);
  return view;
}

}  // namespace

std::unique_ptr<Post> NewPost() { return std::make_unique<Post>(); }

void FreePost(std::unique_ptr<Post>& post) { post.reset(); }

void ClearPost(Post& post) {
  for (std::string& f : post.field) f.clear();
}

const std::string& KeyPaddingText() {
  static const std::string padding(kMaxKeyTextLength, ' ');
  return padding;
}

int PackPost(const RegisterDescription& d, const Post& post,
             std::array<uint8_t, kStoredPostSize>& out) {
  out.fill(0);
  uint32_t header = static_cast<uint32_t>(post.header);
  for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(header >> (8 * b));
  size_t at = kPostHeaderSize;
  for (int i = 1; i <= d.field_count; ++i) {
    std::string_view text = StoredText(post.Field(i), d.Width(i));
    std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
    // An empty field still writes this byte, which keeps later fields in their places: "AB" and ""
    // take 4 + 3 + 1 = 8 bytes.
    out[at++] = 0;
  }
  return static_cast<int>(at);
}

void UnpackPost(const RegisterDescription& d, const uint8_t* record, size_t size, Post& post) {
  uint32_t header = 0;
  for (size_t b = 0; b < 4 && b < size; ++b) header |= static_cast<uint32_t>(record[b]) << (8 * b);
  post.header = static_cast<int32_t>(header);
  ClearPost(post);
  size_t at = kPostHeaderSize;
  // Bounded here because Field(i) indexes a fixed array without a check.
  int count = std::clamp<int>(d.field_count, 0, kMaxFields);
  for (int i = 1; i <= count && at < size; ++i) {
    const uint8_t* start = record + at;
    const void* zero = std::memchr(start, 0, size - at);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : size - at;
    post.Field(i).assign(reinterpret_cast<const char*>(start),
                         std::min<size_t>(length, kMaxFieldWidth));
    // Advances by the full length, not the 80 characters kept, so the next field starts after the
    // 0 byte. Without a 0 byte this passes size and ends the loop.
    at += length + 1;
  }
}

int StoredFieldsEnd(const RegisterDescription& d, const uint8_t* record, size_t size) {
  size_t at = kPostHeaderSize;
  for (int i = 1; i <= d.field_count; ++i) {
    // Must precede memchr: size - at is unsigned and would wrap.
    if (at >= size) return -1;
    const void* zero = std::memchr(record + at, 0, size - at);
    if (zero == nullptr) return -1;
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (record + at));
    if (length > static_cast<size_t>(std::max(d.Width(i), 0))) return -1;
    at += length + 1;
  }
  if (std::any_of(record + at, record + size, [](uint8_t b) { return b != 0; })) return -1;
  return static_cast<int>(at);
}

Post StoredForm(const RegisterDescription& d, const Post& post) {
  Post stored = post;
  for (int i = 1; i <= d.field_count; ++i) {
    // The header and any fields past field_count stay as copied.
    stored.Field(i) = std::string(StoredText(post.Field(i), d.Width(i)));
  }
  return stored;
}

std::string BuildKeyText(const RegisterDescription& d, const Post& post, int k) {
  const KeyDefinition& key = d.Key(k);
  std::string text;
  for (int p = 0; p < key.part_count; ++p) {
    // Padding before the cut gives parts a fixed width, so later parts start at the same offset:
    // "AB" with length 5 becomes "AB" and three blanks.
    std::string part = post.Field(key.part_field[p]) + KeyPaddingText();
    text += part.substr(0, std::min<size_t>(part.size(), static_cast<size_t>(key.part_length[p])));
  }
  if (key.upper_case != 0) text = text::UpperText(text);
  if (text.size() > kMaxKeyTextLength) text.resize(kMaxKeyTextLength);
  return text;
}

// The header is not compared, and texts are taken uncut, so an overlong field differs from its
// stored form.
bool PostsEqual(const RegisterDescription& d, const Post& a, const Post& b) {
  for (int i = 1; i <= d.field_count; ++i) {
    if (a.Field(i) != b.Field(i)) return false;
  }
  return true;
}

bool PostMatches(const RegisterDescription& d, const Post& pattern, const Post& candidate,
                 bool ignore_case) {
  for (int i = 1; i <= d.field_count; ++i) {
    const std::string& want = pattern.Field(i);
    // A candidate shorter than the pattern stays whole and fails: "AND" matches "ANDERS" but not
    // "AN".
    std::string have = candidate.Field(i).substr(0, want.size());
    if (ignore_case) {
      if (text::UpperText(have) != text::UpperText(want)) return false;
    } else if (have != want) {
      return false;
    }
  }
  return true;
}

}  // namespace keyrental::registers
