// The whole program's start and its ends: the printer is not reached at
// start-up, a missing register description ends the program with its DOS
// error, a damaged register ends it through the register error box with the
// register stop's exit code and the box's text on standard error.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "app/main_program.h"
#include "desk_fixture.h"
#include "platform/dos_files.h"
#include "registers/registers.h"
#include "registers/station_claim.h"
#include "text/cp437.h"

namespace keyrental::app::testing {
namespace {

class StartUpTest : public DeskTest {
 protected:
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    ::unsetenv("KEYRENTAL_PRINT_TIMEOUT");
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

// A printing limit that cannot be used stops the desk at start as a usage
// error, naming the setting; a good one starts it.
TEST_F(StartUpTest, ABadPrintTimeoutIsAUsageErrorNamingTheSetting) {
  for (const char* value : {"abc", "0", "3601", "-5", "2.5"}) {
    SCOPED_TRACE(value);
    ::setenv("KEYRENTAL_PRINT_TIMEOUT", value, 1);
    std::string errors;
    EXPECT_EQ(RunToEnd(&errors), 2);
    EXPECT_EQ(errors, "keyrental: KEYRENTAL_PRINT_TIMEOUT='" + std::string(value) +
                          "' is not a number of seconds from 1 to 3600\n");
  }
  ::setenv("KEYRENTAL_PRINT_TIMEOUT", "5", 1);
  Keys("0");
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), 0);
  EXPECT_EQ(errors, "");
}

TEST_F(StartUpTest, AMissingRegisterDescriptionEndsWithItsDosError) {
  std::filesystem::remove(DataFile("KUNDREG.SYS"));
  Keys("41");
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), 2);
  EXPECT_NE(errors.find("keyrental: run-time error 2: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("KUNDREG.SYS"), std::string::npos) << errors;
}

TEST_F(StartUpTest, ADamagedRegisterEndsThroughTheErrorBoxWithANonZeroExitAndItsText) {
  {
    std::ofstream damaged(DataFile("NYCKREG.DAT"), std::ios::binary | std::ios::trunc);
    damaged << "not a data file";
  }
  Keys("1").Dismiss();
  std::string errors;
  EXPECT_EQ(RunToEnd(&errors), registers::kRegisterStopExitCode);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("ISAMFEL ", 0), 0u) << Boxes()[0];
  EXPECT_NE(Boxes()[0].find(">06-1< !"), std::string::npos) << Boxes()[0];
  EXPECT_EQ(errors, "keyrental: " + Boxes()[0] + "\n");
}

// A second program started single-user on registers another program has
// open: the guard lock on the dialog file refuses it. It must not end as if
// all went well: the box, then a non-zero exit and the box's text on
// standard error once the terminal is restored.
TEST_F(StartUpTest, ASecondSingleUserProgramOnOpenRegistersEndsNonZeroWithTheBoxOnStderr) {
  const std::string dialog = "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.DIA";
  platform::DosHandle first = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Create(dialog, &first), platform::kDosOk);
  size_t done = 0;
  ASSERT_EQ(platform::Files().Write(first, "", 1, &done), platform::kDosOk);
  // The first program's guard: byte 0x7FFFFFF0 of the dialog file.
  ASSERT_EQ(platform::Files().Lock(first, 0x7FFFFFF0u, 1), platform::kDosOk);
  Keys("1").Dismiss();
  std::string errors;
  int code = RunToEnd(&errors);
  platform::Files().Close(first);
  EXPECT_EQ(code, registers::kRegisterStopExitCode);
  EXPECT_NE(code, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "ISAMFEL 10355: A lock prevents the operation >06-1< !");
  EXPECT_EQ(errors, "keyrental: ISAMFEL 10355: A lock prevents the operation >06-1< !\n");
}

// Refuses opening a register file for reading and writing, as a file without
// write permission does for a user who is not root (these tests run as root,
// which permission bits do not stop, so the refusal is injected).
class RefuseWriting : public platform::FileSystemWrapper {
 public:
  RefuseWriting(platform::FileSystem& target, std::string suffix)
      : FileSystemWrapper(target), suffix_(std::move(suffix)) {}
  int Open(std::string_view name, platform::OpenMode mode, platform::DosHandle* handle) override {
    bool writing = mode != platform::OpenMode::kReadOnly;
    if ((writing || suffix_ == ".SYS") && name.ends_with(suffix_)) {
      *handle = platform::kNoHandle;
      return platform::kDosAccessDenied;
    }
    return FileSystemWrapper::Open(name, mode, handle);
  }

