// The output channel on files and on printer devices, with real spool
// commands, and its failures.
#include "printing/output_channel.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/dos_files.h"
#include "platform/printer_device.h"
#include "printing/print_output.h"
#include "printing/printer_definition.h"
#include "text/cp437.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::Bytes;
using testing::PrintingTest;
using testing::Show;
namespace fs = std::filesystem;

class OutputChannelTest : public PrintingTest {
 protected:
  // Makes a definition with only the printer type and a form feed (12) as NYSID the loaded one.
  // The channel picks its character conversion and line ends from it; all other control strings
  // are empty.
  void LoadType(const std::string& prtyp) {
    PrinterDefinition definition;
    definition.prtyp = prtyp;
    definition.controls[kNysid] = Bytes({12});
    SetLoadedDefinition(definition);
  }
  // A host path directly under the test's root, for printer sinks that are not reached by a DOS
  // path.
  fs::path Out(const std::string& name) const { return root_ / name; }
};

TEST_F(OutputChannelTest, FileGetsConvertedTextWithCrLfAndRawControls) {
  LoadType("PC7");
  WriteFile(root_ / "C" / "ZEK" / "UT.TXT", "old content that must go");
  // The trailing blanks are not part of the file name, as the next checks show, and opening a file
  // discards its old content.
  OpenOutputChannel("C:\\ZEK\\UT.TXT  ");
  EXPECT_TRUE(OutputChannelOpen());
  EXPECT_EQ(OutputChannelName(), "C:\\ZEK\\UT.TXT");
  // Adds nothing to the output: the loaded definition has no margin string, and the expected file
  // starts with "Nyckel".
  WriteControl(LeftMarginCommand(5));
  WriteOutputLine("Nyckel \x86\x84\x94");
  WriteOutput("Kund: ");
  WriteOutputLine("\x8F" "ke");
  WriteControl(Bytes({27, 0x84, 12}));  // control codes are never converted
  // An empty line writes just the line end, here the CR LF that follows the raw control bytes.
  WriteOutputLine("");
  CloseOutputChannel();
  EXPECT_FALSE(OutputChannelOpen());
  EXPECT_EQ(Show(ReadFile(root_ / "C" / "ZEK" / "UT.TXT")),
            Show("Nyckel }{|\r\nKund: ]ke\r\n" + Bytes({27, 0x84, 12}) + "\r\n"));
}

// The same lines through each printer type: the described types end them
// with CR LF, the UTF-8 type with LF; control strings go out unchanged in
// every type.
TEST_F(OutputChannelTest, EachTypeItsCharactersAndLineEnds) {
  // In the UTF-8 type one byte can become two or three: 0x8F goes out as C3 85 and 0xCD as E2 95
  // 90. PC7 keeps one byte for each character and falls back to a similar one, such as e for 0x82
  // and = for 0xCD. Literals are split where a following e would be read into the hexadecimal
  // escape.
  struct Case {
    const char* prtyp;
    std::string expected;
  } cases[] = {
      {"PC8", "\x1B" "l\x05\x8F" "ke \x86\x84\x94 \xCD\xCD\r\nKund: Ren\x82" "e\r\n\r\n\x0C"},
      {"UTF8", "\x1B" "l\x05\xC3\x85" "ke \xC3\xA5\xC3\xA4\xC3\xB6 \xE2\x95\x90\xE2\x95\x90\n"
               "Kund: Ren\xC3\xA9" "e\n\n\x0C"},
      {"PC7", "\x1B" "l\x05]ke }{| ==\r\nKund: Renee\r\n\r\n\x0C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prtyp);
    LoadType(c.prtyp);
    // Each pass opens the same file again and replaces it, so the comparison sees this type's
    // output alone.
    OpenOutputChannel("C:\\ZEK\\UT.TXT");
    WriteControl(Bytes({27, 'l', 5}));
    WriteOutputLine("\x8F" "ke \x86\x84\x94 \xCD\xCD");
    WriteOutput("Kund: ");
    WriteOutputLine("Ren\x82" "e");
    WriteOutputLine("");
    // Yields the loaded NYSID string, which is the 0x0C at the end of each expected text.
    WriteControl(NewPageCommand());
    EXPECT_FALSE(CloseOutputChannel().failed());
    EXPECT_EQ(Show(ReadFile(root_ / "C" / "ZEK" / "UT.TXT")), Show(c.expected));
  }
}

TEST_F(OutputChannelTest, StartsOnLpt1AndReachesItOnlyWhenWritten) {
  fs::path sink = Out("lpt1.out");
  ::setenv("KEYRENTAL_LPT1", sink.c_str(), 1);
  // No open call comes first: the channel begins in the open state on LPT1, and the device itself
  // is not touched until the first write.
  EXPECT_TRUE(OutputChannelOpen());
  EXPECT_EQ(OutputChannelName(), "LPT1");
  EXPECT_FALSE(fs::exists(sink));
  // This test loads no definition and the bytes go out as they are, which is why even the UTF-8
  // letter comes back unchanged.
  WriteOutputLine("första");
  EXPECT_TRUE(fs::exists(sink));
  CloseOutputChannel();
  // A device is appended to, job after job.
  OpenOutputChannel("lpt1:");
  WriteOutputLine("andra");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(sink), "första\r\nandra\r\n");
}

