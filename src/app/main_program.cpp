// The main program and its menus.
#include "app/main_program.h"

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <ostream>
#include <utility>

#include "app/customers.h"
#include "app/desk_common.h"
#include "app/first_start.h"
#include "app/history.h"
#include "app/lending.h"
#include "app/lists.h"
#include "app/loan_lists.h"
#include "app/overdue_list.h"
#include "app/period_reports.h"
#include "app/pickers.h"
#include "app/quick_return.h"
#include "app/returning.h"
#include "app/settling_console.h"
#include "maintenance/post_view.h"
#include "platform/child_process.h"
#include "platform/program_exit.h"
#include "printing/printer_choice.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "registers/station_claim.h"
#include "screen/menu.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::app {
namespace {

std::string& Organisation() {
  static std::string name(kOrganisation);
  return name;
}

// Register maintenance lines 2 to 6: the register each line maintains.
constexpr std::array<std::string_view, 7> kMaintenancePaths = {
    "", "", kKeyRegisterPath, kCustomerRegisterPath, kOutRegisterPath, kInRegisterPath,
    kHistoryRegisterPath,
};

void Run(const std::function<void()>& task) {
  if (task) task();
}

// Lists line 2: who holds a key.
void KeyHolderLookup() {
  RegisterHandle keys = OpenDeskRegister(kKeyRegisterPath, 1);
  RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  screen::PushScreen();
  auto post = registers::NewPost();
  int16_t key = 0;
  KeyPicker(keys, out, customers, 9, 5, 16, *post, key, false);
  post.reset();
  screen::PopScreen();
  CloseDeskRegister(keys);
  CloseDeskRegister(out);
  CloseDeskRegister(customers);
}

// Register maintenance line 1: customers one form after the other until Esc.
void RegisterCustomers() {
  auto post = registers::NewPost();
  int32_t number = 0;
  int16_t key = 0;
  RegisterCustomer(10, 5, 0, *post, number, false, key, true, true);
}

void MaintainRegister(std::string_view path, int16_t sort_order, int16_t format) {
  maintenance::RunRegisterMaintenance(path, sort_order, format);
}

// The menu state the main program keeps between menus.
struct MenuState {
  int16_t main_choice = 1;
  int16_t submenu_choice = 1;
  int16_t last_key = 0;
  int16_t maintenance_sort_order = 1;
  int16_t maintenance_format = 0;
  std::string maintenance_path;
};

void ListsMenu(const DeskTasks& tasks, MenuState& state) {
  state.submenu_choice = 1;
  while (state.submenu_choice != 0) {
    screen::ClearLines(3, 25);
    screen::MenuItems items{};
    items[1] = "Nyckel/Kund-lista.";
    items[2] = "Kund/Nyckel-lista.";
    items[3] = "Nyckellista.";
    items[4] = "Kundlista.";
    items[5] = "Inkomna nycklar";
    items[6] = "Utl\x84mnade nycklar.";
    items[7] = "Historik.";
    items[8] = "F\x94rsenade nycklar.";
    items[9] = "Inkomna nycklar, historik.";
    state.submenu_choice = screen::Menu(31, 7, 9, items, state.submenu_choice, "LISTOR", "Huvudmeny.",
                                        state.last_key);
    if (state.last_key == screen::kMenuEscaped) state.submenu_choice = 0;
    if (state.submenu_choice >= 1 && state.submenu_choice <= 9) {
      Run(tasks.lists[static_cast<size_t>(state.submenu_choice)]);
    }
  }
  state.last_key = 0;
}

void MaintenanceMenu(const DeskTasks& tasks, MenuState& state) {
  state.submenu_choice = 1;
  while (state.submenu_choice != 0) {
    state.maintenance_path.clear();
    screen::ClearLines(3, 25);
    screen::MenuItems items{};
    items[1] = "Registrera kund.";
    items[2] = "Uppdatera nyckelregister.";
    items[3] = "Uppdatera kundregister.";
    items[4] = "Uppdatera utregister.";
    items[5] = "Uppdatera inregister.";
    items[6] = "Uppdatera historikregister.";
    state.submenu_choice = screen::Menu(27, 7, 6, items, state.submenu_choice, "REGISTERV\x8FRD", "Huvudmeny.",
                                        state.last_key);
    if (state.last_key == screen::kMenuEscaped) state.submenu_choice = 0;
    if (state.submenu_choice == 1) Run(tasks.register_customers);
    if (state.submenu_choice >= 2 && state.submenu_choice <= 6) {
      state.maintenance_path = kMaintenancePaths[static_cast<size_t>(state.submenu_choice)];
    }
    if (state.submenu_choice > 1 && !state.maintenance_path.empty() && tasks.maintain_register) {
      tasks.maintain_register(state.maintenance_path, state.maintenance_sort_order,
                              state.maintenance_format);
    }
  }
  state.last_key = 0;
}

void StartUp(MenuState& state, bool network) {
  // A printing limit that cannot be used is a usage error, told at once.
  if (platform::PrintTimeout limit = platform::PrintTimeoutSetting(); !limit.problem.empty()) {
    throw platform::ProgramExit{kExitUsage, limit.problem};
  }
  screen::InitScreen();
  recordmgr::InitRecordManager();
  printing::ResetPrinting();
  screen::HideCursor();
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), network);
  // A program of the other mode on the registers, a single-user program,
  // or a live desk with this station number refuses this one (message, end).
  registers::ClaimThisDesk(network);
  screen::SetColourScheme(screen::DefaultScheme());
  Organisation() = std::string(kOrganisation);
  state = MenuState{};
  OfferMissingRegisters(network);
  AddMissingHistory();
}

