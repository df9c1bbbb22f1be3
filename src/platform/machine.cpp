// The machine name: KEYRENTAL_STATION_NAME, else the host name.
#include "platform/machine.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace keyrental::platform {

std::string MachineName() {
  if (const char* name = std::getenv(kStationNameVariable)) return name;
#ifdef HOST_NAME_MAX
  char host[HOST_NAME_MAX + 1] = {};
#else
  char host[256] = {};
#endif
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

}  // namespace keyrental::platform
