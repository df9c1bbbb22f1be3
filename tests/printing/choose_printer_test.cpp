// Printer choice by scripted keys: the list SKRIVARVAL, the print status,
// loading definitions, the converter programs and EndPrinting.
#include "printing/printer_choice.h"

#include "platform/dos_files.h"
#include "platform/keys.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_definition.h"
#include "screen/screen.h"
#include "text/cp437.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::PrintingTest;
using testing::RowOf;
namespace fs = std::filesystem;

// Drives the printer choice with queued keys against definition files in the data root, then
// prints and reads back the bytes written. ChoosePrinter shows its list at kColumn and kRow, loads
// the chosen entry and leaves the print status on screen until EndPrinting closes the channel and
// puts the old screen back. Keys must be queued before the call, since the call itself consumes
// them. The output channel outlives a single choice, so what one printout leaves open or closed
// decides how a rejected choice ends.
constexpr int kColumn = 24;
constexpr int kRow = 5;

class ChoosePrinterTest : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    screen::SetColour(screen::Normal);
    screen::ClearWindow();
    screen::WriteAt(1, 3, "Kundlista f\x94r utskrift");
    // Row 9 is kRow + 4, a row the list draws on, so these dots show whether the covered text
    // comes back.
    screen::WriteAt(1, 9, std::string(80, '.'));
    // The window and colour are changed after the page is drawn, so that code which merely resets
    // them to the earlier values fails the comparison.
    screen::SetWindow(5, 4, 70, 20);
    screen::SetColour(screen::Label);
    before_page_ = screen::Page();
    before_window_ = screen::GetWindow();
    before_colour_ = screen::SaveColour();
  }
  std::string Row(int row) const { return RowOf(screen::Page(), row); }
  // The page the key-driven view first showed.
  const platform::TextPage& FirstListPage() const { return console.pages.front(); }
  // Page, window and colour must equal the copies taken in SetUp, and depth 0 means that no saved
  // screen is still waiting to be put back.
  void ExpectScreenAsBefore() const {
    EXPECT_TRUE(screen::Page() == before_page_);
    EXPECT_EQ(screen::ScreenDepth(), 0);
    EXPECT_TRUE(screen::GetWindow() == before_window_);
    EXPECT_TRUE(screen::SaveColour() == before_colour_);
  }
  // The text at (column, row) of the page as UTF-8, `width` columns.
  static std::string TextAt(const platform::TextPage& page, int column, int row, int width) {
    std::string bytes;
    // One character cell is one CP437 byte, so the loop counts columns. The UTF-8 result can be
    // longer than width: "å" takes one column but two bytes.
    for (int c = column; c < column + width; ++c) bytes.push_back(static_cast<char>(page.at(c, row).character));
    return text::Cp437ToUtf8(bytes);
  }

  platform::TextPage before_page_;
  screen::SavedWindow before_window_;
  screen::ColourEntry before_colour_;
};

TEST_F(ChoosePrinterTest, ListShowsDefinitionsThenTheFileWithKeyHelp) {
  WriteDefinition("LASER.KOD", {"LPT1", "PRNAMN=Laser i exp", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("MATRIS.KOD", {"LPT2", "PRNAMN=Matris"});
  console.Key(27);
  EXPECT_FALSE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  ASSERT_FALSE(console.pages.empty());
  const platform::TextPage& page = FirstListPage();
  EXPECT_NE(RowOf(page, kRow).find("SKRIVARVAL"), std::string::npos) << RowOf(page, kRow);
  // The expected texts are padded to 30 columns, so leftovers of a longer text on the same row
  // would be noticed.
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 1, 30), "Välj skrivare                 ");
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 3, 30), "Laser i exp                   ");
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 4, 30), "Matris                        ");
  // The print file comes last although no definition file describes it.
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 5, 30), "PRINTFIL.DAT                  ");
  std::string help = RowOf(page, 24);
  for (const char* text : {"↑,↓=Byt rad", "Enter=Bekräfta", "Esc=Avbryt"}) {
    EXPECT_NE(help.find(text), std::string::npos) << help;
  }
}

