/*
 * Starts the register layer for a short while to add posts to a register or read them back.
 * AddPostsTo and PostsIn each hold a local RegisterLayer, whose destructor closes what is still
 * open on every way out, early returns included.
 */
#include "register_posts.h"

#include "recordmgr/recordmgr.h"
#include "registers/registers.h"

namespace keyrental::test_support {

registers::RegisterLayout FourKeyLayout() {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 9, 'S'}, {"Namn", 20, 'S'}, {"Ort", 10, 'S'}, {"Kod", 5, 'S'}};
  // Each part is a field number and a length; the flags after the parts are upper-casing and
  // duplicates allowed. Key 4 joins Ort and Nr: 10 + 9 = 19 bytes.
  layout.keys = {{{{1, 9}}, false, true},
                 {{{2, 20}}, true, true},
                 {{{4, 5}}, false, false},
                 {{{3, 10}, {1, 9}}, false, true}};
  return layout;
}

RegisterLayer::RegisterLayer() {
  // The record manager comes first, because the amount passed to ZEKINIT is worked out from its
  // free memory.
  recordmgr::InitRecordManager();
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
}

// A close that fails shows its box on the test's console, which the test reads.
RegisterLayer::~RegisterLayer() { (void)registers::CloseAllRegisters(); }

std::vector<int32_t> AddPostsTo(const std::string& path, const std::vector<PostRow>& rows,
                                std::string& error, char drive) {
  error.clear();
  std::vector<int32_t> numbers;
  RegisterLayer layer;
  registers::RegisterHandle handle = 0;
  if (!registers::OpenRegister(handle, path, drive).ok()) {
    error = "cannot open " + path;
    return numbers;
  }
  registers::SelectKey(handle, 1);
  for (const PostRow& row : rows) {
    registers::Post post;
    // Checked before any field is copied, since the field array has a fixed size. Posts added
    // before this one stay in the register.
    if (row.size() > post.field.size()) {
      error = "a post of " + path + " with more fields than a post holds";
      break;
    }
    for (size_t i = 0; i < row.size(); ++i) post.field[i] = row[i];
    int32_t number = 0;
    if (!registers::AddPost(handle, number, post).ok() || number <= 0) {
      if (error.empty()) error = "a post of " + path + " was not added";
    }
    // Pushed for a failed post too, so numbers[i] belongs to rows[i].
    numbers.push_back(number);
  }
  // The first error is kept; a failed close is reported only if nothing failed before it.
  if (!registers::CloseRegister(handle).ok() && error.empty()) error = "cannot close " + path;
  return numbers;
}

std::vector<registers::Post> PostsIn(const std::string& path, int key, char drive) {
  std::vector<registers::Post> posts;
  RegisterLayer layer;
  registers::RegisterHandle handle = 0;
  if (!registers::OpenRegister(handle, path, drive).ok()) return posts;
  registers::SelectKey(handle, static_cast<int16_t>(key));
  registers::Post post;
  int32_t number = 0;
  for (;;) {
    registers::ReadNextPost(handle, number, post);
    // Number 0 marks the end of the key order.
    if (number == 0) break;
    posts.push_back(post);
  }
  (void)registers::CloseRegister(handle);  // the posts are read; a failure shows its box
  return posts;
}

}  // namespace keyrental::test_support
