// The words keyrental-admin's commands give when the claim of the desk's
// register folder (registers/station_claim.h) is refused: one text for
// every command that claims it (init, create, rebuild, import, reconcile,
// report, backup, restore).
#pragma once

#include <string>

#include "registers/station_claim.h"

namespace keyrental::admin::repair {

// "C:\ZEK\NYCKEL\DATA\": the folder the desk's registers are in.
std::string KeyRentalFolder();

// Why the claim of `folder` was refused ("" when it was not): the mode of
// the program that holds it, or what is wrong with the claim file.
std::string ClaimRefusal(const registers::Claim& claim, const std::string& folder);

}  // namespace keyrental::admin::repair
