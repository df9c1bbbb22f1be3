// The wait policy: back-off through the sleeper, the long-wait message,
// Esc where cancelling is allowed, the limits.
#include "registers/lock_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "screen/messages.h"
#include "screen/screen.h"

namespace keyrental::registers {
namespace {

// The error number passed as the one worth retrying; any other result ends the wait.
constexpr int kConflict = 10330;

// Runs the wait without real time. The sleeper only records the pauses, and their sum stands for
// the time that has passed.
class LockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsole(&console_);
    platform::SetSleeper([this](int ms) {
      sleeps_.push_back(ms);
      // Runs after the pause is recorded and before the next attempt, so a test can look at the
      // screen in the middle of a wait.
      if (on_sleep_) on_sleep_();
    });
    screen::InitScreen();
  }
  // The sleeper captures this fixture and the console is its member, so both must be detached
  // before the fixture is destroyed.
  void TearDown() override {
    platform::SetSleeper({});
    platform::SetConsole(nullptr);
  }
  // An attempt that meets the lock `busy` times, then succeeds.
  std::function<Status()> BusyFor(int busy) {
    // The count lives in the fixture, not in the lambda. A test that waits more than once must set
    // attempts_ to 0 each time.
    return [this, busy] {
      ++attempts_;
      return attempts_ <= busy ? Status{kConflict} : Status{};
    };
  }
  int64_t Slept() const {
    int64_t total = 0;
    for (int ms : sleeps_) total += ms;
    return total;
  }

  platform::ScriptConsole console_;
  std::vector<int> sleeps_;
  std::function<void()> on_sleep_;
  int attempts_ = 0;
};

// Twelve conflicts mean 13 attempts with a pause between each two. With limits of 1 and 50 ms the
// steps are 1, 2, 4, 8, 16, 32 and then 50, so the last pauses are at full length.
TEST_F(LockWaitTest, PausesGrowFromOneToFiftyMillisecondsAndNeverSpin) {
  ASSERT_TRUE(RetryWhileLocked(WaitOptions{}, kConflict, BusyFor(12)).ok());
  EXPECT_EQ(attempts_, 13);
  ASSERT_EQ(sleeps_.size(), 12u);
  int step = kFirstPauseMs;
  for (int ms : sleeps_) {
    // Jitter keeps each pause within [3/4 of the step, the step], at least 1.
    EXPECT_GE(ms, std::max(1, step * 3 / 4));
    EXPECT_LE(ms, step);
    step = std::min(step * 2, kLongestPauseMs);
  }
  EXPECT_GE(sleeps_.back(), kLongestPauseMs * 3 / 4);
}

TEST_F(LockWaitTest, JitterSpreadsTheLongestPause) {
  // A fixed start value makes the run repeatable. NextPause must change the state on each call, or
  // all 40 pauses would be equal.
  uint32_t state = 12345;
  std::vector<int> seen;
  for (int i = 0; i < 40; ++i) seen.push_back(NextPause(kLongestPauseMs, state));
  std::sort(seen.begin(), seen.end());
  EXPECT_GE(seen.front(), 37);
  EXPECT_LE(seen.back(), 50);
  EXPECT_NE(seen.front(), seen.back()) << "no jitter";
}

// Neither success nor an error other than the conflict may cost a pause: one attempt, and the
// status is handed back as it came.
TEST_F(LockWaitTest, OtherErrorsAndSuccessEndTheWaitAtOnce) {
  struct Case {
    Status first;
    int attempts;
  } cases[] = {{Status{}, 1}, {Status{10010}, 1}};
  for (const Case& c : cases) {
    attempts_ = 0;
    sleeps_.clear();
    Status got = RetryWhileLocked(WaitOptions{}, kConflict, [&] {
      ++attempts_;
      return c.first;
    });
    EXPECT_EQ(got, c.first);
    EXPECT_EQ(attempts_, c.attempts);
    EXPECT_TRUE(sleeps_.empty());
  }
}

