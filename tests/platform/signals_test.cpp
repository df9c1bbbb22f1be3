// Ending signals and resizes: flags, wake pipe, ProgramExit, the second signal.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

#include "platform/program_exit.h"

namespace keyrental::platform {
namespace {

// Raises real signals in the test process and checks what the handlers leave behind: a pending
// ending signal, a resize flag and a wake descriptor that poll sees as readable. The poll has a
// zero timeout, so looking at the descriptor never blocks a test. This state belongs to the whole
// process, so the fixture installs the handlers and clears it before each test and clears it again
// afterwards. Cases that may end the process run in a death test's child.
bool WakeReadable() {
  struct pollfd p = {SignalWakeFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ResetSignalsForTest();
  }
  void TearDown() override { ResetSignalsForTest(); }
};

TEST_F(SignalsTest, EndingSignalsSetTheFlagWakeAndThrowProgramExitZero) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    ResetSignalsForTest();
    EXPECT_FALSE(ExitRequested());
    EXPECT_FALSE(WakeReadable());
    EXPECT_NO_THROW(ThrowIfExitRequested());

    raise(sig);
    // No waiting is needed: raise returns only after the handler has run.
    EXPECT_EQ(PendingExitSignal(), sig);
    EXPECT_TRUE(WakeReadable());
    try {
      ThrowIfExitRequested();
      ADD_FAILURE() << "no ProgramExit";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    DrainSignalWake();
    EXPECT_FALSE(WakeReadable());
  }
}

TEST_F(SignalsTest, ResizeIsReportedOnceAndDoesNotEnd) {
  EXPECT_FALSE(TakeResize());
  raise(SIGWINCH);
  // Two resizes before the first TakeResize merge into one report.
  raise(SIGWINCH);
  EXPECT_TRUE(WakeReadable());
  EXPECT_TRUE(TakeResize());
  EXPECT_FALSE(TakeResize());
  EXPECT_FALSE(ExitRequested());
}

TEST_F(SignalsTest, InstallingTwiceKeepsOnePipe) {
  int fd = SignalWakeFd();
  ASSERT_GE(fd, 0);
  InstallSignalHandlers();
  EXPECT_EQ(SignalWakeFd(), fd);
}

TEST(SignalsDeathTest, SecondSignalBeforeTheFirstWasSeenEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 7 is reached only if the second SIGTERM did not end the child, and then the
  // expectation fails.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ResetSignalsForTest();
        raise(SIGTERM);  // only flagged
        raise(SIGTERM);  // not yet acted on: the default action ends the process
        std::_Exit(7);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(SignalsDeathTest, OneSignalAloneDoesNotEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 7 means the child survived and saw the flag; code 1 would mean that the signal was lost.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ResetSignalsForTest();
        raise(SIGHUP);
        std::_Exit(ExitRequested() ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace keyrental::platform
