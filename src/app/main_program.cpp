// The main program and its menus.
#include "app/main_program.h"

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <ostream>

#include "platform/program_exit.h"
#include "screen/menu.h"
#include "screen/screen.h"

namespace keyrental::app {
namespace {

std::string& Organisation() {
  static std::string name;
  return name;
}

// A task started from a menu line. A null entry is a task that is not built
// yet: its line returns to the menu at once.
using Task = void (*)();

// Main menu lines 1 and 2 (lines 3 and 4 are the submenus).
constexpr Task kLendKeys = nullptr;    // lending
constexpr Task kReturnKeys = nullptr;  // returning

// Lists submenu lines 1 to 5 (index 0 unused).
constexpr std::array<Task, 6> kListTasks = {
    nullptr,
    nullptr,  // 1 "Nyckel/Kund-lista.": CustomerKeysList
    nullptr,  // 2 "Kund/Nyckel-lista.": the key-holder lookup (KeyPicker in key-holder mode)
    nullptr,  // 3 "Nyckellista.": PrintKeyList
    nullptr,  // 4 "Kundlista.": PrintCustomerList
    nullptr,  // 5 "Inkomna nycklar": PrintIncomingKeys
};

// Register maintenance line 1: customer registration at column 10, row 5.
constexpr Task kRegisterCustomers = nullptr;

// Register maintenance lines 2 to 5: the register each line maintains.
constexpr std::array<std::string_view, 6> kMaintenancePaths = {
    "", "", kKeyRegisterPath, kCustomerRegisterPath, kOutRegisterPath, kInRegisterPath,
};

// Register maintenance of one register (open on drive C with the sort
// order, browse with the format and the printer directory, close). Not
// built yet: the line returns to the menu.
void MaintainRegister(std::string_view /*path*/, int16_t /*sort_order*/, int16_t /*format*/) {}

void Run(Task task) {
  if (task != nullptr) task();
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

void ListsMenu(MenuState& state) {
  state.submenu_choice = 1;
  while (state.submenu_choice != 0) {
    screen::ClearLines(3, 25);
    screen::MenuItems items{};
    items[1] = "Nyckel/Kund-lista.";
    items[2] = "Kund/Nyckel-lista.";
    items[3] = "Nyckellista.";
    items[4] = "Kundlista.";
    items[5] = "Inkomna nycklar";
    state.submenu_choice = screen::Menu(31, 7, 5, items, state.submenu_choice, "LISTOR", "Huvudmeny.",
                                        state.last_key);
    if (state.last_key == screen::kMenuEscaped) state.submenu_choice = 0;
    if (state.submenu_choice >= 1 && state.submenu_choice <= 5) {
      Run(kListTasks[static_cast<size_t>(state.submenu_choice)]);
    }
  }
  state.last_key = 0;
}

void MaintenanceMenu(MenuState& state) {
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
    state.submenu_choice = screen::Menu(27, 7, 5, items, state.submenu_choice, "REGISTERV\x8FRD", "Huvudmeny.",
                                        state.last_key);
    if (state.last_key == screen::kMenuEscaped) state.submenu_choice = 0;
    if (state.submenu_choice == 1) Run(kRegisterCustomers);
    if (state.submenu_choice >= 2 && state.submenu_choice <= 5) {
      state.maintenance_path = kMaintenancePaths[static_cast<size_t>(state.submenu_choice)];
    }
    if (state.submenu_choice > 1 && !state.maintenance_path.empty()) {
      MaintainRegister(state.maintenance_path, state.maintenance_sort_order, state.maintenance_format);
    }
  }
  state.last_key = 0;
}

void StartUp(MenuState& state) {
  screen::InitScreen();
  screen::HideCursor();
  screen::SetColourScheme(screen::DefaultScheme());
  Organisation() = std::string(kOrganisation);
  state = MenuState{};
}

void MainMenuLoop(MenuState& state) {
  while (state.main_choice != 0 && state.last_key != screen::kMenuEscaped) {
    screen::SetColour(screen::Normal);
    screen::ClearWindow();
    screen::ScreenHeader(screen::DateText(), kScreenTitle, Organisation());
    screen::MenuItems items{};
    items[1] = "Utl\x84mning.";
    items[2] = "Inl\x84mning.";
    items[3] = "Listor.";
    items[4] = "Registerv\x86rd.";
    state.main_choice = screen::Menu(33, 7, 4, items, state.main_choice, "HUVUDMENY", "Avsluta.", state.last_key);
    switch (state.main_choice) {
      case 1: Run(kLendKeys); break;
      case 2: Run(kReturnKeys); break;
      case 3: ListsMenu(state); break;
      case 4: MaintenanceMenu(state); break;
      default: break;  // 0 "Avsluta.", -1 Esc: the loop ends
    }
  }
}

}  // namespace

const std::string& OrganisationName() { return Organisation(); }

int RunKeyRental() {
  MenuState state;
  StartUp(state);
  MainMenuLoop(state);
  screen::ShowCursor();
  return 0;
}

int RunToExitCode(const std::function<void()>& restore_terminal, std::ostream& errors) {
  try {
    int code = RunKeyRental();
    restore_terminal();
    return code;
  } catch (const platform::ProgramExit& exit) {
    restore_terminal();
    return exit.code;
  } catch (const platform::RuntimeError& error) {
    restore_terminal();
    errors << platform::RuntimeErrorLine(error) << "\n";
    return error.number;
  } catch (const std::bad_alloc&) {
    restore_terminal();
    errors << platform::RuntimeErrorLine({203, "out of memory"}) << "\n";
    return 203;
  } catch (const std::exception& e) {
    restore_terminal();
    errors << "keyrental: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace keyrental::app
