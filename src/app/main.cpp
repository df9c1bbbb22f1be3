// keyrental: the key-lending desk on the terminal.
#include <exception>
#include <iostream>
#include <memory>

#include "app/main_program.h"
#include "platform/console.h"
#include "platform/curses_console.h"

int main(int argc, char* argv[]) {
  using keyrental::platform::CursesConsole;
  bool network = false;
  if (!keyrental::app::ParseCommandLine(argc, argv, &network)) {
    std::cerr << keyrental::app::kUsage << "\n";
    return 2;
  }
  std::unique_ptr<CursesConsole> console;
  try {
    console = std::make_unique<CursesConsole>();
  } catch (const std::exception& e) {
    std::cerr << "keyrental: " << e.what() << "\n";
    return 1;
  }
  keyrental::platform::SetConsole(console.get());
  int code = keyrental::app::RunToExitCode([&console] { console->Restore(); }, std::cerr, network);
  keyrental::platform::SetConsole(nullptr);
  return code;
}
