// keyrental-admin: see admin.h.
#include <iostream>
#include <string>
#include <vector>

#include "admin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return keyrental::admin::RunAdmin(args, std::cout, std::cerr);
}
