// Test support for desks as processes: a data root made by keyrental-admin
// init, desk_driver processes with their own station names, keyrental-admin
// run on the root, and the loans the out-register holds.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stations.h"
#include "support/temp_root.h"

namespace keyrental::network_test {

// Station names with distinct station numbers (the last letters differ by one).
const char* const kDeskNames[] = {"DESKA", "DESKB", "DESKC", "DESKD"};

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

class DesksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Admin({"init"}).status, 0); }

  // keyrental-admin with --root; standard output and error together.
  CommandResult Admin(const std::vector<std::string>& args) {
    std::string command = std::string("'") + KEYRENTAL_ADMIN + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " --root '" + root_ + "' 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  bool StartDesk(DriverProcess& desk, const std::vector<std::string>& args, const std::string& station) {
    return desk.Start(DESK_DRIVER, args, root_, station, root_ + "/" + station + ".err");
  }

  // Runs a desk_driver command to its end; its output lines.
  std::vector<std::string> RunDesk(const std::vector<std::string>& args) {
    DriverProcess desk;
    std::vector<std::string> lines;
    if (!StartDesk(desk, args, kDeskNames[0])) {
      ADD_FAILURE() << "desk_driver did not start";
      return lines;
    }
    desk.CloseInput();
    for (std::string line = desk.ReadLine(); !line.empty(); line = desk.ReadLine()) lines.push_back(line);
    EXPECT_EQ(desk.Wait(), 0) << desk.Errors();
    return lines;
  }

  // The out-register: key -> customers it is lent to.
  std::map<std::string, std::vector<std::string>> Loans() {
    std::map<std::string, std::vector<std::string>> loans;
    for (const std::string& line : RunDesk({"loans"})) {
      std::vector<std::string> w = Words(line);
      if (w.size() == 4 && w[0] == "loan") loans[w[1]].push_back(w[2]);
    }
    return loans;
  }

  test_support::TempDataRoot temp_{"desks"};
  const std::string root_ = temp_.path();
};

}  // namespace keyrental::network_test
