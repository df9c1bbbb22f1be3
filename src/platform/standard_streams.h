// The process's standard streams as the OS sees them.
#pragma once

namespace keyrental::platform {

// True when standard stream `fd` (0 input, 1 output, 2 error) is a terminal.
bool IsTerminal(int fd);

}  // namespace keyrental::platform
