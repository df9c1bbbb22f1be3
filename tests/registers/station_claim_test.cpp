// The claims on the register folder between processes. The station: a
// live desk's number refuses a second desk with that number, naming the
// first; a dead desk's claim does not block; different numbers do not touch
// each other. The mode: network programs share the folder, a single-user
// program has it alone, and the refusal names the mode that holds it. A
// claim file that cannot be claimed (a directory, a link, another user's
// file) refuses with the file and why.
#include "registers/station_claim.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "register_fixture.h"

namespace keyrental::registers::testing {
namespace {

const std::string kFolder = "C:\\ZEK\\NYCKEL\\DATA\\";

class StationClaimTest : public RegisterTest {
 protected:
  void TearDown() override {
    ReleaseStationClaim();
    ReleaseFolderClaim();
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    RegisterTest::TearDown();
  }
  // Another process makes the claim `claim` ("" when made) and keeps it
  // until killed.
  void HoldInAnotherProcess(const std::function<std::string()>& claim) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      ::close(ready[0]);
      std::string refusal = claim();
      (void)::write(ready[1], refusal.empty() ? "Y" : "N", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'Y') << "the first claim was refused";
  }
  void HoldInAnotherProcess(int station, const std::string& name) {
    HoldInAnotherProcess([station, name] { return ClaimStation(station, name); });
  }
  void HoldFolderInAnotherProcess(bool network) {
    HoldInAnotherProcess([network] { return ClaimFaultText(ClaimFolder(kFolder, network)); });
  }
  void KillHolder() {
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = 0;
  }
  pid_t holder_ = 0;
};

TEST_F(StationClaimTest, ALiveStationRefusesItsNumberAndADeadOneDoesNot) {
  HoldInAnotherProcess(17, "DESK-A");
  struct Case {
    int station;
    bool refused;
  } cases[] = {{17, true}, {18, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    std::string refusal = ClaimStation(c.station, "DESK-B");
    if (c.refused) {
      EXPECT_EQ(refusal, "STATION 17 ANV\x8ENDS AV DESK-A ! BYT NAMN MED KEYRENTAL_STATION_NAME !");
      EXPECT_LE(refusal.size(), 80u);
    } else {
      EXPECT_EQ(refusal, "");
    }
    ReleaseStationClaim();
  }
  // The holder ends without a word (kill -9): its claim is stale.
  KillHolder();
  EXPECT_EQ(ClaimStation(17, "DESK-B"), "");
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/STATION.17"), std::string("\0DESK-B", 7));
  // And now DESK-B's claim is the live one.
  ReleaseStationClaim();
  HoldInAnotherProcess(17, "DESK-C");
  EXPECT_NE(ClaimStation(17, "DESK-B").find("AV DESK-C !"), std::string::npos);
}

TEST_F(StationClaimTest, NetworkProgramsShareTheFolderAndASingleUserProgramHasItAlone) {
  const std::string network_held =
      "DATAROTEN ANV\x8ENDS AV ETT PROGRAM I N\x8ETVERKSL\x8EGE, STARTA MED --network !";
  const std::string single_held =
      "DATAROTEN ANV\x8ENDS AV ETT PROGRAM I ENANV\x8ENDARL\x8EGE, AVSLUTA DET F\x99RST !";
  struct Case {
    bool holder_network;
    bool network;
    ClaimFault fault;
    std::string text;
  } cases[] = {
      {true, true, ClaimFault::kNone, ""},
      {true, false, ClaimFault::kHeldNetwork, network_held},
      {false, true, ClaimFault::kHeldSingleUser, single_held},
      {false, false, ClaimFault::kHeldSingleUser, single_held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder_network ? "network" : "single-user") + " holder, " +
                 (c.network ? "network" : "single-user") + " claim");
    HoldFolderInAnotherProcess(c.holder_network);
    Claim claim = ClaimFolder(kFolder, c.network);
    EXPECT_EQ(claim.fault, c.fault);
    EXPECT_EQ(ClaimFaultText(claim), c.text);
    EXPECT_LE(c.text.size(), 80u);
    ReleaseFolderClaim();
    // The holder ends without a word (kill -9): its claim goes with it.
    KillHolder();
    EXPECT_TRUE(ClaimFolder(kFolder, c.network).made());
    ReleaseFolderClaim();
  }
  // A network claim of this program keeps a single-user one of another out,
  // and the other way round.
  ASSERT_TRUE(ClaimFolder(kFolder, true).made());
  HoldInAnotherProcess([] {
    return ClaimFolder(kFolder, false).fault == ClaimFault::kHeldNetwork ? "" : "not refused";
  });
  KillHolder();
  ASSERT_TRUE(ClaimFolder(kFolder, false).made());
  HoldInAnotherProcess([] {
    return ClaimFolder(kFolder, true).fault == ClaimFault::kHeldSingleUser ? "" : "not refused";
  });
}

// Runs `claim` in a process of another user (nobody) when this one is root,
// which file modes do not stop; else here. Its text, or "?" when the
// process could not be run.
std::string AsAnotherUser(const std::function<std::string()>& claim) {
  if (::geteuid() != 0) return claim();
  int result[2];
  if (::pipe(result) != 0) return "?";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    std::string text = "?";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) text = claim();
    (void)::write(result[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

// In place of the claim file: a directory, a link (to nothing, or to a
// file), another user's file without write access. Each refuses with the
// file and why, never a silent run without the claim; nothing is written
// through a link. Only a missing register folder claims nothing and
// refuses nothing.
TEST_F(StationClaimTest, AClaimFileThatCannotBeClaimedRefusesWithTheFileAndWhy) {
  namespace fs = std::filesystem;
  const std::string data = Host("C/ZEK/NYCKEL/DATA");
  const std::string target = Host("C/ZEK/TARGET");
  struct Kind {
    const char* what;
    std::function<void(const std::string& host)> make;
    std::string why;
    bool other_user;
  } kinds[] = {
      {"directory", [](const std::string& host) { fs::create_directory(host); }, " \x8ER EN KATALOG !", false},
      {"dangling link", [&](const std::string& host) { fs::create_symlink(target, host); },
       " \x8ER EN SYMBOLISK L\x8ENK !", false},
      {"link to a file",
       [&](const std::string& host) {
         WriteHost("C/ZEK/TARGET", "kept");
         fs::create_symlink(target, host);
       },
       " \x8ER EN SYMBOLISK L\x8ENK !", false},
      {"another user's file",
       [](const std::string& host) {
         { std::ofstream(host) << std::string(1, '\0'); }
         ::chmod(host.c_str(), 0444);
       },
       " \x8ER SKRIVSKYDDAD !", true},
  };
  struct Claimed {
    std::string file;
    std::function<std::string()> claim;
  } claims[] = {
      {"STATION.17", [] { return ClaimStation(17, "DESK-B"); }},
      {"DESK.LCK", [] { return ClaimFaultText(ClaimFolder(kFolder, true)); }},
      {"DESK.LCK", [] { return ClaimFaultText(ClaimFolder(kFolder, false)); }},
  };
  // Another user reaches the data folder (the temporary root is this user's).
  for (fs::path dir = data; dir != fs::path(root_).parent_path(); dir = dir.parent_path()) {
    ::chmod(dir.c_str(), 0755);
  }
  for (const Kind& kind : kinds) {
    for (const Claimed& c : claims) {
      SCOPED_TRACE(std::string(kind.what) + " as " + c.file);
      const std::string host = data + "/" + c.file;
      kind.make(host);
      std::string text = kind.other_user ? AsAnotherUser(c.claim) : c.claim();
      EXPECT_EQ(text, kFolder + c.file + kind.why);
      EXPECT_LE(text.size(), 80u);
      ReleaseStationClaim();
      ReleaseFolderClaim();
      EXPECT_FALSE(fs::exists(target) && ReadHost("C/ZEK/TARGET") != "kept") << "written through the link";
      fs::remove_all(host);
      fs::remove(target);
    }
  }
  fs::remove_all(data);
  EXPECT_EQ(ClaimStation(17, "DESK-B"), "");
  EXPECT_EQ(ClaimFolder(kFolder, false).fault, ClaimFault::kNotCreated);
  EXPECT_NO_THROW(ClaimThisDesk(false));
}

TEST_F(StationClaimTest, ADeskWhoseNameGivesATakenNumberStopsAtStart) {
  // "AB" and "BA" have the same codes and length: one station number.
  recordmgr::SetMachineName("AB");
  ASSERT_TRUE(recordmgr::InitNetwork(true).ok());
  int station = recordmgr::StationNumber();
  HoldInAnotherProcess(station, "AB");
  recordmgr::SetMachineName("BA");
  ASSERT_TRUE(recordmgr::InitNetwork(true).ok());
  ASSERT_EQ(recordmgr::StationNumber(), station);
  try {
    ClaimThisStation();
    ADD_FAILURE() << "the second desk was not refused";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_NE(exit.message.find("ANV\x8ENDS AV AB !"), std::string::npos) << exit.message;
    EXPECT_NE(exit.message.find("KEYRENTAL_STATION_NAME"), std::string::npos);
  }
  ASSERT_EQ(console_.boxes().size(), 1u);
  // Single-user mode claims nothing.
  ASSERT_TRUE(recordmgr::InitNetwork(false).ok());
  EXPECT_NO_THROW(ClaimThisStation());
}

TEST_F(StationClaimTest, ADeskBesideAProgramOfTheOtherModeStopsAtStartNamingThatMode) {
  HoldFolderInAnotherProcess(true);
  try {
    ClaimThisDesk(false);
    ADD_FAILURE() << "the single-user desk was not refused";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, kRegisterStopExitCode);
    EXPECT_EQ(exit.message, "DATAROTEN ANV\x8ENDS AV ETT PROGRAM I N\x8ETVERKSL\x8EGE, STARTA MED --network !");
  }
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], "DATAROTEN ANV\x8ENDS AV ETT PROGRAM I N\x8ETVERKSL\x8EGE, STARTA MED --network !");
}

}  // namespace
}  // namespace keyrental::registers::testing
