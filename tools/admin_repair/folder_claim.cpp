#include "folder_claim.h"

#include "registers/keyrental_registers.h"

namespace keyrental::admin::repair {

std::string KeyRentalFolder() {
  return std::string(registers::kRegisterDrive) + ":" + std::string(registers::kRegisterDirectory);
}

std::string ClaimRefusal(const registers::Claim& claim, const std::string& folder) {
  using registers::ClaimFault;
  const std::string dos = std::to_string(claim.dos_error);
  switch (claim.fault) {
    case ClaimFault::kNone:
    case ClaimFault::kHeldStation: break;
    case ClaimFault::kHeldNetwork:
      return "the registers in " + folder +
             " are in use by a desk in network mode (keyrental --network); close every desk first";
    case ClaimFault::kHeldSingleUser:
      return "the registers in " + folder +
             " are in use by a program in single-user mode (keyrental without --network, or "
             "another keyrental-admin command); close it first";
    case ClaimFault::kDirectory: return "cannot claim the registers: " + claim.file + " is a directory";
    case ClaimFault::kLink: return "cannot claim the registers: " + claim.file + " is a symbolic link";
    case ClaimFault::kReadOnly: return "cannot claim the registers: " + claim.file + " may not be written";
    case ClaimFault::kNotCreated:
      return "cannot claim the registers: " + claim.file + " cannot be made (DOS error " + dos + ")";
    case ClaimFault::kNotLocked:
      return "cannot claim the registers: " + claim.file + " cannot be locked (DOS error " + dos + ")";
  }
  return "";
}

}  // namespace keyrental::admin::repair