TEST_F(ChoosePrinterTest, EscLeavesNothingBehind) {
  WriteDefinition("LASER.KOD", {"LPT1", "PRNAMN=Laser", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  // The selection is moved before Esc, so a choice already touched must be dropped as well.
  console.Extended(platform::kScanDown).Key(27);
  EXPECT_FALSE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  EXPECT_FALSE(PrintStatusShown());
  ExpectScreenAsBefore();
  EXPECT_EQ(OutputChannelName(), "LPT1");  // nothing opened
  EXPECT_EQ(LoadedDefinition(), PrinterDefinition{});
}

TEST_F(ChoosePrinterTest, EnterOnPrintFileShowsStatusAndWritesPrintfil) {
  WriteDefinition("LASER.KOD", {"LPT1", "PRNAMN=Laser", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteFile(root_ / "PRINTFIL.DAT", "an older printout");
  console.Extended(platform::kScanEnd).Key(13);
  ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  EXPECT_TRUE(PrintStatusShown());
  EXPECT_EQ(screen::ScreenDepth(), 1);
  EXPECT_TRUE(screen::GetWindow() == before_window_);
  EXPECT_TRUE(screen::SaveColour() == before_colour_);

  const platform::TextPage& page = screen::Page();
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 1, 30), "      UTSKRIFT PÅGÅR !!       ");
  uint8_t notice = static_cast<uint8_t>((screen::RoleColour(screen::Notice).background % 8) << 4 |
                                        screen::RoleColour(screen::Notice).foreground);
  EXPECT_EQ(page.at(kColumn + 1, kRow + 1).attribute, notice);
  // The chosen name on its list line (screen line 2), in Highlight colour.
  EXPECT_EQ(TextAt(page, kColumn + 1, kRow + 4, 30), "PRINTFIL.DAT                  ");
  uint8_t highlight = static_cast<uint8_t>((screen::RoleColour(screen::Highlight).background % 8) << 4 |
                                           screen::RoleColour(screen::Highlight).foreground);
  EXPECT_EQ(page.at(kColumn + 1, kRow + 4).attribute, highlight);

  EXPECT_EQ(OutputChannelName(), "PRINTFIL.DAT");
  EXPECT_EQ(LeftMarginCommand(7), "");
  WriteOutputLine("Sida 1");
  WriteControl(NewPageCommand());
  WriteOutputLine("");
  WriteOutputLine("Sida 2");
  EXPECT_TRUE(EndPrinting());
  EXPECT_FALSE(PrintStatusShown());
  EXPECT_FALSE(OutputChannelOpen());
  ExpectScreenAsBefore();
  EXPECT_EQ(ReadFile(root_ / "PRINTFIL.DAT"), "Sida 1\r\n" + std::string(33, '*') + "\r\nSida 2\r\n");
}

TEST_F(ChoosePrinterTest, EnterOnDefinitionLoadsItAndOpensItsOutput) {
  WriteDefinition("A.KOD", {"C:\\ZEK\\UT.TXT", "PRNAMN=Till fil", "PARAMMODE=CHR", "PRTYP=PC7", "MARGMODE=1",
                            "VMARG=27 108 #", "NYSID=12"});
  WriteDefinition("B.KOD", {"LPT2", "PRNAMN=Matris", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  console.Key(13);
  ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  EXPECT_EQ(TextAt(screen::Page(), kColumn + 1, kRow + 3, 30), "Till fil                      ");
  EXPECT_EQ(OutputChannelName(), "C:\\ZEK\\UT.TXT");
  WriteControl(LeftMarginCommand(7));
  WriteOutputLine("Nyckel \x94");
  WriteControl(NewPageCommand());
  EXPECT_TRUE(EndPrinting());
  ExpectScreenAsBefore();
  EXPECT_EQ(ReadFile(root_ / "C" / "ZEK" / "UT.TXT"), std::string("\x1Bl\x07Nyckel |\r\n\x0C"));
}

// A printout in a file names the file with its full path. A printer on
// LPT1 with no KEYRENTAL_LPT1 and no spooler on PATH prints into LPT1.PRN
// in the data root: the clerk who expected paper is stopped by the box (row
// 12) and a key. A file chosen (PRINTFIL.DAT, a definition's file, a device
// set to a file) is told on the message row (19) for 3 seconds. A spool
// command or a device file that is no regular file is told nothing.
TEST_F(ChoosePrinterTest, PrintoutInAFileNamesTheFile) {
  WriteDefinition("A.KOD", {"LPT1", "PRNAMN=Laser", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("B.KOD", {"C:\\ZEK\\ut.txt", "PRNAMN=Fil", "PARAMMODE=STR", "PRTYP=UTF8", "MARGMODE=1"});
  fs::path empty_bin = root_ / "empty-bin";
  fs::create_directories(empty_bin);
  ::setenv("PATH", empty_bin.c_str(), 1);
  const fs::path set_file = root_ / "lpt1.out";
  const std::string spool = "|/bin/cat > '" + (root_ / "spooled").string() + "'";
  struct Case {
    const char* what;
    const char* lpt1;  // KEYRENTAL_LPT1; nullptr: unset
    int line;          // the list line chosen: 1 A (LPT1), 2 B, 3 PRINTFIL.DAT
    fs::path file;     // the file named; empty: none
    int row;           // where it is named
  } cases[] = {
      {"fallback", nullptr, 1, root_ / "LPT1.PRN", 12},
      {"LPT1 set to a file", set_file.c_str(), 1, set_file, 19},
      {"LPT1 set to a spool command", spool.c_str(), 1, {}, 0},
      {"LPT1 set to a character device", "/dev/null", 1, {}, 0},
      {"a definition's file", nullptr, 2, root_ / "C" / "ZEK" / "ut.txt", 19},
      {"PRINTFIL.DAT, relative to the working directory", nullptr, 3, root_ / "PRINTFIL.DAT", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lpt1 != nullptr) ::setenv("KEYRENTAL_LPT1", c.lpt1, 1);
    size_t pages_before = console.pages.size();
    slept_ms_.clear();
    for (int i = 1; i < c.line; ++i) console.Extended(platform::kScanDown);
    console.Key(13);
    if (c.row == 12) console.Key(' ');  // the box waits for a key
    ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
    WriteOutputLine("ut");
    EXPECT_TRUE(EndPrinting());
    ExpectScreenAsBefore();
    EXPECT_EQ(console.keys_left(), 0u);
    std::vector<std::pair<int, std::string>> told;
    for (size_t i = pages_before; i < console.pages.size(); ++i) {
      for (int row : {12, 19}) {
        std::string text = RowOf(console.pages[i], row);
        size_t at = text.find("UTSKRIFTEN FINNS I FILEN ");
        size_t end = text.rfind(" !");
        if (at == std::string::npos || end == std::string::npos || end < at) continue;
        text = text.substr(at, end + 2 - at);
        if (told.empty() || told.back().second != text) told.push_back({row, text});
      }
    }
    if (c.file.empty()) {
      EXPECT_TRUE(told.empty()) << told.front().second;
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].first, c.row);
      EXPECT_EQ(told[0].second, "UTSKRIFTEN FINNS I FILEN " + c.file.string() + " !");
      EXPECT_EQ(ReadFile(c.file), c.line == 2 ? "ut\n" : "ut\r\n");
    }
    // Only the notice on the message row waits, its 3 seconds.
    EXPECT_EQ(slept_ms_, c.row == 19 ? std::vector<int>{3000} : std::vector<int>{});
    ::unsetenv("KEYRENTAL_LPT1");
  }
}

// A path too long for the screen keeps its end, where the file's name is.
TEST(PrintFileMessage, NamesTheFileAndKeepsTheEndOfALongPath) {
  EXPECT_EQ(PrintFileMessage("/home/kq/PRINTFIL.DAT"), "UTSKRIFTEN FINNS I FILEN /home/kq/PRINTFIL.DAT !");
  const std::string folder = "/srv/" + std::string(60, 'x');
  const std::string cut = PrintFileMessage(folder + "/C/ZEK/UTSKRIFT.TXT");
  EXPECT_EQ(cut, "UTSKRIFTEN FINNS I ..." + std::string(33, 'x') + "/C/ZEK/UTSKRIFT.TXT !");
  EXPECT_EQ(cut.size(), 76u);
  // The host's UTF-8 name in the screen's code page.
  EXPECT_EQ(PrintFileMessage("/home/k\xC3\xB6/UT.TXT"), "UTSKRIFTEN FINNS I FILEN /home/k\x94/UT.TXT !");
}

TEST_F(ChoosePrinterTest, RejectedDefinitionShowsMessageAndPrintsOnOpenChannel) {
  WriteDefinition("TRASIG.KOD", {"C:\\ZEK\\TRASIG.TXT", "PRNAMN=Trasig", "PARAMMODE=STR", "MARGMODE=1"});
  fs::path lpt1 = root_ / "lpt1.out";
  ::setenv("KEYRENTAL_LPT1", lpt1.c_str(), 1);

  // First printout: the channel still stands on LPT1 from the start.
  console.Key(13).Key(' ');
  ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  bool shown = false;
  for (const platform::TextPage& page : console.pages) {
    if (RowOf(page, 12).find("PRTYP EJ SATT TILL \"ROM8\" ELLER \"PC7\" ELLER \"PC8\"") != std::string::npos) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_TRUE(PrintStatusShown());
  EXPECT_EQ(OutputChannelName(), "LPT1");
  EXPECT_FALSE(fs::exists(root_ / "C" / "ZEK" / "TRASIG.TXT"));
  WriteOutputLine("ut");
  EXPECT_TRUE(EndPrinting());
  ExpectScreenAsBefore();
  EXPECT_EQ(ReadFile(lpt1), "ut\r\n");

  // Later printouts: the channel is closed, so the choice answers false.
  console.Key(13).Key(' ');
  EXPECT_FALSE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  EXPECT_FALSE(PrintStatusShown());
  EXPECT_FALSE(OutputChannelOpen());
  ExpectScreenAsBefore();
}

// Calls LoadPrinterDefinition directly, without the list or the print status, to see which
// converter runs and what happens to the output channel.
class LoadDefinitionTest : public PrintingTest {
 protected:
  // A converter script that leaves a marker file when it runs.
  fs::path Converter(const fs::path& path) {
    // The counter keeps markers apart when two programs share a name: the two ZEK_ASC7.EXE scripts
    // below leave ".2.ran" and ".3.ran".
    fs::path marker = root_ / (path.filename().string() + "." + std::to_string(++converters_) + ".ran");
    WriteScript(path, "echo ran > '" + marker.string() + "'");
    return marker;
  }
  int converters_ = 0;
};

TEST_F(LoadDefinitionTest, ConverterProgramsRunBesideEachOther) {
  fs::path rom8 = Converter(PrinterDir() / "ZEK_ROM8.EXE");
  fs::path asc7 = Converter(PrinterDir() / "ZEK_ASC7.EXE");
  // Lies in a PRINTER directory inside the printer directory. It would run only if the directory
  // name were added twice when the program's path is built.
  fs::path doubled = Converter(PrinterDir() / "PRINTER" / "ZEK_ASC7.EXE");
  WriteDefinition("PC8.KOD", {"PRINTFIL.DAT", "PRNAMN=a", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("ROM8.KOD", {"PRINTFIL.DAT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=ROM8", "MARGMODE=1"});
  WriteDefinition("PC7.KOD", {"PRINTFIL.DAT", "PRNAMN=c", "PARAMMODE=STR", "PRTYP=PC7", "MARGMODE=1"});

  // PC8 needs no converter, so it is loaded first, while both markers must still be absent; each
  // later load may add only its own.
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "PC8"));
  EXPECT_FALSE(fs::exists(rom8));
  EXPECT_FALSE(fs::exists(asc7));
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "ROM8"));
  EXPECT_TRUE(fs::exists(rom8));
  EXPECT_FALSE(fs::exists(asc7));
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "PC7"));
  EXPECT_TRUE(fs::exists(asc7));
  EXPECT_FALSE(fs::exists(doubled));
  CloseOutputChannel();
}

TEST_F(LoadDefinitionTest, MissingConverterIsPassedOverAndTextIsStillConverted) {
  WriteDefinition("ROM8.KOD", {"PRINTFIL.DAT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=ROM8", "MARGMODE=1"});
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "ROM8"));
  // These are å, ä, ö, Å, Ä and Ö in CP437. The Roman-8 bytes come from writing the line, so the
  // letters are right even though no converter program exists.
  WriteOutputLine("\x86\x84\x94\x8F\x8E\x99");
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(root_ / "PRINTFIL.DAT"), std::string("\xD4\xCC\xCE\xD0\xD8\xDA\r\n"));
}

