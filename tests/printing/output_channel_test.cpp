// The output channel on files and on printer devices, with real spool
// commands, and its failures.
#include "printing/output_channel.h"

#include <signal.h>

#include "platform/dos_files.h"
#include "platform/printer_device.h"
#include "platform/program_exit.h"
#include "printing/print_output.h"
#include "printing/printer_definition.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using platform::RuntimeError;
using testing::Bytes;
using testing::PrintingTest;
using testing::Show;
namespace fs = std::filesystem;

// Drives the process-wide output channel and compares the bytes that reach a file, a device file
// or a spool command. A test points a printer variable at a target, optionally loads a definition
// whose type selects the character conversion, writes text and control codes, and closes before it
// reads the result. Until another output is opened the channel stands on LPT1, so several tests
// write without opening anything. The failure tests catch the thrown error and check its number,
// and some also check its text and that the channel is closed.
class OutputChannelTest : public PrintingTest {
 protected:
  // Leaves the margin templates unset, so margin commands come out empty, and makes the new-page
  // command a single form feed (12).
  void LoadType(const std::string& prtyp) {
    PrinterDefinition definition;
    definition.prtyp = prtyp;
    definition.controls[kNysid] = Bytes({12});
    SetLoadedDefinition(definition);
  }
  // Runs `body` and returns the run-time error it threw.
  template <typename Body>
  RuntimeError ErrorOf(Body body) {
    try {
      body();
    } catch (const RuntimeError& error) {
      return error;
    }
    // The failure is recorded without leaving the test, so the caller's checks still run, on a
    // default error.
    ADD_FAILURE() << "no run-time error";
    return {};
  }
  fs::path Out(const std::string& name) const { return root_ / name; }
};

TEST_F(OutputChannelTest, FileGetsConvertedTextWithCrLfAndRawControls) {
  LoadType("PC7");
  WriteFile(root_ / "C" / "ZEK" / "UT.TXT", "old content that must go");
  // The trailing blanks are dropped from the name, and opening a file discards its old content.
  OpenOutputChannel("C:\\ZEK\\UT.TXT  ");
  EXPECT_TRUE(OutputChannelOpen());
  EXPECT_EQ(OutputChannelName(), "C:\\ZEK\\UT.TXT");
  WriteControl(LeftMarginCommand(5));
  // PC7 turns 0x86, 0x84 and 0x94 into }, { and |.
  WriteOutputLine("Nyckel \x86\x84\x94");
  WriteOutput("Kund: ");
  WriteOutputLine("\x8F" "ke");
  WriteControl(Bytes({27, 0x84, 12}));  // control codes are never converted
  WriteOutputLine("");
  CloseOutputChannel();
  EXPECT_FALSE(OutputChannelOpen());
  EXPECT_EQ(Show(ReadFile(root_ / "C" / "ZEK" / "UT.TXT")),
            Show("Nyckel }{|\r\nKund: ]ke\r\n" + Bytes({27, 0x84, 12}) + "\r\n"));
}

TEST_F(OutputChannelTest, StartsOnLpt1AndReachesItOnlyWhenWritten) {
  fs::path sink = Out("lpt1.out");
  ::setenv("KEYRENTAL_LPT1", sink.c_str(), 1);
  // The channel counts as open before its target has been touched; the sink appears with the first
  // write.
  EXPECT_TRUE(OutputChannelOpen());
  EXPECT_EQ(OutputChannelName(), "LPT1");
  EXPECT_FALSE(fs::exists(sink));
  WriteOutputLine("första");
  EXPECT_TRUE(fs::exists(sink));
  CloseOutputChannel();
  // A device is appended to, job after job.
  OpenOutputChannel("lpt1:");
  // The lower-case name with a colon reached the same device, so this line lands behind the first
  // job's.
  WriteOutputLine("andra");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(sink), "första\r\nandra\r\n");
}

