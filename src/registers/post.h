// Posts: one record of a register as field texts, and its stored form.
//
// Owns the post buffer, the stored-post layout and the key texts built from
// a post. Pure functions of a description and a post; no files, no state.
//
// Stored post (one data-file record):
//   OFFSET  SIZE      CONTENT
//   0       4         post header, signed 32-bit little-endian
//   4       variable  for each field i = 1..N: the first min(length, width i)
//                     characters of field i, then one byte 0
// The rest of the record up to its length is not significant.
//
// Invariants: a post field holds at most 80 CP437 characters and never the
// byte 0 (PackPost stops a field at an embedded 0, as reading back would).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "registers/description.h"

namespace keyrental::registers {

constexpr int kPostBufferSize = 4864;  // the size a DOS post buffer had

struct Post {
  int32_t header = 0;                           // 0 in a live post
  std::array<std::string, kMaxFields> field{};  // index 0 is field 1

  std::string& Field(int i) { return field[i - 1]; }
  const std::string& Field(int i) const { return field[i - 1]; }
};

// A post buffer on the heap, as tasks allocate them; FreePost releases it
// and clears the reference.
std::unique_ptr<Post> NewPost();
void FreePost(std::unique_ptr<Post>& post);

// Fields 1..60 empty, header unchanged.
void ClearPost(Post& post);

// Where the stored fields of `record` (`size` bytes) end, just past field
// N's 0 byte, when the record is one that PackPost writes: each field's text
// at most its width and ended by a 0 byte within the record, and nothing but
// zeros after the last one. -1 for any other record. The header is not
// looked at; an empty field is its 0 byte alone, so zeros among the fields
// are as valid as the text. REQUIRES: the description passed CheckDescription.
int StoredFieldsEnd(const RegisterDescription& description, const uint8_t* record, size_t size);

// The post as stored, in `out` (kStoredPostSize bytes; the bytes after the
// stored length are zero). Returns the stored length.
// REQUIRES: the description passed CheckDescription.
int PackPost(const RegisterDescription& description, const Post& post,
             std::array<uint8_t, kStoredPostSize>& out);

// Reads a stored post of `size` bytes: the header from the first 4 bytes and
// field i (1..N) as the characters up to the next 0 byte, at most 80 kept.
// A record that ends before a field's 0 byte (a damaged file) leaves the
// rest of that field and the later fields empty; fields N+1..60 are emptied.
void UnpackPost(const RegisterDescription& description, const uint8_t* record, size_t size,
                Post& post);

// The post as the data file will hold it: each field cut to its width (and
// at an embedded 0 byte). Key texts built from it are those that later
// operations rebuild from the post read back.
Post StoredForm(const RegisterDescription& description, const Post& post);

// Key text of `post` for key k (1..K): every part's field cut or padded with
// blanks to the part's length, concatenated, upper-cased (Swedish letters
// too) when the key's upper-case flag is set, cut to 30 characters.
// REQUIRES: the description passed CheckDescription, 1 <= k <= key_count.
std::string BuildKeyText(const RegisterDescription& description, const Post& post, int k);

// Fields 1..N compared exactly.
bool PostsEqual(const RegisterDescription& description, const Post& a, const Post& b);

// Every field 1..N of the candidate, cut to the length of the pattern's
// field, equals the pattern's field; upper-cased on both sides when
// `ignore_case`. An empty pattern field matches anything.
bool PostMatches(const RegisterDescription& description, const Post& pattern,
                 const Post& candidate, bool ignore_case);

// The 30 blanks every key part is padded with.
const std::string& KeyPaddingText();

}  // namespace keyrental::registers