// A setting that begins with "|" is a shell command fed with the output; any other setting is a
// path to write to.
TEST_F(OutputChannelTest, RealSpoolCommandReceivesTheBytes) {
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
  // ROM8 turns 0x84 into 0xCC, while ESC E and the form feed pass unconverted.
  EXPECT_EQ(Show(ReadFile(spooled)), Show(Bytes({27, 'E'}) + "Kvitto " + Bytes({0xCC, 13, 10, 12})));
  // The command writes this file only after cat has met the end of its input, so finding it
  // complete shows that closing waited for the whole command.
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

// PATH holds only an empty folder, so no spooler can be found and the fallback file is used. Each
// device has its own file, and a second job is added after the first.
TEST_F(OutputChannelTest, WithoutSpoolerLpt1AppendsToFileInDataRoot) {
  fs::path empty_bin = root_ / "empty-bin";
  fs::create_directories(empty_bin);
  ::setenv("PATH", empty_bin.c_str(), 1);
  WriteOutputLine("ett");
  CloseOutputChannel();
  OpenOutputChannel("LPT1");
  WriteOutputLine("tv\x86");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(root_ / "LPT1.PRN"), "ett\r\ntv\x86\r\n");
  OpenOutputChannel("LPT2");
  WriteOutputLine("tre");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(root_ / "LPT2.PRN"), "tre\r\n");
}

