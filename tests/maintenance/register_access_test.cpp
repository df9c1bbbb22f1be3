// The post view's own index walk and record test: the end of the entries,
// an entry that is not there and a record number past the data file are
// ordinary answers (false); a read that fails on the way (here the medium:
// "drive not ready") is no such answer and stops the program through the
// register layer's error box with the code of the step. Before, every
// failure was taken for the end of the list or a post that is not there.
#include <functional>
#include <string>
#include <vector>

#include "maintenance/register_access.h"
#include "maintenance_fixture.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"

namespace keyrental::maintenance::testing {
namespace {

using platform::FaultInjectingFiles;

class RegisterAccessTest : public MaintenanceTest {
 protected:
  // Register ATKOMST with posts A, B, C, opened afresh: no page of it in
  // the page buffers, so the next step reads the index file.
  registers::RegisterHandle Fresh() {
    registers::RegisterHandle h = MakeRegister("ATKOMST", TextFieldsLayout({5, 10}));
    for (const char* name : {"A", "B", "C"}) Add(h, {name, "namn"});
    EXPECT_EQ(registers::CloseRegister(h).error, 0);
    EXPECT_EQ(registers::OpenRegister(h, DataDirectory() + "ATKOMST", 'C').error, 0);
    registers::SelectKey(h, 1);
    return h;
  }
};

struct AccessCase {
  const char* what;
  std::function<bool(registers::RegisterHandle)> call;
  const char* code;  // of the error box
};

const std::vector<AccessCase> kFailing = {
    {"next entry",
     [](registers::RegisterHandle h) {
       IndexEntry entry;
       return NextIndexEntry(h, entry);
     },
     "06-1"},
    {"previous entry",
     [](registers::RegisterHandle h) {
       IndexEntry entry;
       return PrevIndexEntry(h, entry);
     },
     "06-1"},
    {"find entry",
     [](registers::RegisterHandle h) {
       IndexEntry entry{2, "B    "};
       return FindIndexEntry(h, entry);
     },
     "13-1"},
    {"locate entry",
     [](registers::RegisterHandle h) {
       IndexEntry entry{2, "B    "};
       return LocateIndexEntry(h, entry);
     },
     "13-1"},
    {"test record",
     [](registers::RegisterHandle h) {
       int32_t header = 0;
       return TestRecord(h, 2, &header);
     },
     "10-1"},
};

TEST_F(RegisterAccessTest, AFailingReadIsTheErrorBoxNotTheEndOfTheEntries) {
  for (const AccessCase& c : kFailing) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    registers::RegisterHandle h = Fresh();
    FaultInjectingFiles faults(platform::Files());
    platform::SetFiles(&faults);
    // Read 1 is the dialog file's station entry (every read call looks for
    // other stations' changes first); read 2 is the call's own.
    faults.Arm({FaultInjectingFiles::Op::kRead, 2, platform::kDosDriveNotReady});
    console.Key(13);  // for the box
    std::string stopped;
    try {
      (void)c.call(h);
    } catch (const platform::ProgramExit& exit) {
      stopped = exit.message;
    }
    platform::SetFiles(nullptr);
    EXPECT_TRUE(faults.fired());
    EXPECT_EQ(stopped, std::string("ISAMFEL 10110: Drive not ready >") + c.code + "< !");
  }
}

TEST_F(RegisterAccessTest, TheOrdinaryAnswersStayFalse) {
  registers::RegisterHandle h = Fresh();
  IndexEntry last{3, "C    "};
  ASSERT_TRUE(FindIndexEntry(h, last));
  EXPECT_FALSE(NextIndexEntry(h, last)) << "after the last entry";
  IndexEntry first{1, "A    "};
  ASSERT_TRUE(FindIndexEntry(h, first));
  EXPECT_FALSE(PrevIndexEntry(h, first)) << "before the first entry";
  IndexEntry missing{2, "X    "};
  EXPECT_FALSE(FindIndexEntry(h, missing));
  int32_t header = 0;
  EXPECT_FALSE(TestRecord(h, 9, &header)) << "past the data file";
  EXPECT_FALSE(TestRecord(h, 0, &header));
  EXPECT_TRUE(TestRecord(h, 2, &header));
  EXPECT_EQ(header, 0);
}

}  // namespace
}  // namespace keyrental::maintenance::testing
