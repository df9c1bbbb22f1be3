/*
 * Creates the files of a new register from a layout and reports the outcome as text, empty for
 * success. The description is built and checked before the disk is touched, and existing files
 * stop the call. The data and index files come next and the description file last; when a step
 * fails, the files made so far are deleted by name.
 */
#include "registers/create.h"

#include <algorithm>
#include <vector>

#include "text/cp437.h"
#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"

namespace keyrental::registers {
namespace {

constexpr int32_t kMinRecordLength = 21;  // record 0 carries the 21-byte data header

bool Exists(const std::string& file) {
  return platform::Files().GetAttributes(file) == platform::kDosOk;
}

// The description is written beside, synced and renamed in place, so the
// register's three files are on the disk when CreateRegister returns.
int WriteFile(const std::string& file, const std::string& bytes) {
  return platform::ReplaceFile(file, bytes);
}

}  // namespace

// One file of the three is enough to refuse the name. CreateRegister relies on this: its clean-up
// deletes by name and must not meet files that were there before.
bool RegisterFilesExist(std::string_view name) {
  std::string base(name);
  return Exists(base + ".DAT") || Exists(base + ".IX") || Exists(base + ".SYS");
}

std::string CreateRegister(std::string_view name, const RegisterLayout& layout) {
  std::string base(name);
  RegisterDescription description = BuildDescription(layout);
  std::string fault = CheckDescription(description);
  if (!fault.empty()) return "invalid layout: " + text::Cp437ToUtf8(fault);
  if (RegisterFilesExist(base)) return "files of " + base + " exist already";

  std::vector<recordmgr::IndexKeyLayout> keys;
  for (int k = 1; k <= description.key_count; ++k) {
    recordmgr::IndexKeyLayout key;
    // CreateFileblock refuses a key length below 1, so a computed length of 0 is raised to 1.
    key.key_length = std::max(1, KeyTextLength(description, k));
    // Keys count from 1 in the description and from 0 in the layout: key 1 reads `layout.keys[0]`.
    key.allow_duplicates = layout.keys[k - 1].duplicates;
    keys.push_back(key);
  }
  // A stored length of 12 gives records of 21 bytes, one of 40 stays 40.
  int32_t record_length = std::max(kMinRecordLength, StoredPostLength(description));
  if (recordmgr::Status created = recordmgr::CreateFileblock(base, record_length, keys);
      !created.ok()) {
    int number = created.error;
    // None of the files existed before: remove what was made.
    platform::Files().Delete(base + ".DAT");
    platform::Files().Delete(base + ".IX");
    return "cannot create the files of " + base + ": error " + std::to_string(number) + " " +
           recordmgr::ErrorMessage(number);
  }
  int error = WriteFile(base + ".SYS", EncodeDescription(description));
  if (error != platform::kDosOk) {
    platform::Files().Delete(base + ".SYS");
    platform::Files().Delete(base + ".DAT");
    platform::Files().Delete(base + ".IX");
    return "cannot write " + base + ".SYS: DOS error " + std::to_string(error);
  }
  return "";
}

}  // namespace keyrental::registers
