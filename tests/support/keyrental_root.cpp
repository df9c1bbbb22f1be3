/*
 * Builds a data root with the desk's registers and fills them with a test's posts.
 * SeedKeyRentalRoot runs the admin init, makes the folder the data root and adds each register's
 * posts after converting them to CP437. The register and record layers are global state, so they
 * are reset before each register and once more at the end.
 */
#include "keyrental_root.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "admin.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "text/cp437.h"

namespace keyrental::test_support {

namespace {

std::vector<PostRow> ToCp437(const std::vector<PostRow>& rows) {
  std::vector<PostRow> converted;
  for (const PostRow& row : rows) {
    PostRow fields;
    for (const std::string& text : row) fields.push_back(text::Utf8ToCp437(text));
    converted.push_back(std::move(fields));
  }
  return converted;
}

void ResetLayers() {
  // Back to the start whatever a test left open; a close that fails has
  // shown its box to the test's console.
  (void)registers::CloseAllRegisters();
  // The registers are closed first, while the layers that hold them are still set up.
  registers::ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
}

}  // namespace

std::string DeskRegisterPath(const std::string& name) { return registers::KeyRentalPath(name); }

std::string SeedKeyRentalRoot(const std::string& root, const KeyRentalSeed& seed) {
  std::ostringstream out, err;
  if (admin::RunAdmin({"init", "--root", root}, out, err) != 0) return "init failed: " + err.str();
  platform::SetDataRoot(root);
  const std::pair<const char*, const std::vector<PostRow>*> registers_and_posts[] = {
      {"NYCKREG", &seed.keys}, {"KUNDREG", &seed.customers}, {"UTREG", &seed.loans}, {"INREG", &seed.returns},
      {"HISTREG", &seed.history}};
  std::string failure;
  for (const auto& [name, posts] : registers_and_posts) {
    // A register without posts stays as init made it.
    if (posts->empty()) continue;
    ResetLayers();
    std::string error;
    AddPostsTo(DeskRegisterPath(name), ToCp437(*posts), error);
    if (!error.empty()) {
      // Leaves the loop instead of returning, so the layers are reset after a failure too.
      failure = error;
      break;
    }
  }
  ResetLayers();
  return failure;
}

KeyRentalRoot::KeyRentalRoot(const std::string& tag, const KeyRentalSeed& seed) : TempDataRoot(tag) {
  std::string failure = SeedKeyRentalRoot(path(), seed);
  // The base class is already built when this throws, so its destructor still removes the folder
  // and restores the variable.
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace keyrental::test_support
