// The name of this machine, as the network station of the record manager
// knows it.
//
// `MachineName` is the host name (gethostname). The environment variable
// KEYRENTAL_STATION_NAME, when it is set, takes its place, so that several
// stations can share one host (and a desk can pick a name whose station
// number no other desk has). The text is returned as it is: the record
// manager keeps the first 15 characters, drops trailing blanks and refuses a
// name that is then empty. A set but empty variable stays empty (the desk
// asked for no name); a host whose name cannot be read gives the empty text.
#pragma once

#include <string>

namespace keyrental::platform {

// Name of the environment variable that overrides the host name.
constexpr const char* kStationNameVariable = "KEYRENTAL_STATION_NAME";

std::string MachineName();

}  // namespace keyrental::platform
