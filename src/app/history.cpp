/*
 * Creates the loan history register where it is missing and fills it from the loans in the
 * out-register. Both registers are opened and held for the seeding, then released and closed in
 * reverse order, before the message waits for a key.
 */
#include "app/history.h"

#include <string>

#include "app/desk_common.h"
#include "app/main_program.h"
#include "registers/create.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "screen/messages.h"
#include "text/text.h"

namespace keyrental::app {

int32_t AddMissingHistory() {
  std::string name = std::string(kRegisterDrive) + ":" + std::string(kHistoryRegisterPath);
  std::string loans = std::string(kRegisterDrive) + ":" + std::string(kOutRegisterPath);
  // A data root without the out-register is no desk's yet: nothing to add.
  if (registers::RegisterFilesExist(name) || !registers::RegisterFilesExist(loans)) return 0;
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
    if (reg.name != "HISTREG") continue;
    // CreateRegister answers with a text that is empty on success, so a non-empty one ends the
    // task before any register is opened.
    if (!registers::CreateRegister(name, reg.layout).empty()) {
      screen::PressAnyKey("KAN EJ SKAPA HISTREG !");
      return -1;
    }
  }
  // OpenDeskRegister supplies the drive itself, so it gets the bare path and not `name` or
  // `loans`.
  RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 1);
  RegisterHandle history = OpenDeskRegister(kHistoryRegisterPath, 1);
  registers::HoldRegister(out);
  registers::HoldRegister(history);
  int32_t seeded = registers::SeedHistoryFromLoans(out, history);
  registers::ReleaseRegister(history);
  registers::ReleaseRegister(out);
  CloseDeskRegister(history);
  CloseDeskRegister(out);
  screen::PressAnyKey("HISTREG SKAPAD MED " + text::LongToText(seeded) + " \x99PPNA L\x8FN !");
  return seeded;
}

}  // namespace keyrental::app
