// Test support on the register layer: the four-key test register layout
// several test folders share, the layer started as the program starts it,
// and posts added to or read from a register through the layer.
// Field texts here are register bytes (CP437); nothing is converted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registers/description.h"
#include "registers/post.h"

namespace keyrental::test_support {

// Field texts of one post, field 1 first; missing fields stay empty.
using PostRow = std::vector<std::string>;

// Fields Nr (9), Namn (20), Ort (10), Kod (5); key 1 Nr, key 2 Namn
// upper-cased, key 3 Kod without duplicates, key 4 Ort + Nr.
registers::RegisterLayout FourKeyLayout();

// The record manager and the register layer started as the program starts
// them (default page budget, single user) for the life of the object; every
// register is closed at its end. The test resets the layers itself.
class RegisterLayer {
 public:
  RegisterLayer();
  ~RegisterLayer();
  RegisterLayer(const RegisterLayer&) = delete;
  RegisterLayer& operator=(const RegisterLayer&) = delete;
};

// Adds `rows` to the register at `path` (OpenRegister's path, drive `drive`)
// through the layer, in a RegisterLayer of its own. Returns the post numbers;
// `error` gets what failed ("" when every post was added).
std::vector<int32_t> AddPostsTo(const std::string& path, const std::vector<PostRow>& rows,
                                std::string& error, char drive = 'C');

// Every live post of the register at `path` in key `key` order, read in a
// RegisterLayer of its own; empty when the register does not open.
std::vector<registers::Post> PostsIn(const std::string& path, int key = 1, char drive = 'C');

}  // namespace keyrental::test_support
