// The station of network mode: the machine name from the platform (host
// name, or KEYRENTAL_STATION_NAME), its station number, and the command
// line that starts the program in network mode.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main_program.h"
#include "dataroot/dataroot.h"
#include "platform/console.h"
#include "platform/host_folders.h"
#include "platform/machine.h"
#include "stations.h"

namespace keyrental::network_test {
namespace {

namespace rm = recordmgr;

// Sets or removes KEYRENTAL_STATION_NAME for one test and restores it.
class StationNameVariable {
 public:
  StationNameVariable() {
    const char* old = std::getenv(platform::kStationNameVariable);
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ~StationNameVariable() {
    if (had_) {
      ::setenv(platform::kStationNameVariable, old_.c_str(), 1);
    } else {
      ::unsetenv(platform::kStationNameVariable);
    }
  }
  void Set(const std::string& value) { ::setenv(platform::kStationNameVariable, value.c_str(), 1); }
  void Unset() { ::unsetenv(platform::kStationNameVariable); }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(MachineName, TheVariableOverridesTheHostName) {
  StationNameVariable variable;
  variable.Unset();
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(platform::MachineName(), host);
  for (const std::string value : {"DESK-A", "  spaced name  ", ""}) {
    variable.Set(value);
    EXPECT_EQ(platform::MachineName(), value);
  }
}

using StationNumber = StationsTest;

TEST_F(StationNumber, FromThePlatformsMachineName) {
  StationNameVariable variable;
  struct Case {
    std::string name;
    int station;  // 0: refused with 10310
  } cases[] = {
      {"7", 7},                                       // ('7' + 1) mod 50 + 1
      {"DESK-A", (68 + 69 + 83 + 75 + 45 + 65 + 6) % 50 + 1},
      {"DESK-A   ", (68 + 69 + 83 + 75 + 45 + 65 + 6) % 50 + 1},  // trailing blanks removed
      {"ABCDEFGHIJKLMNOxyz", 0},                      // filled in below: the first 15 count
      {"   ", 0},
      {"", 0},
  };
  int first15 = 15;
  for (char c = 'A'; c <= 'O'; ++c) first15 += c;
  cases[3].station = first15 % 50 + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    EXPECT_EQ(rm::InitNetwork(false).error, 0);
    variable.Set(c.name);
    rm::Status started = rm::InitNetwork(true);
    if (c.station == 0) {
      EXPECT_EQ(started.error, rm::kErrNetworkInit);
      EXPECT_EQ(rm::ErrorNumber(), rm::kErrNetworkInit);
      EXPECT_EQ(rm::StationNumber(), 0);  // the mode stays single-user
    } else {
      EXPECT_TRUE(rm::OkFlag()) << rm::ErrorNumber();
      EXPECT_EQ(rm::StationNumber(), c.station);
    }
  }
}

TEST_F(StationNumber, RefusedNameLeavesSingleUserWorking) {
  StationNameVariable variable;
  EXPECT_EQ(rm::CreateFileblock(kFileblockName, kRecordLength, NetKeys()).error, 0);
  EXPECT_EQ(rm::InitNetwork(false).error, 0);
  EXPECT_EQ(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).error, 0);
  variable.Set(" ");
  ASSERT_EQ(rm::InitNetwork(true).error, rm::kErrNetworkInit);
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok()) << rm::ErrorNumber();
  EXPECT_TRUE(rm::CloseFileblock(fb).ok()) << rm::ErrorNumber();
  // Single-user close removes the dialog file; a network station's would stay.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/C/DB/NET.DIA"));
}

TEST(CommandLine, NetworkOptionOnly) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool network;
  } cases[] = {
      {{}, true, false},
      {{"--network"}, true, true},
      {{"--network", "--network"}, true, true},
      {{"--net"}, false, false},
      {{"-n"}, false, false},
      {{"network"}, false, false},
      {{"--network", "extra"}, false, false},
      {{""}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"keyrental"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    bool network = true;
    bool ok = app::ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &network);
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(ok, c.ok) << shown;
    if (ok) {
      EXPECT_EQ(network, c.network) << shown;
    }
  }
}

TEST(CommandLine, UnknownOptionGivesTheUsageAndExitCodeTwo) {
  test_support::TempDataRoot root("cmd");
  const std::string& dir = root.path();
  for (const char* option : {"--bogus", "-h"}) {
    DriverProcess program;
    ASSERT_TRUE(program.Start(KEYRENTAL_PROGRAM, {option}, dir, "DESK-A", dir + "/err"));
    EXPECT_EQ(program.ReadLine(), "");  // nothing on standard output
    EXPECT_EQ(program.Wait(), 2) << option;
    EXPECT_EQ(program.Errors(), "keyrental: unrecognized argument '" + std::string(option) + "'\n" +
                                    std::string(app::kUsage) +
                                    "\nTry 'keyrental --help' for more information.\n")
        << option;
  }
}

// The network flag reaches ZEKINIT: the tasks run with the station number
// of the machine name; without the flag the program stays single-user.
TEST_F(StationNumber, NetworkFlagStartsTheProgramInNetworkMode) {
  StationNameVariable variable;
  variable.Set("7");
  // The desk's registers, so that the start asks nothing.
  ASSERT_EQ(platform::MakeDosFolder(dataroot::RegisterFolder()), "");
  ASSERT_EQ(dataroot::MakeRegisters(dataroot::AllRegisterNames(), [](const std::string&) {}), "");
  for (bool network : {true, false}) {
    SCOPED_TRACE(network ? "network" : "single-user");
    platform::ScriptConsole console;
    console.Key('1').Key(27);  // "Utlämning." then Esc in the main menu
    platform::SetConsole(&console);
    int station = -1;
    app::DeskTasks tasks;
    tasks.lend_keys = [&station] { station = rm::StationNumber(); };
    EXPECT_EQ(app::RunKeyRental(tasks, network), 0);
    platform::SetConsole(nullptr);
    EXPECT_EQ(station, network ? 7 : 0);
  }
}

}  // namespace
}  // namespace keyrental::network_test
