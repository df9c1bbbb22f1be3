// The standard streams: isatty.
#include "platform/standard_streams.h"

#include <unistd.h>

namespace keyrental::platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace keyrental::platform
