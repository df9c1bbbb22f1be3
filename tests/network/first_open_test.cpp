// Several desks opening a register for the first time at the same instant:
// exactly one of them makes the dialog file, every one of them opens the
// Fileblock, and the dialog file ends up holding the station table.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_common.h"
#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"
#include "stations.h"

namespace keyrental::network_test {
namespace {

namespace rm = recordmgr;

// Counts the calls that made a dialog file in this process.
class CreationCounter : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Create(std::string_view n, platform::DosHandle* h) override {
    int error = FileSystemWrapper::Create(n, h);
    if (error == platform::kDosOk && IsDialog(n)) ++made;
    return error;
  }
  int CreateNew(std::string_view n, platform::DosHandle* h) override {
    int error = FileSystemWrapper::CreateNew(n, h);
    if (error == platform::kDosOk && IsDialog(n)) ++made;
    return error;
  }
  int made = 0;

 private:
  static bool IsDialog(std::string_view n) { return n.size() > 4 && n.substr(n.size() - 4) == ".DIA"; }
};

class FirstOpen : public StationsTest {};

TEST_F(FirstOpen, RacingDesksNeverBothMakeTheDialogFile) {
  ASSERT_TRUE(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).ok());
  ASSERT_TRUE(rm::CreateFileblock(kFileblockName, kRecordLength, NetKeys()).ok());
  const std::string dialog = root_ + "/C/DB/NET.DIA";
  constexpr int kDesks = 6;
  constexpr int kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(dialog);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> desks;
    for (int d = 0; d < kDesks; ++d) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        rm::ResetRecordManagerForTest();
        rm::InitRecordManager();
        rm::SetMachineName("DESK" + std::to_string(d + 1));
        CreationCounter counter(platform::Files());
        platform::SetFiles(&counter);
        int code = 10;
        if (rm::InitNetwork(true).ok() &&
            rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).ok()) {
          char byte = 0;
          (void)::read(gate[0], &byte, 1);  // all start when the gate closes
          rm::Fileblock* fb = nullptr;
          rm::Status opened = rm::OpenFileblock(fb, kFileblockName);
          for (int tries = 0; opened.error == rm::kErrOpenLockConflict && tries < 2000; ++tries) {
            ::usleep(1000);
            opened = rm::OpenFileblock(fb, kFileblockName);
          }
          if (opened.ok()) code = counter.made + (rm::CloseFileblock(fb).ok() ? 0 : 20);
        }
        platform::SetFiles(nullptr);
        ::_exit(code);
      }
      desks.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate: every desk's read returns at once
    int made = 0;
    for (pid_t pid : desks) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      int code = WEXITSTATUS(status);
      ASSERT_LE(code, 1) << "a desk did not open the Fileblock (" << code << ")";
      made += code;
    }
    EXPECT_EQ(made, 1) << "desks that made the dialog file";
    // The dialog file holds the lock byte and the marked station table.
    std::ifstream in(dialog, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], '\0');
  }
  // The stations' view agrees: the Fileblock opens and is whole.
  BecomeStation("CHECK");
  rm::Fileblock* fb = nullptr;
  ASSERT_TRUE(rm::OpenFileblock(fb, kFileblockName).ok());
  int32_t used = -1;
  EXPECT_TRUE(rm::UsedRecords(fb, used).ok());
  EXPECT_EQ(used, 0);
  EXPECT_TRUE(rm::CloseFileblock(fb).ok());
}

}  // namespace
}  // namespace keyrental::network_test
