// keyrental-admin: see admin.h.
#include <iostream>
#include <string>
#include <vector>

#include "admin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "keyrental-admin " << KEYRENTAL_VERSION << "\n";
    return 0;
  }
  return keyrental::admin::RunAdmin(args, std::cout, std::cerr);
}