// The message shows on row 19, where the other timed messages show; row
// 25, the legend's frame, is never written (its last cell would scroll the
// screen on the PC).
TEST_F(LockWaitTest, MessageComesAfterThreeSecondsOnRow19AndGoesWithTheWait) {
  screen::KeyHelpTable legend{};
  legend[0] = {"F1=Hj\x84lp", "", "", "ESC=Avbryt"};
  screen::KeyHelpBar(legend, 1);
  screen::PresentScreen();
  std::vector<bool> shown_at;  // at each sleep: is the message on screen?
  std::string row_while_waiting;
  std::vector<std::string> frame_while_waiting;
  on_sleep_ = [&] {
    shown_at.push_back(console_.Row(19).find("ANNAN STATION") != std::string::npos);
    row_while_waiting = console_.Row(19);
    frame_while_waiting.push_back(console_.Row(25));
  };
  const std::string before = console_.Row(19);
  const std::string frame = console_.Row(25);
  ASSERT_NE(frame.find("\u255a"), std::string::npos) << "the legend's frame: " << frame;
  // Long enough for about 4 seconds of pauses.
  ASSERT_TRUE(RetryWhileLocked(WaitOptions{}, kConflict, BusyFor(100)).ok());
  ASSERT_GE(Slept(), kNoticeAfterMs);
  int64_t slept = 0;
  for (size_t i = 0; i < sleeps_.size(); ++i) {
    // Shown from the first sleep after 3 s had passed, not before.
    EXPECT_EQ(shown_at[i], slept >= kNoticeAfterMs) << "sleep " << i << " after " << slept << " ms";
    EXPECT_EQ(frame_while_waiting[i], frame) << "sleep " << i;
    slept += sleeps_[i];
  }
  EXPECT_EQ(row_while_waiting.rfind("V\u00c4NTAR P\u00c5 ANNAN STATION ...", 0), 0u) << row_while_waiting;
  // The wait is over: the screen is shown as it was.
  EXPECT_EQ(console_.Row(19), before);
  EXPECT_EQ(console_.Row(25), frame);
}

// Esc lies in the keyboard buffer from the beginning, but takes effect only after the notice time,
// so the cancelled wait still lasts that long. Without permission all 200 conflicts are waited out
// and the key stays for the program to read.
TEST_F(LockWaitTest, EscCancelsOnlyWhereTheCallerAllowsIt) {
  struct Case {
    bool esc_cancels;
    int expected_error;
  } cases[] = {{true, kWaitCancelled}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.esc_cancels);
    attempts_ = 0;
    sleeps_.clear();
    console_.Key(27);  // pressed at once; read only once the message shows
    WaitOptions options;
    options.esc_cancels = c.esc_cancels;
    Status got = RetryWhileLocked(options, kConflict, BusyFor(200));
    EXPECT_EQ(got.error, c.expected_error);
    if (c.esc_cancels) {
      EXPECT_GE(Slept(), kNoticeAfterMs);
      EXPECT_LT(attempts_, 200);
    } else {
      EXPECT_EQ(attempts_, 201);
      EXPECT_EQ(console_.keys_left(), 1u) << "a wait that cannot be cancelled leaves the keys";
      // Takes the unread Esc away, so that no key is carried over.
      console_.ReadKeyByte();
    }
  }
}

TEST_F(LockWaitTest, ACancellableWaitSaysHowToCancel) {
  std::string row_while_waiting;
  on_sleep_ = [&] { row_while_waiting = console_.Row(19); };
  WaitOptions options;
  options.esc_cancels = true;
  ASSERT_TRUE(RetryWhileLocked(options, kConflict, BusyFor(100)).ok());
  EXPECT_NE(row_while_waiting.find("ANNAN STATION ... ESC AVBRYTER !"), std::string::npos)
      << row_while_waiting;
}

// The second value limits the attempts and the third the total pause in milliseconds; 0 switches a
// limit off. Pauses soon reach at least 37 ms, so 200 ms is used up after about a dozen attempts,
// well below the 30 allowed here.
TEST_F(LockWaitTest, LimitsGiveUpWithTheConflictNumber) {
  struct Case {
    WaitOptions options;
    int max_attempts;
  } cases[] = {
      {WaitOptions{false, 50, 0, {}}, 50},
      {WaitOptions{false, 0, 200, {}}, 30},
  };
  for (const Case& c : cases) {
    attempts_ = 0;
    Status got = RetryWhileLocked(c.options, kConflict, BusyFor(1000));
    // Giving up returns the conflict itself, which the caller can tell apart from kWaitCancelled.
    EXPECT_EQ(got.error, kConflict);
    EXPECT_LE(attempts_, c.max_attempts);
    EXPECT_GE(attempts_, 2);
  }
}

// The wait goes on long after the notice time, yet the caller's function must run only once.
TEST_F(LockWaitTest, CallersOwnNoticeReplacesTheScreenMessage) {
  int notices = 0;
  WaitOptions options;
  options.long_wait_notice = [&] { ++notices; };
  ASSERT_TRUE(RetryWhileLocked(options, kConflict, BusyFor(150)).ok());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(console_.Row(25).find("ANNAN STATION"), std::string::npos);
}

}  // namespace
}  // namespace keyrental::registers
