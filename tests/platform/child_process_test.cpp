// The children of printing with real processes: spool commands and
// converters that sleep, never read, or ignore SIGTERM are stopped at the
// time limit or when cancelled, with their whole process group; none of
// them can open the terminal; the limit's setting is checked.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/printer_device.h"
#include "platform/programs.h"
#include "support/temp_root.h"
#include "support/test_deadline.h"
#include "support/tmux_session.h"

namespace keyrental::platform {
namespace {

namespace fs = std::filesystem;
using test_support::GroupGone;
using test_support::ReadPid;
using test_support::TestDeadline;
using test_support::WaitUntil;

// A sleeping child would take 20 s; stopped, it takes the limit (1 s) and
// the grace (1 s) at most, with room for a loaded machine.
constexpr long long kStoppedWithinMs = 10000;

long long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("children");
    root_ = temp_root_->path();
    fs::create_directories(root_ / "C" / "ZEK" / "PRINTER");
    ::setenv("KEYRENTAL_PRINT_TIMEOUT", "1", 1);
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_PRINT_TIMEOUT");
    ::unsetenv("KEYRENTAL_LPT1");
    temp_root_.reset();
  }
  std::string PidFile() const { return (root_ / "pid").string(); }
  // Waits for the child to have written its pid, then for its group to go.
  void ExpectGroupGone() {
    pid_t group = ReadPid(PidFile());
    ASSERT_GT(group, 1) << "the child never wrote its pid";
    EXPECT_TRUE(WaitUntil([&] { return GroupGone(group); }, 5000)) << "process group " << group << " is left";
  }
  void WriteConverter(const std::string& body) {
    fs::path path = root_ / "C" / "ZEK" / "PRINTER" / "ZEK_ROM8.EXE";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  fs::path root_;
};

struct StuckSpooler {
  const char* name;
  const char* command;  // after "echo $$ > PID; "
  size_t bytes;         // written before the close
  bool fails_at_write;  // the write gives up (the pipe stays full), else the close
};

void PrintTo(const StuckSpooler& spooler, std::ostream* out) { *out << spooler.name; }

class StuckSpoolerTest : public ChildProcessTest, public ::testing::WithParamInterface<StuckSpooler> {};

TEST_P(StuckSpoolerTest, IsStoppedAtTheLimitWithItsWholeGroup) {
  TestDeadline deadline(60);
  const StuckSpooler& spooler = GetParam();
  std::string setting = "|echo $$ > '" + PidFile() + "'; " + spooler.command;
  ::setenv("KEYRENTAL_LPT1", setting.c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  PrinterSink sink(PrinterDevice::kLpt1);
  SinkResult written = sink.Write(std::string(spooler.bytes, 'x'));
  SinkResult closed = sink.Close();
  SinkResult failed = spooler.fails_at_write ? written : closed;
  EXPECT_EQ(failed.problem, SinkProblem::kTimedOut) << written.what << " / " << closed.what;
  EXPECT_EQ(failed.code, 1);  // the limit in seconds
  EXPECT_NE(failed.what.find("no progress in 1 s"), std::string::npos) << failed.what;
  if (spooler.fails_at_write) {
    EXPECT_TRUE(closed.ok()) << closed.what;
  }
  EXPECT_LT(ElapsedMs(start), kStoppedWithinMs);
  ExpectGroupGone();
}

INSTANTIATE_TEST_SUITE_P(
    Spoolers, StuckSpoolerTest,
    ::testing::Values(StuckSpooler{"sleeps_after_reading_nothing", "sleep 20", 100, false},
                      StuckSpooler{"never_reads_a_long_printout", "sleep 20", 1 << 20, true},
                      StuckSpooler{"reads_then_hangs", "head -c 10 > /dev/null; sleep 20", 1 << 20, true},
                      StuckSpooler{"ignores_sigterm", "trap '' TERM; sleep 20", 100, false},
                      StuckSpooler{"leaves_a_child_behind", "sleep 20 & sleep 20", 100, false}),
    [](const ::testing::TestParamInfo<StuckSpooler>& case_info) { return std::string(case_info.param.name); });

// A spool command that takes a long printout slowly, but steadily, is no
// stuck one: each block taken starts the limit again.
TEST_F(ChildProcessTest, ASlowButSteadySpoolerIsNotStopped) {
  TestDeadline deadline(60);
  fs::path out = root_ / "job", chunk = root_ / "chunk";
  std::string setting = "|while head -c 32768 > '" + chunk.string() + "' && [ -s '" + chunk.string() +
                        "' ]; do cat '" + chunk.string() + "' >> '" + out.string() + "'; sleep 0.4; done";
  ::setenv("KEYRENTAL_LPT1", setting.c_str(), 1);
  PrinterSink sink(PrinterDevice::kLpt1);
  std::string job(6 * 65536, 'y');  // some 12 pauses of 0.4 s: longer than the limit in all
  SinkResult written = sink.Write(job);
  SinkResult closed = sink.Close();
  EXPECT_TRUE(written.ok()) << written.what;
  EXPECT_TRUE(closed.ok()) << closed.what;
  EXPECT_EQ(fs::file_size(out), job.size());
}

// `cancelled` (the clerk's Esc) stops the command at once, at the close and
// while a long printout waits for room in the pipe.
TEST_F(ChildProcessTest, CancellingStopsTheSpoolCommandAndItsGroup) {
  TestDeadline deadline(60);
  ::setenv("KEYRENTAL_PRINT_TIMEOUT", "600", 1);
  for (size_t bytes : {size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE(bytes);
    fs::remove(PidFile());
    std::string setting = "|echo $$ > '" + PidFile() + "'; sleep 20";
    ::setenv("KEYRENTAL_LPT1", setting.c_str(), 1);
    int asked = 0;
    auto start = std::chrono::steady_clock::now();
    PrinterSink sink(PrinterDevice::kLpt1, [&asked] { return ++asked == 3; });
    SinkResult written = sink.Write(std::string(bytes, 'x'));
    SinkResult closed = sink.Close();
    SinkResult failed = written.ok() ? closed : written;
    EXPECT_EQ(failed.problem, SinkProblem::kCancelled) << failed.what;
    EXPECT_EQ(asked, 3);
    EXPECT_LT(ElapsedMs(start), kStoppedWithinMs);
    ExpectGroupGone();
  }
}

struct StuckConverter {
  const char* name;
  const char* body;  // after "echo $$ > PID"
  bool cancel;       // cancelled on the first question, else the limit (1 s)
};

void PrintTo(const StuckConverter& converter, std::ostream* out) { *out << converter.name; }

class StuckConverterTest : public ChildProcessTest, public ::testing::WithParamInterface<StuckConverter> {};

TEST_P(StuckConverterTest, IsStoppedWithItsWholeGroup) {
  TestDeadline deadline(60);
  const StuckConverter& converter = GetParam();
  WriteConverter("echo $$ > '" + PidFile() + "'\n" + converter.body);
  auto start = std::chrono::steady_clock::now();
  ProgramRun run = RunProgram("C:\\ZEK\\PRINTER\\ZEK_ROM8.EXE", [&converter] { return converter.cancel; });
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.end, converter.cancel ? ChildEnd::kCancelled : ChildEnd::kTimedOut);
  EXPECT_EQ(run.limit_seconds, 1);
  EXPECT_LT(ElapsedMs(start), kStoppedWithinMs);
  ExpectGroupGone();
}

INSTANTIATE_TEST_SUITE_P(
    Converters, StuckConverterTest,
    ::testing::Values(StuckConverter{"sleeps", "sleep 20", false},
                      StuckConverter{"ignores_sigterm", "trap '' TERM\nsleep 20", false},
                      StuckConverter{"cancelled", "sleep 20", true}),
    [](const ::testing::TestParamInfo<StuckConverter>& case_info) { return std::string(case_info.param.name); });

// The program itself has a controlling terminal (a pseudo-terminal made
// here, in a process of its own); the spool command and the converter it
// starts cannot open /dev/tty, and their standard input is not it either.
TEST_F(ChildProcessTest, NeitherSpoolCommandNorConverterHasTheTerminal) {
  TestDeadline deadline(60);
  fs::path spooled = root_ / "spooler-tty", converted = root_ / "converter-tty", own = root_ / "own-tty";
  const std::string probe = "if (: > /dev/tty) 2>/dev/null; then echo tty; else echo none; fi; readlink /proc/self/fd/0";
  ::setenv("KEYRENTAL_LPT1", ("|{ " + probe + "; } > '" + spooled.string() + "'").c_str(), 1);
  WriteConverter("{ " + probe + "; } > '" + converted.string() + "'");

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session with the pseudo-terminal as its controlling terminal.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::setsid() < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(2);
    int slave = ::open(::ptsname(master), O_RDWR);
    if (slave < 0) ::_exit(3);
    std::ofstream(own) << (::open("/dev/tty", O_WRONLY) >= 0 ? "tty\n" : "none\n");
    PrinterSink sink(PrinterDevice::kLpt1);
    bool printed = sink.Write("x").ok() && sink.Close().ok();
    bool converted_ok = RunProgram("C:\\ZEK\\PRINTER\\ZEK_ROM8.EXE").status == 0;
    ::_exit(printed && converted_ok ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(test_support::ReadFile(own), "tty\n") << "the test's own process got no terminal";
  EXPECT_EQ(test_support::ReadFile(spooled).substr(0, 5), "none\n");
  EXPECT_EQ(test_support::ReadFile(converted), "none\n/dev/null\n");
  EXPECT_EQ(test_support::ReadFile(spooled).find("/dev/pts"), std::string::npos);
}

struct TimeoutValue {
  const char* value;
  int seconds;  // 0: refused
};

TEST(PrintTimeoutSetting, TakesWholeSecondsFromOneToAnHourAndNamesABadValue) {
  const TimeoutValue cases[] = {
      {"", 30},    {"1", 1},     {"30", 30},  {"3600", 3600}, {"0007", 7},  {"0", 0},     {"3601", 0},
      {"-1", 0},   {"1.5", 0},   {" 5", 0},   {"5 ", 0},      {"5s", 0},    {"abc", 0},   {"+5", 0},
      {"99999999999999999999", 0}, {"00000000000000000010", 10},
  };
  for (const TimeoutValue& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("KEYRENTAL_PRINT_TIMEOUT", c.value, 1);
    PrintTimeout setting = PrintTimeoutSetting();
    if (c.seconds == 0) {
      EXPECT_EQ(setting.seconds, kDefaultPrintTimeoutSeconds);
      EXPECT_NE(setting.problem.find("KEYRENTAL_PRINT_TIMEOUT='" + std::string(c.value) + "'"), std::string::npos)
          << setting.problem;
      EXPECT_NE(setting.problem.find("from 1 to 3600"), std::string::npos) << setting.problem;
    } else {
      EXPECT_EQ(setting.seconds, c.seconds);
      EXPECT_EQ(setting.problem, "");
    }
  }
  ::setenv("KEYRENTAL_PRINT_TIMEOUT", "\x1b]2;x\x07", 1);
  EXPECT_NE(PrintTimeoutSetting().problem.find("'?]2;x?'"), std::string::npos);
  ::unsetenv("KEYRENTAL_PRINT_TIMEOUT");
  EXPECT_EQ(PrintTimeoutSetting().seconds, 30);
}

}  // namespace
}  // namespace keyrental::platform