TEST_F(OutputChannelTest, RealSpoolCommandReceivesTheBytes) {
  // A value starting with "|" is run as a shell command that gets the output on its standard
  // input. Here cat ends only when the channel closes the pipe, and "done" is written after that,
  // so finding it right after the close shows that the close waited for the whole command.
  fs::path spooled = Out("spooled.bin");
  fs::path args = Out("args.txt");
  ::setenv("KEYRENTAL_LPT1", ("|cat > '" + spooled.string() + "'; echo done > '" + args.string() + "'").c_str(),
           1);
  LoadType("ROM8");
  OpenOutputChannel("LPT1");
  WriteControl(Bytes({27, 'E'}));
  WriteOutputLine("Kvitto \x84");
  WriteControl(NewPageCommand());
  CloseOutputChannel();  // waits for the command
  // ROM8 turns 0x84 in the text into 0xCC, while the ESC E sent as a control passes unchanged. 13,
  // 10 end the line and 12 is the new-page command.
  EXPECT_EQ(Show(ReadFile(spooled)), Show(Bytes({27, 'E'}) + "Kvitto " + Bytes({0xCC, 13, 10, 12})));
  EXPECT_EQ(ReadFile(args), "done\n");
}

TEST_F(OutputChannelTest, SpoolerOnPathIsUsedRawWhenNothingIsSet) {
  fs::path bin = root_ / "bin";
  fs::path received = Out("lp.out");
  WriteScript(bin / "lp", "echo \"$@\" > '" + received.string() + ".args'\ncat > '" + received.string() + "'");
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  platform::PrinterTarget target = platform::ResolvePrinterTarget(platform::PrinterDevice::kLpt1);
  EXPECT_TRUE(target.command);
  EXPECT_EQ(target.text, "lp -o raw");
  WriteOutputLine("via lp");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(received), "via lp\r\n");
  EXPECT_EQ(ReadFile(received.string() + ".args"), "-o raw\n");
}

TEST_F(OutputChannelTest, WithoutSpoolerLpt1AppendsToFileInDataRoot) {
  // With an empty directory as the whole PATH no lp can be found, which leads to the fallback
  // file.
  fs::path empty_bin = root_ / "empty-bin";
  fs::create_directories(empty_bin);
  ::setenv("PATH", empty_bin.c_str(), 1);
  WriteOutputLine("ett");
  CloseOutputChannel();
  OpenOutputChannel("LPT1");
  WriteOutputLine("tv\x86");
  CloseOutputChannel();
  // Both jobs are there, so the fallback file is appended to like a device. Without a loaded
  // definition 0x86 stays as it is.
  EXPECT_EQ(ReadFile(root_ / "LPT1.PRN"), "ett\r\ntv\x86\r\n");
  OpenOutputChannel("LPT2");
  WriteOutputLine("tre");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(root_ / "LPT2.PRN"), "tre\r\n");
}

TEST_F(OutputChannelTest, PrnFollowsLpt1UnlessSetItself) {
  ::setenv("KEYRENTAL_LPT1", Out("one.out").c_str(), 1);
  // Only the LPT1 variable is set at this point, so PRN borrows its target.
  OpenOutputChannel("PRN");
  WriteOutput("a");
  CloseOutputChannel();
  ::setenv("KEYRENTAL_PRN", Out("prn.out").c_str(), 1);
  OpenOutputChannel("prn");
  WriteOutput("b");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(Out("one.out")), "a");
  EXPECT_EQ(ReadFile(Out("prn.out")), "b");
}

TEST_F(OutputChannelTest, SpoolCommandThatStopsReadingIsDeviceFaultNotSigpipe) {
  ::setenv("KEYRENTAL_LPT1", "|echo 'lp: printer is gone' >&2; exit 3", 1);
  // 64 chunks of 64 KB make 4 MB, far more than a pipe buffers. The writes therefore cannot all
  // succeed before the command's exit is noticed.
  std::string chunk(64 * 1024, 'x');
  RuntimeError error = ErrorOf([&] {
    for (int i = 0; i < 64; ++i) WriteControl(chunk);
  });
  EXPECT_EQ(error.number, platform::kRunTimeDeviceWriteFault);
  EXPECT_NE(error.what.find("stopped taking data"), std::string::npos) << error.what;
  EXPECT_NE(error.what.find("printer is gone"), std::string::npos) << error.what;
  EXPECT_FALSE(OutputChannelOpen());
  // A SIGPIPE that was blocked during the write but not consumed would still be pending here and
  // could strike later.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(OutputChannelTest, SpoolCommandFailingAtTheEndIsReportedOnClose) {
  ::setenv("KEYRENTAL_LPT1", "|cat > /dev/null; echo 'lp: no default destination' >&2; exit 1", 1);
  WriteOutputLine("kvitto");
  // The command reads everything, so the write succeeds and the failure shows only in its exit
  // status, which the close collects. The channel ends up closed even though the close throws.
  RuntimeError error = ErrorOf([] { CloseOutputChannel(); });
  EXPECT_EQ(error.number, platform::kRunTimeDeviceWriteFault);
  EXPECT_NE(error.what.find("status 1"), std::string::npos) << error.what;
  EXPECT_NE(error.what.find("no default destination"), std::string::npos) << error.what;
  EXPECT_FALSE(OutputChannelOpen());
}

