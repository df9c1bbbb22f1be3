// Global state of the record manager: status, start-up, handles, the memory
// pool of the page buffers, the exit handling.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

bool exit_registered = false;

void ExitHandler() {
  // Nobody is left to be told at program end.
  if (G().initialized) (void)RunExitHandling();
}

}  // namespace

Globals g_globals;

// Finish(0) does not clear an error, so an operation that skipped this call would return the
// failure of an earlier one.
void Begin() {
  G().ok = true;
  G().error = 0;
}

// Zero leaves the recorded result alone: after Fail(10070), Finish(0) still returns 10070. A later
// non-zero error replaces an earlier one.
Status Finish(int error) {
  if (error != 0) {
    G().ok = false;
    G().error = error;
  }
  return Last();
}

void Fail(int error) { (void)Finish(error); }

Status Last() { return Status{G().ok ? 0 : G().error}; }

// Compares addresses only and never reads through `fb`, so a pointer to a Fileblock already
// destroyed can be passed.
bool IsOpen(const Fileblock* fb) {
  if (fb == nullptr) return false;
  for (const auto& open : G().open) {
    if (open.get() == fb) return true;
  }
  return false;
}

bool OkFlag() { return G().ok; }
int ErrorNumber() { return G().error; }

void InitRecordManager() {
  Begin();
  Globals& g = G();
  g.open.clear();
  g.lock_violation = false;
  g.single_user = false;
  InstallSingleUser();
  g.requested_network_type = 3;
  g.initialized = true;
  if (!exit_registered) {
    // What the handler uses must outlive it: statics made before the
    // registration are destroyed after the handler has run.
    (void)platform::Files();
    (void)platform::DataRoot();
    std::atexit(ExitHandler);
    exit_registered = true;
  }
}

// Closing is attempted even when unlocking failed. A close error takes precedence; otherwise the
// unlock error is recorded again, so that OkFlag and ErrorNumber agree with the returned Status.
Status RunExitHandling() {
  Status unlocked = UnlockAllFileblocks();
  Status closed = CloseAllFileblocks();
  if (closed.ok() && !unlocked.ok()) return Finish(unlocked.error);
  return closed;
}

Status ExtendHandles(uint8_t count) {
  Begin();
  int n = count;
  if (n <= 20) return Last();
  // For example, 30 becomes 31, while 255 is already odd and stays.
  if (n % 2 == 0) ++n;
  if (platform::Files().SetHandleCount(n) != platform::kDosOk) return Finish(kErrHandleTable);
  return Last();
}

int32_t FreeMemory() { return G().free_memory; }

void SetFreeMemory(int32_t bytes) { G().free_memory = bytes < 0 ? 0 : bytes; }

int32_t PageBudget() {
  int32_t budget = kDefaultPageBudget;
  if (G().page_budget != 0) {
    budget = G().page_budget;
  } else if (std::string setting = platform::GetEnvironment("KEYRENTAL_PAGE_BUDGET");
             !setting.empty()) {
    char* end = nullptr;
    long long value = std::strtoll(setting.c_str(), &end, 10);
    // The whole text must be a number: "30000" counts, "30000x" is ignored and leaves the default.
    // An overlong number saturates in strtoll and is then cut to INT32_MAX.
    if (end != nullptr && *end == '\0' && value > budget) {
      budget = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    }
  }
  return budget > G().free_memory ? G().free_memory : budget;
}

void SetPageBudget(int32_t bytes) {
  Globals& g = G();
  if (bytes <= 0) {
    g.page_budget = 0;
    return;
  }
  // A request of 5000 becomes 20000.
  g.page_budget = std::clamp(bytes, kDefaultPageBudget, kMaxPageBudget);
  // The budget is drawn from the pool: a pool too small for it is raised.
  if (g.free_memory < g.page_budget) g.free_memory = g.page_budget;
}

Status InitPageBuffers(int32_t keep_free) {
  Begin();
  Globals& g = G();
  ReleaseRing();
  int64_t available = static_cast<int64_t>(g.free_memory) - keep_free;
  int64_t count = available < kPageBufferBytes ? 0 : available / kPageBufferBytes;
  if (count < kMinPageBuffers) return Finish(kErrPageStack);
  if (count > 1'000'000) count = 1'000'000;  // 2.4 GB of pages is the practical ceiling
  int n = static_cast<int>(count);
  // The buffers themselves are made as pages first need them (page_ring.cpp):
  // a small register never touches most of a large budget.
  g.dirty_count = 0;
  g.made = 0;
  g.head = nullptr;
  g.buffer_count = n;
  g.unowned_gathered = true;
  g.unowned_tail = nullptr;  // the unowned run is the buffers not made yet
  g.free_memory -= static_cast<int32_t>(static_cast<int64_t>(n) * kPageBufferBytes);
  return Last();
}

void ReleasePageBuffers() {
  Begin();
  ReleaseRing();
}

void ReleaseRing() {
  Globals& g = G();
  if (g.buffer_count > 0) {
    g.free_memory += static_cast<int32_t>(static_cast<int64_t>(g.buffer_count) * kPageBufferBytes);
  }
  g.chunks.clear();
  g.chunks.shrink_to_fit();
  g.scratch = {};
  g.dirty = {};
  g.dirty_count = 0;
  g.buckets = {};
  g.bucket_mask = 0;
  g.head = nullptr;
  g.buffer_count = 0;
  g.made = 0;
  g.unowned_gathered = true;
  g.unowned_tail = nullptr;
}

int PageBufferCount() { return G().buffer_count; }

void ResetRecordManagerForTest() {
  Globals& g = G();
  for (auto& fb : g.open) {
    platform::FileSystem& files = platform::Files();
    for (FileRecord* file : {&fb->data, &fb->index, &fb->dialog}) {
      UnmapFile(*file);
      if (file->handle != platform::kNoHandle) files.Close(file->handle);
      file->handle = platform::kNoHandle;
    }
  }
  g.open.clear();
  if (g.journal.file.handle != platform::kNoHandle) platform::Files().Close(g.journal.file.handle);
  ReleaseRing();
  g = Globals();
  InstallSingleUser();
}

}  // namespace keyrental::recordmgr
