// Running converter programs by DOS name.
#include "platform/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/dos_names.h"
#include "support/temp_root.h"

namespace keyrental::platform {
namespace {

namespace fs = std::filesystem;

// Runs small shell scripts under DOS names and checks what RunProgram reports about them. Each
// test gets its own temporary root, in which C/ZEK/PRINTER stands for C:\ZEK\PRINTER. A test
// writes a script there, passes its DOS path to RunProgram and then reads the marker file, which
// shows whether the script really ran. In the result, ran tells whether the program started and
// status how it ended.
class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("programs");
    root_ = temp_root_->path();
    fs::create_directories(root_ / "C" / "ZEK" / "PRINTER");
  }
  void TearDown() override { temp_root_.reset(); }

  fs::path Printer(const std::string& name) const { return root_ / "C" / "ZEK" / "PRINTER" / name; }
  fs::path Marker() const { return root_ / "ran.txt"; }

  // A shell script that records its argument count and its standard input.
  void WriteScript(const std::string& name, const std::string& body, fs::perms perms) {
    std::ofstream out(Printer(name));
    out << "#!/bin/sh\n" << body << "\n";
    // Closed before the script is run: the text must be on file, and Linux can refuse to execute a
    // file that is still open for writing.
    out.close();
    fs::permissions(Printer(name), perms);
  }
  std::string MarkerText() const {
    std::ifstream in(Marker());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  fs::path root_;
};

constexpr fs::perms kExecutable = fs::perms::owner_all;
constexpr fs::perms kNotExecutable = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(RunProgramTest, RunsMappedProgramWithoutArgumentsAndWaits) {
  // The marker is written only after the sleep, so a RunProgram that returned early would find no
  // text to compare.
  WriteScript("ZEK_ROM8.EXE",
              "sleep 0.2\necho \"args=$# in=$(readlink /proc/self/fd/0)\" > '" + Marker().string() +
                  "'",
              kExecutable);
  ProgramRun run = RunProgram("C:\\ZEK\\PRINTER\\ZEK_ROM8.EXE");
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  // Written before RunProgram returned: the caller waited for the end.
  EXPECT_EQ(MarkerText(), "args=0 in=/dev/null\n");
}

TEST_F(RunProgramTest, DosNameIsMatchedCaseInsensitively) {
  WriteScript("zek_asc7.exe", "echo ok > '" + Marker().string() + "'", kExecutable);
  EXPECT_TRUE(RunProgram("c:\\zek\\printer\\ZEK_ASC7.EXE").ran);
  EXPECT_EQ(MarkerText(), "ok\n");
}

TEST_F(RunProgramTest, ExitCodeAndSignalAreReported) {
  WriteScript("EXIT3.EXE", "exit 3", kExecutable);
  WriteScript("KILLED.EXE", "kill -KILL $$", kExecutable);
  ProgramRun exited = RunProgram("C:\\ZEK\\PRINTER\\EXIT3.EXE");
  EXPECT_TRUE(exited.ran);
  EXPECT_EQ(exited.status, 3);
  ProgramRun killed = RunProgram("C:\\ZEK\\PRINTER\\KILLED.EXE");
  EXPECT_TRUE(killed.ran);
  // A program ended by a signal reports 128 plus the signal number, as a shell does: SIGKILL is 9,
  // which gives 137.
  EXPECT_EQ(killed.status, 128 + 9);
}

TEST_F(RunProgramTest, MissingNotExecutableOrDirectoryDoesNotRun) {
  WriteScript("PLAIN.EXE", "echo ran > '" + Marker().string() + "'", kNotExecutable);
  fs::create_directories(Printer("DIR.EXE"));
  fs::permissions(Printer("DIR.EXE"), fs::perms::owner_all);
  {
    // Executable but without a "#!" line, so the kernel rejects it. A launch through a shell or
    // execvp would fall back to sh and leave the marker.
    std::ofstream no_shebang(Printer("NOHASH.EXE"));
    no_shebang << "echo ran > '" << Marker().string() << "'\n";
  }
  fs::permissions(Printer("NOHASH.EXE"), kExecutable);

  for (const char* name : {"C:\\ZEK\\PRINTER\\MISSING.EXE", "C:\\ZEK\\PRINTER\\PLAIN.EXE",
                           "C:\\ZEK\\PRINTER\\DIR.EXE", "C:\\ZEK\\PRINTER\\NOHASH.EXE",
                           "C:\\NOWHERE\\ZEK_ROM8.EXE"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(RunProgram(name).ran);
  }
  EXPECT_FALSE(fs::exists(Marker()));
}

}  // namespace
}  // namespace keyrental::platform