TEST_F(LoadDefinitionTest, RejectedDefinitionRunsNoConverterAndKeepsChannel) {
  fs::path rom8 = Converter(PrinterDir() / "ZEK_ROM8.EXE");
  // MARGMODE is missing here, and the message for that setting speaks of STDMODE.
  WriteDefinition("ROM8.KOD", {"C:\\ZEK\\UT.TXT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=ROM8", "NYSID=12"});
  // Dismisses the message; without a queued key the call would have nothing to read.
  console.Key(' ');
  EXPECT_FALSE(LoadPrinterDefinition(kPrinterDos, "ROM8"));
  EXPECT_FALSE(fs::exists(rom8));
  EXPECT_EQ(OutputChannelName(), "LPT1");
  EXPECT_FALSE(fs::exists(root_ / "C" / "ZEK" / "UT.TXT"));
  EXPECT_NE(RowOf(console.page(), 12).find("STDMODE EJ SATT TILL \"1\" ELLER \"2\""), std::string::npos);
  // The settings read stay in the control strings, as they were read.
  EXPECT_EQ(LoadedDefinition().control(kNysid), "\x0C");
}

TEST_F(LoadDefinitionTest, OutputFileIsCreatedOrEmptied) {
  WriteFile(root_ / "C" / "ZEK" / "UT.TXT", "gammalt");
  WriteDefinition("FIL2.KOD", {"C:\\ZEK\\UT.TXT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "FIL2"));
  // Checked while the channel is still open and nothing has been written: opening alone empties
  // the file.
  EXPECT_EQ(ReadFile(root_ / "C" / "ZEK" / "UT.TXT"), "");
  CloseOutputChannel();
}

// A choice that cannot be loaded or opened is a failure with its cause,
// never a run-time error that ends the program; nothing is shown here (the
// printer choice shows it).
TEST_F(LoadDefinitionTest, UnreadableDefinitionFailingConverterOrOutputIsAFailureWithItsCause) {
  WriteDefinition("BORTA.KOD", {"C:\\FINNS\\INTE\\UT.TXT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("MAPP.KOD", {"C:\\ZEK", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("TOM.KOD", {"", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  WriteDefinition("ROM8.KOD", {"PRINTFIL.DAT", "PRNAMN=b", "PARAMMODE=STR", "PRTYP=ROM8", "MARGMODE=1"});
  WriteScript(PrinterDir() / "ZEK_ROM8.EXE", "exit 3");
  struct Case {
    const char* base;
    int number;
    const char* cause;  // UTF-8
  } cases[] = {
      {"SAKNAS", platform::kDosFileNotFound, "FILEN FINNS EJ: C:\\ZEK\\PRINTER\\SAKNAS.KOD"},
      {"BORTA", platform::kDosPathNotFound, "SÖKVÄGEN FINNS EJ: C:\\FINNS\\INTE\\UT.TXT"},
      {"MAPP", platform::kDosAccessDenied, "EJ EN VANLIG FIL: C:\\ZEK"},  // a folder in its place
      {"TOM", platform::kDosFileNotFound, "INGEN UTENHET PÅ RAD 1"},
      {"ROM8", platform::kRunTimeDeviceWriteFault, "ZEK_ROM8.EXE STATUS 3"},
  };
  const platform::TextPage before = screen::Page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    OutputFailure failure;
    EXPECT_FALSE(LoadPrinterDefinition(kPrinterDos, c.base, &failure));
    EXPECT_EQ(failure.number, c.number);
    EXPECT_EQ(text::Cp437ToUtf8(failure.cause), c.cause);
  }
  // The screen may be presented while the converter runs, never changed.
  for (const platform::TextPage& page : console.pages) EXPECT_TRUE(page == before);
  EXPECT_FALSE(fs::exists(root_ / "PRINTFIL.DAT"));  // the converter failed before it was opened
}

// The clerk picks a printer whose output cannot be opened: the cause is
// shown, the list comes back, and another printer prints.
TEST_F(ChoosePrinterTest, AChoiceThatCannotOpenItsOutputIsShownAndTheListComesBack) {
  WriteDefinition("BORTA.KOD", {"C:\\FINNS\\INTE\\UT.TXT", "PRNAMN=Borta", "PARAMMODE=STR", "PRTYP=PC8",
                                "MARGMODE=1"});
  console.Key(13).Key(' ').Extended(platform::kScanEnd).Key(13);
  ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(OutputChannelName(), "PRINTFIL.DAT");
  int lists = 0;
  bool told = false;
  for (const platform::TextPage& page : console.pages) {
    if (RowOf(page, kRow).find("SKRIVARVAL") != std::string::npos) ++lists;
    if (RowOf(page, 12).find("UTSKRIFT MISSLYCKAD: SÖKVÄGEN FINNS EJ: C:\\FINNS\\INTE\\UT.TXT !") !=
        std::string::npos) {
      told = true;
    }
  }
  EXPECT_TRUE(told);
  EXPECT_GE(lists, 2);
  WriteOutputLine("ut");
  EXPECT_TRUE(EndPrinting());
  ExpectScreenAsBefore();
  EXPECT_EQ(ReadFile(root_ / "PRINTFIL.DAT"), "ut\r\n");
}

// A printout whose spool command refuses the job: EndPrinting says so, has
// removed the print status and left the screen as it was.
TEST_F(ChoosePrinterTest, EndPrintingOfAFailedPrintoutShowsTheCauseAndAnswersFalse) {
  WriteDefinition("A.KOD", {"LPT1", "PRNAMN=Laser", "PARAMMODE=STR", "PRTYP=PC8", "MARGMODE=1"});
  ::setenv("KEYRENTAL_LPT1", "|cat >/dev/null; echo 'lp: Error - No default destination' >&2; exit 1", 1);
  console.Key(13).Key(' ');
  ASSERT_TRUE(ChoosePrinter(kColumn, kRow, kPrinterDos));
  WriteOutputLine("kvitto");
  EXPECT_FALSE(OutputFailed());  // the command only fails at its end
  EXPECT_FALSE(EndPrinting());
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_FALSE(PrintStatusShown());
  EXPECT_FALSE(OutputChannelOpen());
  ExpectScreenAsBefore();
  bool told = false;
  for (const platform::TextPage& page : console.pages) {
    if (RowOf(page, 12).find("UTSKRIFT MISSLYCKAD: LPT1 STATUS 1: lp: Error - No default destination !") !=
        std::string::npos) {
      told = true;
    }
  }
  EXPECT_TRUE(told);
  ::unsetenv("KEYRENTAL_LPT1");
}

}  // namespace
}  // namespace keyrental::printing
