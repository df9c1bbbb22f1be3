// The station claim between processes: a live desk's number refuses a
// second desk with that number, naming the first; a dead desk's claim does
// not block; different numbers do not touch each other.
#include "registers/station_claim.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "register_fixture.h"

namespace keyrental::registers::testing {
namespace {

class StationClaimTest : public RegisterTest {
 protected:
  void TearDown() override {
    ReleaseStationClaim();
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    RegisterTest::TearDown();
  }
  // Another process claims `station` as `name` and keeps it until killed.
  void HoldInAnotherProcess(int station, const std::string& name) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      ::close(ready[0]);
      std::string refusal = ClaimStation(station, name);
      (void)::write(ready[1], refusal.empty() ? "Y" : "N", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'Y') << "the first claim was refused";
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

}  // namespace
}  // namespace keyrental::registers::testing
