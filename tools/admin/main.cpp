// keyrental-admin: see admin.h.
#include <iostream>
#include <string>
#include <vector>

#include "admin.h"
#include "platform/standard_streams.h"
#include "text/terminal_text.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "keyrental-admin " << KEYRENTAL_VERSION << "\n";
    return 0;
  }
  // Names and values from the data root (file names, register texts) reach
  // the terminal with their control characters made visible. Messages on
  // standard error are always made safe; standard output only when it is a
  // terminal, so an export to a pipe or a file stays byte for byte.
  keyrental::text::TerminalSafeBuffer safe_out(std::cout.rdbuf());
  keyrental::text::TerminalSafeBuffer safe_err(std::cerr.rdbuf());
  std::ostream out(keyrental::platform::IsTerminal(1) ? static_cast<std::streambuf*>(&safe_out) : std::cout.rdbuf());
  std::ostream err(&safe_err);
  int code = keyrental::admin::RunAdmin(args, out, err);
  out.flush();
  err.flush();
  return code;
}
