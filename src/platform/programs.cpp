// Converter programs: started apart from the terminal, waited for with the
// printing limit.
#include "platform/programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_names.h"

namespace keyrental::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  // The S_ISREG test is needed because a directory usually carries execute permission too and
  // would pass the access check alone.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProgramRun RunProgram(std::string_view dos_name, const std::function<bool()>& cancelled) {
  ProgramRun result;
  std::string path = HostPath(dos_name);
  if (!IsExecutableFile(path)) return result;

  pid_t pid = 0;
  // Both early returns leave `ran` false and `status` -1, so the caller cannot tell a missing
  // program from one that failed to start.
  if (StartChild({path}, ChildStreams{}, &pid) != 0) return result;
  result.limit_seconds = PrintTimeoutSetting().seconds;
  ChildResult end = WaitForChild(pid, ChildWatch{result.limit_seconds * 1000, cancelled});
  switch (end.end) {
    case ChildEnd::kExited:
      result.status = end.code;
      break;
    case ChildEnd::kSignalled:
      // Signal 9 gives 137, the way a shell reports it.
      result.status = 128 + end.code;
      break;
    case ChildEnd::kCancelled:
    case ChildEnd::kTimedOut:
      // `status` keeps its -1 here, but `ran` still becomes true below.
      result.end = end.end;
      break;
    case ChildEnd::kLost:
      // Returns before `ran` is set, so a lost child looks like one that never ran, except that
      // `limit_seconds` is filled in.
      return result;
  }
  result.ran = true;
  return result;
}

}  // namespace keyrental::platform
