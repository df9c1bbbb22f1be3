// The register layer's accessors and the record manager's index walk on the
// current key of an open register.
#include "maintenance/register_access.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "codec/data_file.h"
#include "recordmgr/recordmgr.h"
#include "registers/lock_wait.h"
#include "registers/registers.h"

namespace keyrental::maintenance {
namespace {

// Lock-conflict numbers of the walks (another station holds the lock).
constexpr int kNextConflict = recordmgr::kConflictNextKey;
constexpr int kPrevConflict = recordmgr::kConflictPrevKey;
constexpr int kFindConflict = recordmgr::kConflictFindKeyAndRef;
constexpr int kLocateConflict = recordmgr::kConflictLocateKey;
constexpr int kReadConflict = recordmgr::kConflictGetRecord;

// Repeats `call` while another station holds the lock, through the wait
// policy: a walk waits for the lock, so a conflict is never taken for the
// end of the entries.
template <class Call>
registers::Status Repeat(int conflict, Call call) {
  return registers::RetryWhileLocked(registers::RegisterWaitOptions(), conflict, call);
}

// Runs a positioning call on a copy of `entry`, keeping `entry` unchanged
// when the call fails. True on success; false when it failed with one of
// the `ordinary` numbers (for a step the end or start of the entries, or a
// lost position that may not be re-found; for a find no such entry). Any
// other failure (a page the record manager refuses, 10010; a file that
// cannot be read) is no end of the list: it stops the program through the
// error box with `code`, as the register layer's own walks do.
template <class Call>
bool Walk(int16_t handle, int conflict, std::initializer_list<int> ordinary, std::string_view code,
          IndexEntry& entry, Call call) {
  recordmgr::Fileblock* fileblock = registers::RegisterFileblock(handle);
  int key = registers::CurrentKey(handle);
  int32_t post = entry.post;
  std::string text = entry.key_text;
  registers::Status status = Repeat(conflict, [&] {
    post = entry.post;
    text = entry.key_text;
    return call(fileblock, key, post, text);
  });
  if (status.ok()) {
    entry = IndexEntry{post, text};
    return true;
  }
  for (int number : ordinary) {
    if (status.error == number) return false;
  }
  registers::ShowRecordManagerError(status.error, true, code);
  return false;  // not reached: the box is fatal
}

}  // namespace

const registers::RegisterDescription& DescriptionOf(int16_t handle) {
  return registers::Description(handle);
}

std::string RegisterNameOf(int16_t handle) { return registers::RegisterName(handle); }

int CurrentKeyOf(int16_t handle) { return registers::CurrentKey(handle); }

int32_t UsedPostsOf(int16_t handle) { return registers::CountPosts(handle); }

void ClearIndex(int16_t handle) { registers::RewindKey(handle); }

bool NextIndexEntry(int16_t handle, IndexEntry& entry) {
  return Walk(handle, kNextConflict, {recordmgr::kErrNoLargerKey, recordmgr::kErrNextNotAllowed},
              "06-1", entry,
              [](recordmgr::Fileblock* fb, int key, int32_t& post, std::string& text) {
                return recordmgr::NextKey(fb, key, post, text);
              });
}

bool PrevIndexEntry(int16_t handle, IndexEntry& entry) {
  return Walk(handle, kPrevConflict, {recordmgr::kErrNoSmallerKey, recordmgr::kErrPrevNotAllowed},
              "06-1", entry,
              [](recordmgr::Fileblock* fb, int key, int32_t& post, std::string& text) {
                return recordmgr::PrevKey(fb, key, post, text);
              });
}

bool FindIndexEntry(int16_t handle, IndexEntry& entry) {
  return Walk(handle, kFindConflict, {recordmgr::kErrNoKeyAndRef}, "13-1", entry,
              [](recordmgr::Fileblock* fb, int key, int32_t& post, std::string& text) {
                return recordmgr::FindKeyAndRef(fb, key, post, text, 0);
              });
}

bool LocateIndexEntry(int16_t handle, IndexEntry& entry) {
  return Walk(handle, kLocateConflict, {recordmgr::kErrNoSmallerKey}, "13-1", entry,
              [](recordmgr::Fileblock* fb, int key, int32_t& post, std::string& text) {
                return recordmgr::LocateKey(fb, key, post, text);
              });
}

bool TestRecord(int16_t handle, int32_t post, int32_t* header) {
  *header = 0;
  if (post <= 0) return false;
  recordmgr::Fileblock* fileblock = registers::RegisterFileblock(handle);
  int32_t length = recordmgr::RecordLength(fileblock);
  if (length < 4) return false;
  std::vector<char> record(static_cast<size_t>(length));
  registers::Status status =
      Repeat(kReadConflict, [&] { return recordmgr::GetRecord(fileblock, post, record); });
  // A number past the end of the data file is no record; a read that fails
  // otherwise is the register layer's read error.
  if (status.error == recordmgr::kErrFileRead) return false;
  if (!status.ok()) registers::ShowRecordManagerError(status.error, true, "10-1");
  // The first four bytes: 0 in a live post, the chain link in a deleted one.
  *header = codec::DecodeChainLink(codec::AsBytes(std::string_view(record.data(), record.size()))).value;
  return true;
}

}  // namespace keyrental::maintenance