 private:
  std::string suffix_;
};

// A register file that is a symbolic link or cannot be opened for writing
// (the description: for reading) stops the program with a message naming
// that file, not with a generic "ISAMFEL 10140" or a lock conflict, and
// nothing is written through the link.
TEST_F(StartUpTest, ALinkedOrReadOnlyRegisterFileStopsWithAMessageNamingIt) {
  struct Case {
    const char* file;
    bool link;
    const char* message;
  } cases[] = {
      {"NYCKREG.DAT", true, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.DAT \x8E" "R EN SYMBOLISK L\x8E" "NK !"},
      {"NYCKREG.IX", true, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.IX \x8E" "R EN SYMBOLISK L\x8E" "NK !"},
      {"NYCKREG.DIA", true, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.DIA \x8E" "R EN SYMBOLISK L\x8E" "NK !"},
      {"NYCKREG.SYS", true, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.SYS \x8E" "R EN SYMBOLISK L\x8E" "NK !"},
      {"NYCKREG.DAT", false, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.DAT \x8E" "R SKRIVSKYDDAD !"},
      {"NYCKREG.IX", false, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.IX \x8E" "R SKRIVSKYDDAD !"},
      {"NYCKREG.SYS", false, "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.SYS KAN EJ L\x8E" "SAS !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.link ? " link" : " read-only"));
    TearDown();
    SetUp();
    std::string host = DataFile(c.file);
    std::string target = std::string("target-") + c.file;
    std::string moved = work_ + "/" + target;
    std::unique_ptr<RefuseWriting> refuse;
    if (c.link) {
      // A planted link: the real file moved away, the link pointing at it
      // (for the dialog file a link to a file that does not exist yet).
      if (std::filesystem::exists(host)) std::filesystem::rename(host, moved);
      std::filesystem::create_symlink(moved, host);
    } else {
      refuse = std::make_unique<RefuseWriting>(platform::Files(),
                                               std::string(c.file).substr(7));
      platform::SetFiles(refuse.get());
    }
    std::string before = WorkFile(target);
    size_t boxes_before = Boxes().size();  // the console keeps earlier cases' pages
    Keys("1").Dismiss();
    std::string errors;
    int code = RunToEnd(&errors);
    platform::SetFiles(nullptr);
    EXPECT_EQ(code, registers::kRegisterStopExitCode);
    ASSERT_EQ(Boxes().size(), boxes_before + 1);
    EXPECT_EQ(Boxes().back(), text::Cp437ToUtf8(c.message));
    EXPECT_EQ(errors, "keyrental: " + text::Cp437ToUtf8(c.message) + "\n");
    if (c.link) {
      EXPECT_EQ(WorkFile(target), before);
      EXPECT_TRUE(std::filesystem::is_symlink(host));
    }
  }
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

// The desk started beside a program of the other mode, or beside another
// single-user one (another process holds the claim of the register folder):
// before the main menu and before any register is opened, the box naming
// the mode that holds the folder, the register stop's exit code and the
// box's text on standard error.
TEST_F(StartUpTest, ADeskBesideAProgramOfTheOtherModeStopsAtStartNamingIt) {
  const std::string network_holds = "DATAROTEN ANVÄNDS AV ETT PROGRAM I NÄTVERKSLÄGE, STARTA MED --network !";
  const std::string single_holds = "DATAROTEN ANVÄNDS AV ETT PROGRAM I ENANVÄNDARLÄGE, AVSLUTA DET FÖRST !";
  struct Case {
    bool holder_network;
    bool network;
    std::string box;
  } cases[] = {
      {true, false, network_holds},
      {false, true, single_holds},
      {false, false, single_holds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder_network ? "network" : "single-user") + " holder, " +
                 (c.network ? "network" : "single-user") + " desk");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
      bool made = registers::ClaimFolder("C:\\ZEK\\NYCKEL\\DATA\\", c.holder_network).made();
      (void)::write(ready[1], made ? "Y" : "N", 1);
      for (;;) ::pause();
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(answer, 'Y');
    console.pages.clear();
    Dismiss();
    std::ostringstream errors;
    int code = RunToExitCode([] {}, errors, c.network);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(code, registers::kRegisterStopExitCode);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(errors.str(), "keyrental: " + c.box + "\n");
    EXPECT_FALSE(Showed("HUVUDMENY"));
    EXPECT_FALSE(std::filesystem::exists(DataFile("UTREG.DIA")));
  }
}

}  // namespace
}  // namespace keyrental::app::testing