// While KEYRENTAL_PRN is not set, PRN output goes where LPT1 points; once set, it takes over for
// the next job without touching the LPT1 sink.
TEST_F(OutputChannelTest, PrnFollowsLpt1UnlessSetItself) {
  ::setenv("KEYRENTAL_LPT1", Out("one.out").c_str(), 1);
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

// Every way a device fails is a failure with its cause, never a run-time
// error and never SIGPIPE; the command is waited for (no zombie is left)
// and the channel is closed; later writes of the printout are dropped.
TEST_F(OutputChannelTest, EveryDeviceFailureIsKeptWithItsCauseAndLeavesNoChild) {
  fs::create_directories(Out("a-folder"));
  // With this much data the write cannot finish unless the command reads it, so a command that
  // quits early is sure to be met during the write.
  const std::string big(4 * 1024 * 1024, 'x');  // more than any pipe holds
  // When the failure is met: by the write, at the close (the command read
  // everything), or either (a command that never reads may be gone before
  // the write, which then meets EPIPE; the cause is the same).
  enum When { kWrite, kClose, kEither };
  // Each row pairs a device setting with the moment the failure shows, its number and its cause.
  // Text from the command's error output is added to the cause: first line only, with control
  // characters replaced.
  struct Case {
    const char* what;
    std::string setting;
    bool big;  // written in one go: the command must stop reading
    When when;
    int number;
    std::string cause;  // UTF-8; "..." at its end: a prefix
  } cases[] = {
      {"false", "|false", false, kEither, platform::kRunTimeDeviceWriteFault, "LPT1 STATUS 1"},
      {"no queue", "|sh -c \"echo lp: Error - No default destination >&2; exit 1\"", false, kEither,
       platform::kRunTimeDeviceWriteFault, "LPT1 STATUS 1: lp: Error - No default destination"},
      {"stops reading", "|echo 'lp: printer is gone' >&2; exit 3", true, kWrite, platform::kRunTimeDeviceWriteFault,
       "LPT1 STATUS 3: lp: printer is gone"},
      {"stops reading, status 0", "|head -c 10 >/dev/null", true, kWrite, platform::kRunTimeDeviceWriteFault,
       "LPT1 TOG EJ EMOT HELA UTSKRIFTEN"},
      {"killed", "|kill -9 $$", true, kWrite, platform::kRunTimeDeviceWriteFault, "LPT1 AVBRUTEN AV SIGNAL 9"},
      {"no command", "|  ", false, kWrite, platform::kRunTimeDeviceWriteFault, "LPT1 HAR INGET UTSKRIFTSKOMMANDO"},
      {"terminal escapes", "|printf 'lp: \\033[2J\\033]0;x\\007 k\\303\\266n\\tfel\\n2\\n' >&2; exit 2", false,
       kEither, platform::kRunTimeDeviceWriteFault, "LPT1 STATUS 2: lp: ?[2J?]0;x? kön fel"},
      {"long error", "|cat >/dev/null; echo " + std::string(200, 'e') + " >&2; exit 4", false, kClose,
       platform::kRunTimeDeviceWriteFault, "LPT1 STATUS 4: " + std::string(38, 'e')},  // cut to fit
      {"missing folder", Out("no/such/dir/lpt1").string(), false, kWrite, platform::kDosPathNotFound,
       "SÖKVÄGEN FINNS EJ: ..."},
      {"a folder", Out("a-folder").string(), false, kWrite, platform::kDosAccessDenied,
       "KAN EJ SKRIVA I EN MAPP: ..."},
      {"full disk", "/dev/full", false, kWrite, platform::kRunTimeDiskWriteError, "DISKEN ÄR FULL: /dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("KEYRENTAL_LPT1", c.setting.c_str(), 1);
    OpenOutputChannel("LPT1");
    if (c.big) {
      // Sent as a control string, so the large block goes out raw and without a line end.
      WriteControl(big);
    } else {
      WriteOutputLine("kvitto");
    }
    // For kEither the state at this point depends on timing, so only the rule below can be
    // checked.
    if (c.when != kEither) {
      EXPECT_EQ(OutputFailed(), c.when == kWrite);
      EXPECT_EQ(OutputChannelOpen(), c.when == kClose);
    }
    // Exactly one of the two holds: a failure closes the channel at once, and without one it is
    // still open.
    EXPECT_NE(OutputFailed(), OutputChannelOpen());
    WriteOutputLine("dropped");
    // Closing hands over the kept failure, whether an earlier write met it or the command's exit
    // status reveals it only now.
    OutputFailure failure = CloseOutputChannel();
    EXPECT_EQ(failure.number, c.number);
    // Causes are kept in code page 437 for the screen; the table is in UTF-8, so the cause is
    // converted before comparing.
    std::string cause = text::Cp437ToUtf8(failure.cause);
    if (c.cause.ends_with("...")) {
      EXPECT_TRUE(cause.starts_with(c.cause)) << cause;
      // Only the two folder rows use a prefix, and the first letter of what tells them apart. A
      // long path loses its beginning, so its end is what can be checked.
      EXPECT_TRUE(cause.ends_with(c.what[0] == 'm' ? "/dir/lpt1" : "/a-folder")) << cause;
    } else {
      EXPECT_EQ(cause, c.cause);
    }
    // The limit covers the prefix and the closing " !" as well. That leaves 53 characters for the
    // cause in the long error row: 15 for "LPT1 STATUS 4: " and 38 of the 200 letters.
    EXPECT_LE(PrintFailureMessage(failure).size(), kFailureMessageMax);
    // The bytes are taken as unsigned, since letters above 0x7F would be negative in a signed char
    // and fail the comparison.
    for (unsigned char byte : failure.cause) EXPECT_GE(byte, 0x20) << cause;
    EXPECT_FALSE(OutputChannelOpen());
    EXPECT_FALSE(OutputFailed());
    EXPECT_FALSE(CloseOutputChannel().failed());  // handed over once
    sigset_t pending;
    sigpending(&pending);
    // An unblocked SIGPIPE would have ended the test program; this catches one that was blocked
    // during the write and left pending.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a positive number one that had not been
    // waited for. Only -1 with ECHILD means that there are none.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
  }
  ::unsetenv("KEYRENTAL_LPT1");
}

TEST_F(OutputChannelTest, ShortFileWriteKeepsWhatWasWrittenAndStops) {
  ASSERT_FALSE(OpenOutputChannel("PRINTFIL.DAT").failed());
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  // The second write reports success but takes only 3 bytes, which the channel must treat as a
  // full disk although no error code is given.
  faults.Arm({platform::FaultInjectingFiles::Op::kWrite, 2, platform::kDosOk, 3});
  WriteOutputLine("rad ett");
  WriteOutputLine("rad tv\x86");
  EXPECT_TRUE(OutputFailed());
  WriteOutputLine("rad tre");
  platform::SetFiles(nullptr);
  EXPECT_FALSE(OutputChannelOpen());
  OutputFailure failure = CloseOutputChannel();
  EXPECT_EQ(failure.number, platform::kRunTimeDiskWriteError);
  EXPECT_EQ(failure.cause, "DISKEN \x8ER FULL: PRINTFIL.DAT");
  // The first line and the three bytes "rad" of the second remain; "rad tre" was dropped because
  // the channel had already failed.
  EXPECT_EQ(ReadFile(Out("PRINTFIL.DAT")), "rad ett\r\nrad");
}

TEST_F(OutputChannelTest, FailingMediumIsDriveNotReady) {
  ASSERT_FALSE(OpenOutputChannel("PRINTFIL.DAT").failed());
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  // Here the write returns an error code, so the cause is drive not ready, in contrast to the
  // short write above.
  faults.Arm({platform::FaultInjectingFiles::Op::kWrite, 1, platform::kDosDriveNotReady});
  WriteOutput("x");
  platform::SetFiles(nullptr);
  OutputFailure failure = CloseOutputChannel();
  EXPECT_EQ(failure.number, kRunTimeDriveNotReady);
  EXPECT_EQ(failure.cause, "ENHETEN \x8ER EJ KLAR: PRINTFIL.DAT");
}

// A failed open reports its cause directly and leaves the channel closed. An empty name counts as
// a file that is not found.
TEST_F(OutputChannelTest, OutputThatCannotBeCreatedOrIsMissing) {
  OutputFailure missing = OpenOutputChannel("C:\\NOPE\\UT.TXT");
  EXPECT_EQ(missing.number, platform::kDosPathNotFound);
  EXPECT_EQ(missing.cause, "S\x99KV\x8EGEN FINNS EJ: C:\\NOPE\\UT.TXT");
  EXPECT_FALSE(OutputChannelOpen());
  EXPECT_EQ(OpenOutputChannel("").number, platform::kDosFileNotFound);
}

TEST_F(OutputChannelTest, ClosedChannelCannotBeWritten) {
  // The channel starts open on LPT1, so there is something to close; nothing was written, so
  // nothing can fail.
  EXPECT_FALSE(CloseOutputChannel().failed());
  EXPECT_FALSE(OutputChannelOpen());
  WriteOutputLine("x");
  // Writing to a closed channel does not stop the program; it is kept as a failure until the next
  // close returns it.
  EXPECT_TRUE(OutputFailed());
  EXPECT_EQ(CloseOutputChannel().number, kRunTimeFileNotOpen);
  EXPECT_FALSE(CloseOutputChannel().failed());  // closing twice is harmless
}

// Quoted host text never reaches the screen with a control character, and
// a cut file name keeps its end.
TEST_F(OutputChannelTest, CausesAreSafeForTheScreenAndCutToFit) {
  // ESC and BEL become "?", the tab becomes a blank, and the text ends at the first line break, so
  // "next" is gone.
  EXPECT_EQ(ScreenSafeText("a\x1B[31mb\x07\tc\r\nnext"), "a?[31mb? c");
  // Valid UTF-8 letters turn into their code page 437 bytes. The stray byte FF and the control
  // character C2 9B each give a single "?".
  EXPECT_EQ(ScreenSafeText("fel p\xC3\xA5 k\xC3\xB6n \xFF \xC2\x9B"), "fel p\x86 k\x94n ? ?");
  std::string path = "/" + std::string(100, 'p') + "/slut.prn";
  std::string cause = CauseText("S\x99KV\x8EGEN FINNS EJ", path, Quote::kFileName);
  EXPECT_TRUE(cause.starts_with("S\x99KV\x8EGEN FINNS EJ: ...")) << cause;
  EXPECT_TRUE(cause.ends_with("/slut.prn")) << cause;
  // A cut path fills the message to exactly the maximum, counting the prefix and the closing " !".
  EXPECT_EQ((std::string(kFailurePrefix) + cause + " !").size(), kFailureMessageMax);
  // Without Quote::kFileName the beginning of the quoted text is kept and its end is cut.
  std::string text = CauseText("LPT1 STATUS 1", std::string(100, 't'));
  EXPECT_TRUE(text.starts_with("LPT1 STATUS 1: ttt")) << text;
  EXPECT_EQ(PrintFailureMessage({1, text}).size(), kFailureMessageMax);
}

}  // namespace
}  // namespace keyrental::printing
