// The first start on a data root without registers.
#include "app/first_start.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_program.h"
#include "dataroot/dataroot.h"
#include "platform/dos_names.h"
#include "platform/host_folders.h"
#include "platform/program_exit.h"
#include "registers/station_claim.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::app {
namespace {

constexpr int kColumn = 2;
constexpr int kRootRow = 7, kNamesRow = 8, kQuestionRow = 10;
constexpr size_t kWidth = 78;  // columns 2 to 79

// The registers the desk makes: every one without files, but HISTREG when
// UTREG was there (AddMissingHistory then makes it with the open loans).
std::vector<std::string> RegistersToMake() {
  std::vector<std::string> missing = dataroot::MissingRegisters();
  const bool had_loans = std::find(missing.begin(), missing.end(), "UTREG") == missing.end();
  if (had_loans) std::erase(missing, "HISTREG");
  return missing;
}

bool DeskRegisterMissing(const std::vector<std::string>& missing) {
  for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "INREG"}) {
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return true;
  }
  return false;
}

// The root as the screen shows it: its end when it is too long.
std::string Shown(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  return "..." + text.substr(text.size() - (width - 3));
}

// A path as a shell word: quoted when it holds anything but plain
// characters.
std::string ShellWord(const std::string& path) {
  bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
  });
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Ends the program without registers: `why`, and the command that makes
// them (`by` says who may run it, when that matters).
[[noreturn]] void EndWithout(const std::string& why, const std::string& by = "") {
  const std::string command = "keyrental-admin init --root " + ShellWord(platform::DataRoot());
  throw platform::ProgramExit{kExitNoRegisters,
                              text::Utf8ToCp437(why + ": " + command + (by.empty() ? "" : ", " + by + ",") +
                                                " makes them")};
}

std::string RegisterFolderOnHost() {
  std::string folder = platform::HostPath(dataroot::RegisterFolder());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool AskToMake(const std::vector<std::string>& missing) {
  screen::SetColour(screen::Normal);
  screen::ClearWindow();
  screen::ScreenHeader(screen::DateText(), kScreenTitle, OrganisationName());
  const std::string lead = "REGISTREN SAKNAS I ";
  screen::WriteAt(kColumn, kRootRow,
                  lead + Shown(text::Utf8ToCp437(platform::DataRoot()), kWidth - lead.size() - 1) + ":");
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : " ") + name;
  screen::WriteAt(kColumn, kNamesRow, names);
  screen::KeyCode key = 0;
  std::string answer = screen::ReadTextField(kColumn, kQuestionRow, "SKAPA DEM?", screen::kAfterLabel,
                                             screen::kAfterLabel, "", 1, true, screen::kMarkBlanks, false, key);
  return key == screen::kKeyEnter && (answer == "J" || answer == "j");
}

void Make(const std::vector<std::string>& missing, bool network) {
  if (std::string why = platform::MakeDosFolder(dataroot::RegisterFolder()); !why.empty()) {
    EndWithout("the registers could not be made in " + RegisterFolderOnHost() + " (" + why + ")");
  }
  // Alone on the folder while the registers are made, as init is; a
  // program that holds it refuses the desk (its box, the program ends).
  registers::ClaimThisDesk(false);
  std::string fault = dataroot::MakeRegisters(missing, [](const std::string&) {});
  if (fault.empty()) fault = dataroot::MakePrinterFolder(platform::ExecutablePath(), [](const std::string&) {});
  if (!fault.empty()) EndWithout("the registers could not be made in " + RegisterFolderOnHost() + " (" + fault + ")");
  if (network) registers::ClaimThisDesk(true);
  screen::PressAnyKey("REGISTREN \x8ER SKAPADE !");
}

}  // namespace

void OfferMissingRegisters(bool network) {
  const std::vector<std::string> missing = RegistersToMake();
  if (!DeskRegisterMissing(missing)) return;
  if (std::string problem = platform::DosFolderWriteProblem(dataroot::RegisterFolder()); !problem.empty()) {
    EndWithout("no registers in " + RegisterFolderOnHost() + ", and they cannot be made there (" + problem + ")",
               "run by a user who may write there");
  }
  if (!AskToMake(missing)) EndWithout("no registers in " + RegisterFolderOnHost());
  Make(missing, network);
}

}  // namespace keyrental::app
