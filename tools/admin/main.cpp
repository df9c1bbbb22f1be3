// keyrental-admin: see admin.h.
#include <iostream>
#include <string>
#include <vector>

#include "admin.h"
#include "platform/standard_streams.h"
#include "text/terminal_text.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Standard output is written with every error checked: an export or a
  // report that did not reach its file (a full disk, /dev/full) is said on
  // standard error and the exit status is not 0.
  keyrental::platform::StandardOutput standard_output;
  // Names and values from the data root (file names, register texts) reach
  // the terminal with their control characters made visible. Messages on
  // standard error are always made safe; standard output only when it is a
  // terminal, so an export to a pipe or a file stays byte for byte.
  keyrental::text::TerminalSafeBuffer safe_out(&standard_output);
  keyrental::text::TerminalSafeBuffer safe_err(std::cerr.rdbuf());
  std::ostream out(keyrental::platform::IsTerminal(1) ? static_cast<std::streambuf*>(&safe_out)
                                                      : &standard_output);
  std::ostream err(&safe_err);
  int code = 0;
  if (!args.empty() && args[0] == "--version") {
    out << "keyrental-admin " << KEYRENTAL_VERSION << "\n";
  } else {
    code = keyrental::admin::RunAdmin(args, out, err);
  }
  out.flush();
  if (std::string failed = standard_output.Finish(); !failed.empty()) {
    err << "keyrental-admin: cannot write standard output: " << failed << "\n";
    if (code == 0) code = 1;
  }
  err.flush();
  return code;
}
