// Two stations on one register: a change decided from a post read before
// the lock is refused when another station changed the post meanwhile.
// The other station is a real process (fork) in network mode.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "register_fixture.h"

namespace keyrental::registers::testing {
namespace {

class TwoStationsTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    Make("FIRA", FourKeyLayout());
    // This process is station DESK1 in network mode.
    ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    recordmgr::InitRecordManager();
    recordmgr::SetMachineName("DESK1");
    ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
    h_ = Open("FIRA");
    for (const char* nr : {"1", "2", "3"}) {
      Post post;
      post.Field(1) = nr;
      post.Field(2) = std::string("Namn ") + nr;
      post.Field(3) = "Lund";
      post.Field(4) = std::string("K") + nr;
      int32_t number = 0;
      ASSERT_EQ(AddPost(h_, number, post).error, 0);
    }
  }

  // Runs `change` in another process, station DESK2, on its own opening of
  // the register; true when it ended well.
  bool OtherStation(const std::function<bool(RegisterHandle)>& change) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int code = 1;
      try {
        ResetRegistersForTest();
        recordmgr::ResetRecordManagerForTest();  // closes only this process's handles
        recordmgr::InitRecordManager();
        recordmgr::SetMachineName("DESK2");
        ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
        RegisterHandle other = 0;
        if (OpenRegister(other, Path("FIRA"), 'C').ok()) {
          SelectKey(other, 1);
          code = change(other) && CloseAllRegisters().ok() ? 0 : 1;
        }
      } catch (...) {
        code = 2;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  RegisterHandle h_ = 0;
};

TEST_F(TwoStationsTest, AChangeByAnotherStationIsNotWrittenOver) {
  struct Case {
    const char* what;
    // What the other station does to post 2 after this one read it.
    std::function<bool(RegisterHandle)> other;
  } cases[] = {
      {"changed",
       [](RegisterHandle other) {
         Post before;
         ReadPost(other, 2, before);
         Post after = before;
         after.Field(3) = "Malm\x94";
         return UpdatePost(other, 2, after, before).ok();
       }},
      {"deleted",
       [](RegisterHandle other) {
         Post before;
         ReadPost(other, 2, before);
         return DeletePost(other, 2, before).ok();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool update : {true, false}) {
      SCOPED_TRACE(update ? "UpdatePost" : "DeletePost");
      Post shown;
      ReadPost(h_, 2, shown);
      ASSERT_EQ(shown.header, 0);
      ASSERT_TRUE(OtherStation(c.other));
      Post stored_by_other;
      ReadPost(h_, 2, stored_by_other);
      console_.Clear();
      if (update) {
        Post mine = shown;
        mine.Field(2) = "Skrivet av DESK1";
        EXPECT_EQ(UpdatePost(h_, 2, mine, shown).error, kPostChanged);
      } else {
        EXPECT_EQ(DeletePost(h_, 2, shown).error, kPostChanged);
      }
      ASSERT_EQ(console_.boxes().size(), 1u);
      EXPECT_EQ(console_.boxes()[0], kPostChangedMessage);
      // The other station's change stands, and the lock was given back.
      Post now;
      ReadPost(h_, 2, now);
      EXPECT_EQ(now.header, stored_by_other.header);
      EXPECT_TRUE(PostsEqual(h_, now, stored_by_other));
      EXPECT_FALSE(recordmgr::IsLocked(RegisterFileblock(h_)));
      EXPECT_EQ(CountPosts(h_), c.what == std::string("deleted") ? 2 : 3);
      // Put post 2 back for the next round.
      if (now.header != 0) {
        Post again;
        again.Field(1) = "2";
        again.Field(2) = "Namn 2";
        again.Field(3) = "Lund";
        again.Field(4) = "K2";
        int32_t number = 0;
        ASSERT_EQ(AddPost(h_, number, again).error, 0);
        ASSERT_EQ(number, 2);  // the deleted slot is reused
      } else {
        Post back = now;
        back.Field(3) = "Lund";
        ASSERT_EQ(UpdatePost(h_, 2, back, now).error, 0);
      }
    }
  }
}

TEST_F(TwoStationsTest, AChangeFromThePostAsStoredNowGoesThrough) {
  Post shown;
  ReadPost(h_, 2, shown);
  ASSERT_TRUE(OtherStation([](RegisterHandle other) {
    Post before;
    ReadPost(other, 3, before);  // another post: post 2 stays as shown
    Post after = before;
    after.Field(3) = "Ystad";
    return UpdatePost(other, 3, after, before).ok();
  }));
  Post mine = shown;
  mine.Field(2) = "Ny";
  EXPECT_EQ(UpdatePost(h_, 2, mine, shown).error, 0);
  Post now;
  ReadPost(h_, 2, now);
  EXPECT_EQ(now.Field(2), "Ny");
  ReadPost(h_, 3, now);
  EXPECT_EQ(now.Field(3), "Ystad");
  EXPECT_TRUE(console_.boxes().empty());
  EXPECT_EQ(DeletePost(h_, 2, mine).error, 0);
  EXPECT_EQ(CountPosts(h_), 2);
}

// A desk waiting for another station's lock sleeps: while a station holds
// the lock for 3 seconds, the waiting process's change costs well under half
// a second of processor time, and it goes through once the lock is free.
TEST_F(TwoStationsTest, WaitingForAnotherStationsLockCostsNoProcessorTime) {
  ASSERT_EQ(CloseAllRegisters().error, 0);
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(locked[0]);
    recordmgr::ResetRecordManagerForTest();
    recordmgr::InitRecordManager();
    recordmgr::SetMachineName("HOLDER");
    int code = 1;
    recordmgr::Fileblock* fb = nullptr;
    if (recordmgr::InitNetwork(true).ok() &&
        recordmgr::InitPageBuffers(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget).ok() &&
        recordmgr::OpenFileblock(fb, DosName("FIRA")).ok() && recordmgr::LockFileblock(fb).ok()) {
      (void)::write(locked[1], "L", 1);
      ::usleep(3'000'000);
      code = recordmgr::UnlockFileblock(fb).ok() && recordmgr::CloseFileblock(fb).ok() ? 0 : 1;
    }
    ::_exit(code);
  }
  ::close(locked[1]);
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the holder did not take the lock";
  ::close(locked[0]);
  auto start = std::chrono::steady_clock::now();
  pid_t waiter = ::fork();
  if (waiter == 0) {
    int code = 1;
    try {
      ResetRegistersForTest();
      recordmgr::ResetRecordManagerForTest();
      recordmgr::InitRecordManager();
      recordmgr::SetMachineName("WAITER");
      ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
      RegisterHandle h = 0;
      if (OpenRegister(h, Path("FIRA"), 'C').ok()) {
        Post post;
        post.Field(1) = "9";
        post.Field(2) = "Efter l\x86set";
        post.Field(4) = "K9";
        int32_t number = 0;
        code = AddPost(h, number, post).ok() && CloseAllRegisters().ok() ? 0 : 1;
      }
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  struct rusage usage = {};
  ASSERT_EQ(::wait4(waiter, &status, 0, &usage), waiter);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int holder_status = 0;
  ::waitpid(holder, &holder_status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiting change failed";
  ASSERT_TRUE(WIFEXITED(holder_status) && WEXITSTATUS(holder_status) == 0);
  double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
  EXPECT_GE(waited, 2.0) << "the change did not wait for the lock";
  EXPECT_LT(cpu, 0.5) << "processor time of a " << waited << " s wait";
  // The waiter's post is there.
  h_ = Open("FIRA");
  EXPECT_EQ(CountPosts(h_), 4);
}

// A post that another station changed or deleted between this station's
// step onto its entry and the read of the post disagrees with that entry,
// as a damaged register would; looked at again under the lock it is no
// damage: the read gives the post as it is now and the walk goes on after
// the place the entry had.
TEST_F(TwoStationsTest, APostChangedBetweenTheStepAndTheReadIsNoDamage) {
  struct Case {
    const char* what;
    std::function<bool(RegisterHandle)> other;
    std::vector<int32_t> walk_on;  // the posts ReadNextPost gives afterwards
  } cases[] = {
      {"key field changed",
       [](RegisterHandle other) {
         Post before;
         ReadPost(other, 2, before);
         Post after = before;
         after.Field(1) = "25";
         return UpdatePost(other, 2, after, before).ok();
       },
       {2, 3}},
      {"deleted",
       [](RegisterHandle other) {
         Post before;
         ReadPost(other, 2, before);
         return DeletePost(other, 2, before).ok();
       },
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    SelectKey(h_, 1);
    ASSERT_EQ(FirstPost(h_, 1), 1);
    ASSERT_EQ(StepForward(h_, 1), 2);
    ASSERT_TRUE(OtherStation(c.other));
    console_.Clear();
    Post read;
    try {
      ReadPost(h_, 2, read);
    } catch (const platform::ProgramExit& exit) {
      FAIL() << "stopped: " << exit.message;
    }
    EXPECT_TRUE(console_.boxes().empty());
    EXPECT_FALSE(recordmgr::IsLocked(RegisterFileblock(h_)));
    if (c.walk_on.size() == 2) {
      EXPECT_EQ(read.header, 0);
      EXPECT_EQ(read.Field(1), "25");
    } else {
      EXPECT_NE(read.header, 0);
    }
    std::vector<int32_t> walked;
    for (;;) {
      int32_t number = 0;
      ReadNextPost(h_, number, read);
      if (number == 0) break;
      walked.push_back(number);
    }
    EXPECT_EQ(walked, c.walk_on);
  }
}

// In network mode too, a post that disagrees with its entry under the lock
// is damage: the damage message, and the program stops.
TEST_F(TwoStationsTest, APostThatDisagreesUnderTheLockIsDamage) {
  ASSERT_EQ(CloseAllRegisters().error, 0);
  std::string dat = ReadHost("C/ZEK/NYCKEL/DATA/FIRA.DAT");
  int32_t record_length = static_cast<uint8_t>(dat[12]) | static_cast<uint8_t>(dat[13]) << 8;
  dat[static_cast<size_t>(2 * record_length)] ^= 1;  // post 2's header
  WriteHost("C/ZEK/NYCKEL/DATA/FIRA.DAT", dat);
  ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
  h_ = Open("FIRA");
  ASSERT_EQ(FirstPost(h_, 1), 1);
  ASSERT_EQ(StepForward(h_, 1), 2);
  Post read;
  EXPECT_EQ(ExpectStop([&] {
              ReadPost(h_, 2, read);
              return 0;
            }),
            kRegisterStopExitCode);
  EXPECT_EQ(console_.boxes(), std::vector<std::string>{DamagedRegisterMessage(DosName("FIRA"))});
}

}  // namespace
}  // namespace keyrental::registers::testing
