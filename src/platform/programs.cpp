// Converter programs: posix_spawn of the mapped host file, then waitpid.
#include "platform/programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_names.h"

extern char** environ;

namespace keyrental::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  // The regular-file test is needed besides X_OK, because access also grants X_OK on a directory
  // that may be searched.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProgramRun RunProgram(std::string_view dos_name) {
  ProgramRun result;
  std::string path = HostPath(dos_name);
  if (!IsExecutableFile(path)) return result;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return result;
  for (int fd : {0, 1, 2}) {
    // These opens take place in the child only; the caller's own descriptors 0 to 2 stay as they
    // are.
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The child starts with the default signal handling and an empty mask,
  // whatever the program installed for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  // Without these two flags posix_spawn ignores both signal sets. The defaults matter for a signal
  // the parent ignores, since an ignored signal stays ignored across exec.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return result;

  int status = 0;
  pid_t waited;
  do {
    // A handled signal can interrupt the wait. Giving up then would return while the child still
    // runs and leave it unreaped.
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // On any other wait failure ran stays false and status -1, although the child was started.
  if (waited != pid) return result;
  result.ran = true;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace keyrental::platform