void MainMenuLoop(const DeskTasks& tasks, MenuState& state) {
  while (state.main_choice != 0 && state.last_key != screen::kMenuEscaped) {
    screen::SetColour(screen::Normal);
    screen::ClearWindow();
    screen::ScreenHeader(screen::DateText(), kScreenTitle, Organisation());
    screen::MenuItems items{};
    items[1] = "Utl\x84mning.";
    items[2] = "Inl\x84mning.";
    items[3] = "Listor.";
    items[4] = "Registerv\x86rd.";
    items[5] = "Snabbinl\x84mning.";
    state.main_choice = screen::Menu(33, 7, 5, items, state.main_choice, "HUVUDMENY", "Avsluta.", state.last_key);
    switch (state.main_choice) {
      case 1: Run(tasks.lend_keys); break;
      case 2: Run(tasks.return_keys); break;
      case 3: ListsMenu(tasks, state); break;
      case 4: MaintenanceMenu(tasks, state); break;
      case 5: Run(tasks.return_by_number); break;
      default: break;  // 0 "Avsluta.", -1 Esc: the loop ends
    }
  }
}

}  // namespace

const std::string& OrganisationName() { return Organisation(); }

void SetOrganisationNameForTest(std::string name) { Organisation() = std::move(name); }

DeskTasks StandardDeskTasks() {
  DeskTasks tasks;
  tasks.lend_keys = LendKeys;
  tasks.return_keys = ReturnKeys;
  tasks.return_by_number = ReturnKeysByNumber;
  tasks.lists[1] = CustomerKeysList;
  tasks.lists[2] = KeyHolderLookup;
  tasks.lists[3] = PrintKeyList;
  tasks.lists[4] = PrintCustomerList;
  tasks.lists[5] = PrintIncomingKeys;
  tasks.lists[6] = LoansOutList;
  tasks.lists[7] = HistoryList;
  tasks.lists[8] = OverdueList;
  tasks.lists[9] = PrintIncomingKeysFromHistory;
  tasks.register_customers = RegisterCustomers;
  tasks.maintain_register = MaintainRegister;
  return tasks;
}

static_assert(kExitRegisterStop == registers::kRegisterStopExitCode);

int RunKeyRental() { return RunKeyRental(StandardDeskTasks()); }

bool ParseCommandLine(int argc, const char* const argv[], bool* network) {
  *network = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--network") return false;
    *network = true;
  }
  return true;
}

int RunKeyRental(const DeskTasks& tasks, bool network) {
  // The desk's claims end with it, also when it ends early (the end of the
  // process would give them up too; tests run several desks in one).
  struct Claims {
    ~Claims() { registers::ReleaseDeskClaims(); }
  } claims;
  // Before each wait for the clerk the journal's window is settled.
  platform::Console& terminal = platform::CurrentConsole();
  SettlingConsole settling(terminal);
  platform::SetConsole(&settling);
  struct Terminal {
    platform::Console& console;
    ~Terminal() { platform::SetConsole(&console); }
  } restore{terminal};
  MenuState state;
  StartUp(state, network);
  MainMenuLoop(tasks, state);
  // A failure has shown its box ("02-1"); the program ends either way.
  (void)registers::CloseAllRegisters();
  screen::ShowCursor();
  return kExitEnded;
}

int RunToExitCode(const std::function<void()>& restore_terminal, std::ostream& errors, bool network) {
  // Every way out unlocks and closes whatever Fileblock is still open before
  // the terminal is restored and anything is reported.
  auto finish = [&restore_terminal] {
    // At the end nothing is left to report a failure to.
    (void)recordmgr::RunExitHandling();
    restore_terminal();
  };
  try {
    int code = RunKeyRental(StandardDeskTasks(), network);
    finish();
    return code;
  } catch (const platform::ProgramExit& exit) {
    finish();
    if (!exit.message.empty()) errors << "keyrental: " << text::Cp437ToUtf8(exit.message) << "\n";
    return exit.code;
  } catch (const platform::RuntimeError& error) {
    finish();
    errors << platform::RuntimeErrorLine(error) << "\n";
    return error.number;
  } catch (const std::bad_alloc&) {
    finish();
    errors << platform::RuntimeErrorLine({203, "out of memory"}) << "\n";
    return 203;
  } catch (const std::exception& e) {
    finish();
    errors << "keyrental: " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace keyrental::app
