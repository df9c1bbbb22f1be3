// Register maintenance's index walk while another station writes: the walk
// waits for the other station's lock and lists every post, never ending
// early as if the list were over.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "maintenance/register_access.h"
#include "maintenance_fixture.h"
#include "platform/clock.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"

namespace keyrental::maintenance::testing {
namespace {

constexpr int kPosts = 150;

std::string Number(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "P%04d", i);
  return text;
}

class SharedBrowseTest : public MaintenanceTest {};

TEST_F(SharedBrowseTest, TheWalkListsEveryPostWhileAnotherStationWrites) {
  registers::RegisterHandle h = MakeRegister("DELAD", TextFieldsLayout({8, 20}));
  for (int i = 1; i <= kPosts; ++i) Add(h, {Number(i), "namn"});
  ASSERT_EQ(registers::CloseAllRegisters().error, 0);

  // This process becomes the network station BROWSER; it sleeps for real.
  int pauses = 0;
  platform::SetSleeper([&](int ms) {
    ++pauses;
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  });
  registers::ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
  recordmgr::InitRecordManager();
  recordmgr::SetMachineName("BROWSER");
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);

  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  // The writer goes on until the walks have seen it (this pipe's writing
  // end closed) or a minute passes: a loaded machine may walk slowly.
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const std::string path = DataDirectory() + "DELAD";
  pid_t writer = ::fork();
  if (writer == 0) {
    // The station WRITER changes posts over and over (not their key 1
    // texts), holding the lock a few milliseconds each time.
    ::close(started[0]);
    ::close(stop[1]);
    auto stop_asked = [&] {
      pollfd p{stop[0], POLLIN, 0};
      return ::poll(&p, 1, 0) > 0;
    };
    int code = 1;
    try {
      registers::ResetRegistersForTest();
      recordmgr::ResetRecordManagerForTest();
      recordmgr::InitRecordManager();
      recordmgr::SetMachineName("WRITER");
      registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
      registers::RegisterHandle w = 0;
      if (registers::OpenRegister(w, path, 'C').ok()) {
        registers::SelectKey(w, 1);
        (void)::write(started[1], "S", 1);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        code = 0;
        for (int round = 0; std::chrono::steady_clock::now() < end && !stop_asked(); ++round) {
          int32_t number = 1 + round % kPosts;
          registers::HoldRegister(w);
          registers::Post before;
          registers::ReadPost(w, number, before);
          registers::Post after = before;
          after.Field(2) = "namn " + std::to_string(round);
          if (!registers::UpdatePost(w, number, after, before).ok()) code = 1;
          ::usleep(4000);
          registers::ReleaseRegister(w);
          ::usleep(300);
        }
        if (!registers::CloseAllRegisters().ok()) code = 1;
      }
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  ::close(started[1]);
  ::close(stop[0]);
  struct CloseOnReturn {
    int fd;
    ~CloseOnReturn() {
      if (fd >= 0) ::close(fd);
    }
  } stop_writer{stop[1]};
  char byte = 0;
  ASSERT_EQ(::read(started[0], &byte, 1), 1) << "the writer did not start";
  ::close(started[0]);

  registers::RegisterHandle b = 0;
  ASSERT_EQ(registers::OpenRegister(b, path, 'C').error, 0);
  registers::SelectKey(b, 1);
  int walks = 0;
  bool writer_running = true;
  while (writer_running) {
    ClearIndex(b);
    IndexEntry entry;
    int listed = 0;
    std::string last;
    while (NextIndexEntry(b, entry)) {
      ASSERT_LT(last, entry.key_text) << "the walk went back";
      last = entry.key_text;
      ++listed;
    }
    ++walks;
    ASSERT_EQ(listed, kPosts) << "walk " << walks << " ended early";
    if (walks >= 3 && pauses > 0 && stop_writer.fd >= 0) {
      ::close(stop_writer.fd);
      stop_writer.fd = -1;
    }
    int status = 0;
    writer_running = ::waitpid(writer, &status, WNOHANG) == 0;
    if (!writer_running) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    }
  }
  EXPECT_GT(walks, 1);
  // The walks met the writer's lock and waited for it: the test saw the
  // case it is about.
  EXPECT_GT(pauses, 0);
}

}  // namespace
}  // namespace keyrental::maintenance::testing
