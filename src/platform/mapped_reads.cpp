// Reads through shared mappings: which file systems are local, and the copy
// out of a mapping that survives a file cut short under it.
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "platform/dos_files.h"

namespace keyrental::platform {
namespace {

// statfs f_type values (linux/magic.h), compared in their low 32 bits.
constexpr uint32_t kLocalTypes[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // Btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // F2FS
    0x2FC12FC1,  // ZFS
    // overlayfs (containers): a file opened for writing lives in the upper
    // layer, a local file system, and the mapping is that file's.
    0x794C7630,
};

// A page of a mapping that lies past the end of its file faults with
// SIGBUS. During a CopyFromMapping the handler jumps back into the copy,
// which then fails; any other SIGBUS gets the disposition it had before
// (the faulting instruction runs again and meets it).
thread_local sigjmp_buf* t_copy_jump = nullptr;
struct sigaction g_previous_bus;

void OnBusError(int, siginfo_t*, void*) {
  if (sigjmp_buf* jump = t_copy_jump) siglongjmp(*jump, 1);
  sigaction(SIGBUS, &g_previous_bus, nullptr);
}

bool InstallBusGuard() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: SIGBUS is not blocked in the handler, so the jump out of it
  // leaves the signal mask as it was without sigsetjmp saving the mask (a
  // system call) at every copy.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  return sigaction(SIGBUS, &action, &g_previous_bus) == 0;
}

[[gnu::noinline]] void GuardedCopy(sigjmp_buf* jump, void* to, const uint8_t* from, size_t count) {
  t_copy_jump = jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_jump = nullptr;
}

}  // namespace

bool IsLocalFileSystemType(int64_t type) {
  const auto low = static_cast<uint32_t>(type);
  for (uint32_t local : kLocalTypes) {
    if (low == local) return true;
  }
  return false;
}

bool CopyFromMapping(void* to, const uint8_t* from, size_t count) {
  // Installed at the first copy, once for the process.
  static const bool guarded = InstallBusGuard();
  if (!guarded) return false;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_copy_jump = nullptr;
    return false;
  }
  GuardedCopy(&jump, to, from, count);
  return true;
}

}  // namespace keyrental::platform
