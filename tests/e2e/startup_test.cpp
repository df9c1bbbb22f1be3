// The whole program's start and its ends: the printer is not reached at
// start-up, a missing register description ends the program with its DOS
// error, a damaged register ends it through the register error box with 0.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/main_program.h"
#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

class StartUpTest : public DeskTest {
 protected:
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    DeskTest::TearDown();
  }
  std::string DataFile(const std::string& name) const { return root_ + "/C/ZEK/NYCKEL/DATA/" + name; }

  int RunToEnd(std::string* errors) {
    std::ostringstream out;
    int restores = 0;
    int code = RunToExitCode([&] { ++restores; }, out);
    EXPECT_EQ(restores, 1);
    *errors = out.str();
    return code;
  }
};

TEST_F(StartUpTest, ThePrinterIsNotReachedWhenNothingIsPrinted) {
  std::string device = work_ + "/lpt1.txt";
  ::setenv("KEYRENTAL_LPT1", device.c_str(), 1);
  Keys("3").Esc().Keys("4").Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(device));
}

TEST_F(StartUpTest, AMissingRegisterDescriptionEndsWithItsDosError) {
  std::filesystem::remove(DataFile("KUNDREG.SYS"));
  Keys("41");
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), 2);
  EXPECT_NE(errors.find("keyrental: run-time error 2: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("KUNDREG.SYS"), std::string::npos) << errors;
}

TEST_F(StartUpTest, ADamagedRegisterEndsThroughTheErrorBoxWithZero) {
  {
    std::ofstream damaged(DataFile("NYCKREG.DAT"), std::ios::binary | std::ios::trunc);
    damaged << "not a data file";
  }
  Keys("1").Dismiss();
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("ISAMFEL ", 0), 0u) << Boxes()[0];
  EXPECT_NE(Boxes()[0].find(">06-1< !"), std::string::npos) << Boxes()[0];
  EXPECT_EQ(errors, "");
}

// Ctrl-C in the lending date ends the program while three registers are
// open: the record manager's exit handling still closes them, so nothing is
// left locked and no dialog file stays behind.
TEST_F(StartUpTest, CtrlCInsideATaskStillClosesEveryRegister) {
  Keys("1").console.Key(3);
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), 0);
  EXPECT_EQ(errors, "");
  for (const char* name : {"NYCKREG", "KUNDREG", "UTREG"}) {
    EXPECT_FALSE(std::filesystem::exists(DataFile(std::string(name) + ".DIA"))) << name;
    std::ifstream data(DataFile(std::string(name) + ".DAT"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(data), {});
    ASSERT_GT(bytes.size(), 20u) << name;
    EXPECT_EQ(bytes[20], 0) << name << ": update flag";
  }
}

}  // namespace
}  // namespace keyrental::app::testing