TEST_F(OutputChannelTest, FullDeviceIsDiskWriteError) {
  ::setenv("KEYRENTAL_LPT1", "/dev/full", 1);
  // On /dev/full a write fails with "no space left", which is reported as a disk error and not as
  // a device fault.
  RuntimeError error = ErrorOf([] { WriteOutputLine("rad"); });
  EXPECT_EQ(error.number, platform::kRunTimeDiskWriteError);
  EXPECT_NE(error.what.find("LPT1"), std::string::npos) << error.what;
}

TEST_F(OutputChannelTest, DeviceFileInMissingFolderIsPathNotFound) {
  ::setenv("KEYRENTAL_LPT1", Out("no/such/dir/lpt1").c_str(), 1);
  // The device file is opened by the first write, so the missing folder is reported there.
  RuntimeError error = ErrorOf([] { WriteOutput("x"); });
  EXPECT_EQ(error.number, platform::kDosPathNotFound);
}

TEST_F(OutputChannelTest, ShortFileWriteKeepsWhatWasWrittenAndStops) {
  OpenOutputChannel("PRINTFIL.DAT");
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  // The second write is cut to 3 bytes without an error code. The first line with its CR LF is one
  // write and passes whole; of the second only "rad" arrives, and the short count alone must be
  // taken as failure.
  faults.Arm({platform::FaultInjectingFiles::Op::kWrite, 2, platform::kDosOk, 3});
  WriteOutputLine("rad ett");
  RuntimeError error = ErrorOf([] { WriteOutputLine("rad tv\x86"); });
  // The real files must be back before `faults` goes out of scope, or the installed pointer would
  // dangle.
  platform::SetFiles(nullptr);
  EXPECT_EQ(error.number, platform::kRunTimeDiskWriteError);
  EXPECT_NE(error.what.find("PRINTFIL.DAT"), std::string::npos) << error.what;
  EXPECT_FALSE(OutputChannelOpen());
  EXPECT_EQ(ReadFile(Out("PRINTFIL.DAT")), "rad ett\r\nrad");
}

TEST_F(OutputChannelTest, FailingMediumIsDriveNotReady) {
  OpenOutputChannel("PRINTFIL.DAT");
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  faults.Arm({platform::FaultInjectingFiles::Op::kWrite, 1, platform::kDosDriveNotReady});
  RuntimeError error = ErrorOf([] { WriteOutput("x"); });
  platform::SetFiles(nullptr);
  // The DOS error of the write is turned into the matching run-time error number.
  EXPECT_EQ(error.number, kRunTimeDriveNotReady);
}

TEST_F(OutputChannelTest, OutputThatCannotBeCreatedOrIsMissing) {
  EXPECT_EQ(ErrorOf([] { OpenOutputChannel("C:\\NOPE\\UT.TXT"); }).number, platform::kDosPathNotFound);
  EXPECT_EQ(ErrorOf([] { OpenOutputChannel(""); }).number, platform::kDosFileNotFound);
}

TEST_F(OutputChannelTest, ClosedChannelCannotBeWritten) {
  CloseOutputChannel();
  EXPECT_FALSE(OutputChannelOpen());
  // Writing after a close does not fall back to LPT1; an output has to be opened first.
  EXPECT_EQ(ErrorOf([] { WriteOutputLine("x"); }).number, kRunTimeFileNotOpen);
  CloseOutputChannel();  // closing twice is harmless
}

}  // namespace
}  // namespace keyrental::printing
