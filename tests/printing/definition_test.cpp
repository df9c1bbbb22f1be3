// Printer definition files: setting lines, whole files, validation and the
// printer list.
#include "printing/printer_definition.h"

#include "platform/dos_files.h"
#include "platform/file_bounds.h"
#include "printing/printer_choice.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::Bytes;
using testing::PrintingTest;
using testing::Show;

// codes is a std::string because expected values can hold zero bytes: 27, 0, 69 would end after
// the first byte as a C string.
struct ControlCase {
  const char* line;
  ControlKeyword keyword;
  std::string codes;
};

class SettingLineTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(SettingLineTest, GivesTheControlCodes) {
  const ControlCase& c = GetParam();
  PrinterDefinition definition;
  ApplySettingLine(c.line, definition);
  EXPECT_EQ(Show(definition.control(c.keyword)), Show(c.codes)) << "line: " << c.line;
  // Every other keyword must stay empty, so a line for VMARGHMARG that also landed under VMARG
  // would fail here.
  for (int k = 0; k < kControlKeywordCount; ++k) {
    if (k != c.keyword) {
      EXPECT_EQ(definition.controls[k], "") << kControlKeywordNames[k] << " from " << c.line;
    }
  }
  // The joined text is empty only if all three settings are, so one comparison covers them.
  EXPECT_EQ(definition.parammode + definition.prtyp + definition.margmode, "");
}

// The value is split at single blanks and each piece gives one byte, so "27  69" has an empty
// middle piece that becomes 0. Only the low byte is kept: 300 is 256 + 44 and gives 44. "#" turns
// into the digits 35 first, so "##" is the one number 3535, low byte 207. A line yields at most
// ten codes; the 11 and 12 of the long case are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingLineTest,
    ::testing::Values(
        ControlCase{"NYSID=12", kNysid, Bytes({12})},
        ControlCase{"NYSID=27  69", kNysid, Bytes({27, 0, 69})},
        ControlCase{"VMARG=27 108 #", kVmarg, Bytes({27, 108, 35})},
        ControlCase{"NYSID=27 ", kNysid, Bytes({27, 0})},          // trailing blank: one empty piece
        ControlCase{"NYSID= 12", kNysid, Bytes({0, 12})},          // leading blank: empty piece first
        ControlCase{"NYSID=$1B $1b", kNysid, Bytes({27, 27})},     // hexadecimal, either case
        ControlCase{"NYSID=-1 300", kNysid, Bytes({255, 44})},     // low byte of the value
        ControlCase{"NYSID=A 1x 99999999999", kNysid, Bytes({0, 0, 0})},  // not numbers
        ControlCase{"NYSID=1=2", kNysid, Bytes({0})},              // value runs past a second "="
        ControlCase{"VMARG=##", kVmarg, Bytes({3535 & 0xFF})},     // "#" is replaced before splitting
        ControlCase{"NYSID=1 2 3 4 5 6 7 8 9 10 11 12", kNysid, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        ControlCase{"NYSID=", kNysid, ""},
        ControlCase{"nysid=12", kNysid, ""},                       // keywords are case-sensitive
        ControlCase{"NYSID =12", kNysid, ""},                      // blanks belong to the keyword
        ControlCase{"NYSID12", kNysid, ""},                        // no "="
        ControlCase{"PRNAMN=Laser", kNysid, ""},
        ControlCase{"FETON=27 69", kFetOn, Bytes({27, 69})},
        ControlCase{"VMARGHMARG=27 88 # #", kVmargHmarg, Bytes({27, 88, 35, 35})},
        ControlCase{"DOUBHEIGHTOFF=27 119 0", kDoubHeightOff, Bytes({27, 119, 0})}));

struct TextCase {
  const char* line;
  std::string parammode, prtyp, margmode;
};

class TextSettingTest : public ::testing::TestWithParam<TextCase> {};

// Text settings are stored as written, with no trimming and no check; judging the value is left to
// DefinitionProblem.
TEST_P(TextSettingTest, KeepsTheValueText) {
  const TextCase& c = GetParam();
  PrinterDefinition definition;
  ApplySettingLine(c.line, definition);
  EXPECT_EQ(definition.parammode, c.parammode) << c.line;
  EXPECT_EQ(definition.prtyp, c.prtyp) << c.line;
  EXPECT_EQ(definition.margmode, c.margmode) << c.line;
  for (const std::string& control : definition.controls) EXPECT_EQ(control, "") << c.line;
}

// "STR " keeps its blank here and is refused only by the validation below. The "#" replacement
// applies to text settings too, which is why PRTYP=# is stored as 35.
INSTANTIATE_TEST_SUITE_P(Cases, TextSettingTest,
                         ::testing::Values(TextCase{"PARAMMODE=STR", "STR", "", ""},
                                           TextCase{"PARAMMODE=STR ", "STR ", "", ""},
                                           TextCase{"PRTYP=PC8", "", "PC8", ""},
                                           TextCase{"PRTYP=#", "", "35", ""},
                                           TextCase{"MARGMODE=2", "", "", "2"},
                                           TextCase{"MARGMODE=", "", "", ""},
                                           TextCase{"Prtyp=PC8", "", "", ""}));

// Two limits work together: ten codes for one line and kControlStringMax for the whole string.
TEST(SettingLines, RepeatedKeywordCollectsCodesUpToEighty) {
  PrinterDefinition definition;
  ApplySettingLine("NYSID=12", definition);
  ApplySettingLine("NYSID=13 14", definition);
  EXPECT_EQ(definition.control(kNysid), Bytes({12, 13, 14}));
  // Nine lines of ten codes on top of the three already there offer 93, enough to pass the limit.
  for (int i = 0; i < 9; ++i) ApplySettingLine("NYSID=1 1 1 1 1 1 1 1 1 1", definition);
  EXPECT_EQ(definition.control(kNysid).size(), kControlStringMax);
  // The first codes are still in front, so what does not fit is dropped from the end and nothing
  // is shifted out.
  EXPECT_EQ(definition.control(kNysid).substr(0, 3), Bytes({12, 13, 14}));
}

// Text settings behave differently from control strings: the last line wins, where repeated
// control lines are joined.
TEST(SettingLines, LaterTextSettingReplacesEarlierOne) {
  PrinterDefinition definition;
  ApplySettingLine("PRTYP=ROM8", definition);
  ApplySettingLine("PRTYP=PC7", definition);
  EXPECT_EQ(definition.prtyp, "PC7");
}

struct ValidationCase {
  std::string parammode, prtyp, margmode;
  // A view does not own its text, so a case must name a literal or a message constant; a temporary
  // std::string would leave it dangling.
  std::string_view message;
};

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// The fields are set directly, without the line parser, so any text can be tried. Checks run in
// the order PARAMMODE, PRTYP, MARGMODE and stop at the first failure: with all three empty only
// the PARAMMODE message comes back. An empty message means the definition is valid.
TEST_P(ValidationTest, FirstFailureInOrder) {
  const ValidationCase& c = GetParam();
  PrinterDefinition definition;
  definition.parammode = c.parammode;
  definition.prtyp = c.prtyp;
  definition.margmode = c.margmode;
  EXPECT_EQ(DefinitionProblem(definition), c.message)
      << "[" << c.parammode << "] [" << c.prtyp << "] [" << c.margmode << "]";
}

// Values must match exactly: lower case, an added blank or a leading zero ("01") is enough to be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidationTest,
    ::testing::Values(ValidationCase{"STR", "PC8", "1", ""}, ValidationCase{"CHR", "ROM8", "2", ""},
                      ValidationCase{"ASC", "PC7", "1", ""},
                      ValidationCase{"STR", "UTF8", "1", ""},
                      ValidationCase{"STR", "utf8", "1", kPrtypMessage},
                      ValidationCase{"STR", "UTF-8", "1", kPrtypMessage},
                      ValidationCase{"STR ", "PC8", "1", kParammodeMessage},
                      ValidationCase{"str", "PC8", "1", kParammodeMessage},
                      ValidationCase{"", "", "", kParammodeMessage},
                      ValidationCase{"STR", "", "1", kPrtypMessage},
                      ValidationCase{"STR", "PC 8", "1", kPrtypMessage},
                      ValidationCase{"STR", "PC8", "", kMargmodeMessage},
                      ValidationCase{"STR", "PC8", "3", kMargmodeMessage},
                      ValidationCase{"STR", "PC8", "01", kMargmodeMessage}));

TEST(Validation, MessagesAreTheSystemsOwnTexts) {
  // The inner quotes are part of the texts; the third names STDMODE.
  EXPECT_EQ(kParammodeMessage, "PARAMMODE EJ SATT TILL \"STR\" ELLER \"CHR\" ELLSE \"ASC\"");
  // The text names three types while validation accepts UTF8 as well, so the accepted values
  // cannot be read off the message.
  EXPECT_EQ(kPrtypMessage, "PRTYP EJ SATT TILL \"ROM8\" ELLER \"PC7\" ELLER \"PC8\"");
  EXPECT_EQ(kMargmodeMessage, "STDMODE EJ SATT TILL \"1\" ELLER \"2\"");
}

// This definition is built in code, not read from a file, and its mode settings stay empty.
TEST(PrintToFile, OnlyNysidIsSet) {
  PrinterDefinition definition = PrintToFileDefinition();
  EXPECT_EQ(definition.output_name, "PRINTFIL.DAT");
  EXPECT_EQ(definition.control(kNysid), std::string(33, '*'));
  // The loop starts at 1 because kNysid has index 0 and is the one string with content.
  for (int k = 1; k < kControlKeywordCount; ++k) EXPECT_EQ(definition.controls[k], "");
  EXPECT_EQ(definition.parammode + definition.prtyp + definition.margmode, "");
}

using DefinitionFileTest = PrintingTest;

// The first line is taken as the output name whatever it says. The blank line and the line without
// "=" set nothing and are not errors.
TEST_F(DefinitionFileTest, ReadsOutputNameAndEverySettingLine) {
  WriteFile(PrinterDir() / "LASER.KOD",
            "LPT1\r\nPRNAMN=Laser\r\nPARAMMODE=CHR\r\nPRTYP=PC8\r\nMARGMODE=1\r\nNYSID=12\r\n"
            "VMARG=27 108 #\r\n\r\nkommentar utan likhetstecken\r\n");
  PrinterDefinition definition;
  // The DOS path names the file just written under PrinterDir(). A result of 0 only says that the
  // file was read; whether its settings are usable is a separate question for DefinitionProblem.
  ASSERT_EQ(ReadPrinterDefinition("C:\\ZEK\\PRINTER\\LASER.KOD", definition), 0);
  EXPECT_EQ(definition.output_name, "LPT1");
  EXPECT_EQ(definition.parammode, "CHR");
  EXPECT_EQ(definition.prtyp, "PC8");
  EXPECT_EQ(definition.margmode, "1");
  EXPECT_EQ(definition.control(kNysid), Bytes({12}));
  EXPECT_EQ(definition.control(kVmarg), Bytes({27, 108, 35}));
  EXPECT_EQ(DefinitionProblem(definition), "");
}

// A definition is read up to its bound and no further: a file of exactly
// the bound is read whole and valid, one byte more is refused with its
// message before any setting is looked at, and the header the printer list
// reads (the first two lines) is read either way.
TEST_F(DefinitionFileTest, ADefinitionOverItsBoundIsRefused) {
  // All three checked settings are valid, so size is the only reason left for a refusal.
  const std::string head = "LPT1\r\nPRNAMN=Stor\r\nPARAMMODE=STR\r\nPRTYP=PC8\r\nMARGMODE=1\r\n";
  for (size_t size : {platform::kPrinterDefinitionBound, platform::kPrinterDefinitionBound + 1}) {
    SCOPED_TRACE(size);
    std::string bytes = head;
    while (bytes.size() + 80 < size) bytes += ";" + std::string(77, 'x') + "\r\n";
    // Each filler line is 1 + 77 + 2 = 80 bytes, and the loop stops with 1 to 80 bytes still to
    // fill. The subtraction therefore cannot go below zero, and the last line brings the file to
    // exactly the wanted size. Filler lines hold no "=", so they set nothing.
    bytes += ";" + std::string(size - bytes.size() - 1, 'y');
    ASSERT_EQ(bytes.size(), size);
    WriteFile(PrinterDir() / "STOR.KOD", bytes);
    PrinterDefinition definition;
    // An oversized file still returns 0: the refusal travels in too_large, not as a DOS error.
    ASSERT_EQ(ReadPrinterDefinition("C:\\ZEK\\PRINTER\\STOR.KOD", definition), 0);
    bool over = size > platform::kPrinterDefinitionBound;
    EXPECT_EQ(definition.too_large, over);
    EXPECT_EQ(DefinitionProblem(definition), over ? kTooLargeMessage : "");
    std::string line1, line2;
    ASSERT_EQ(ReadDefinitionHeader("C:\\ZEK\\PRINTER\\STOR.KOD", &line1, &line2), 0);
    EXPECT_EQ(line2, "PRNAMN=Stor");
  }
  EXPECT_EQ(kTooLargeMessage, "SKRIVARDEFINITIONEN \x8E" "R F\x99R STOR !");
}

TEST_F(DefinitionFileTest, LineEndsCtrlZAndLongLines) {
  // LF-only and lone CR line ends; a setting line longer than 80 characters
  // is cut and its rest is not read as a line of its own; Ctrl-Z ends the file.
  std::string long_line = "NYSID=12" + std::string(100, ' ') + "PRTYP=ROM8";
  // The literal is split after \x1A because the F of FETON is a hexadecimal digit and would be
  // read as part of the escape.
  WriteFile(PrinterDir() / "UNIX.KOD", std::string(300, 'P') + "\nPRNAMN=x\nPRTYP=PC8\rMARGMODE=2\n" +
                                           long_line + "\nPARAMMODE=STR\x1A" "FETON=1\r\n");
  PrinterDefinition definition;
  ASSERT_EQ(ReadPrinterDefinition("C:\\ZEK\\PRINTER\\UNIX.KOD", definition), 0);
  // The output name has its own, longer limit: 255 of the 300 characters are kept, where a setting
  // line is cut at 80.
  EXPECT_EQ(definition.output_name, std::string(255, 'P'));
  // PRTYP=ROM8 begins at column 109 of the long line (8 + 100 characters before it). If the
  // cut-off rest were read as a new line, it would replace PC8.
  EXPECT_EQ(definition.prtyp, "PC8");
  EXPECT_EQ(definition.margmode, "2");
  // This line is ended by Ctrl-Z alone, so a last line without a line end still counts.
  EXPECT_EQ(definition.parammode, "STR");
  // 12, then the 72 blanks up to column 80 make 72 empty pieces, cut at 10.
  EXPECT_EQ(definition.control(kNysid), Bytes({12, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(definition.control(kFetOn), "");
}

TEST_F(DefinitionFileTest, MissingFileAndFailingReadAreDosErrors) {
  PrinterDefinition definition;
  EXPECT_EQ(ReadPrinterDefinition("C:\\ZEK\\PRINTER\\NONE.KOD", definition), platform::kDosFileNotFound);

  WriteDefinition("LASER.KOD", {"LPT1", "PRNAMN=Laser", "PRTYP=PC8"});
  // The wrapper passes calls on to the current files until the armed operation comes up; here the
  // first read fails after a successful open.
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  faults.Arm({platform::FaultInjectingFiles::Op::kRead, 1, platform::kDosDriveNotReady});
  int error = ReadPrinterDefinition("C:\\ZEK\\PRINTER\\LASER.KOD", definition);
  // The wrapper is a local object, so it must be detached before it goes out of scope, or later
  // file calls would use a dangling pointer.
  platform::SetFiles(nullptr);
  EXPECT_EQ(error, platform::kDosDriveNotReady);
}

// The second line alone decides: it must begin with PRNAMN= in capitals, without indent. A file
// with no second line is left out, but an empty name after "=" is still listed.
TEST_F(DefinitionFileTest, PrinterListTakesOnlyExactPrnamnLines) {
  WriteDefinition("A.KOD", {"LPT1", "PRNAMN=Laser i rum 12"});
  WriteDefinition("B.KOD", {"LPT1", "Prnamn=Laser"});
  WriteDefinition("C.KOD", {"LPT1", "PRNAMN="});
  WriteDefinition("D.KOD", {"LPT1"});
  WriteDefinition("E.TXT", {"LPT1", "PRNAMN=Not a definition"});
  WriteDefinition("F.KOD", {"LPT1", "PRNAMN=" + std::string(40, 'N')});
  WriteDefinition("g.kod", {"LPT2", "PRNAMN=Matris"});
  WriteDefinition("H.KOD", {"LPT1", " PRNAMN=Indented"});
  WriteDefinition("I.J.KOD", {"LPT1", "PRNAMN=Tv\x86 punkter"});
  WriteDefinition(std::string(40, 'L') + ".KOD", {"LPT1", "PRNAMN=Langt namn"});

  std::vector<PrinterEntry> list = BuildPrinterList(kPrinterDos);
  // Names are cut to 30 characters and bases are not cut. Only the last extension is removed, so
  // I.J.KOD gives I.J. The entries are in byte order of their bases, which puts lower-case g after
  // the capitals, and the print-to-file entry comes last.
  std::vector<PrinterEntry> expected = {{"Laser i rum 12", "A"},
                                        {"", "C"},
                                        {std::string(30, 'N'), "F"},
                                        {"Tv\x86 punkter", "I.J"},
                                        {"Langt namn", std::string(40, 'L')},
                                        {"Matris", "g"},
                                        {"PRINTFIL.DAT", "FIL"}};
  EXPECT_EQ(list, expected);
  // Every base names its file again.
  for (const PrinterEntry& entry : list) {
    // FIL stands for printing to a file and has no definition in the directory.
    if (entry.base == "FIL") continue;
    PrinterDefinition definition;
    // The base g plus ".KOD" must find g.kod, so the lookup may not depend on letter case.
    EXPECT_EQ(ReadPrinterDefinition(std::string(kPrinterDos) + entry.base + ".KOD", definition), 0) << entry.base;
  }
}

TEST_F(DefinitionFileTest, EmptyOrMissingDirectoryStillOffersTheFile) {
  std::vector<PrinterEntry> file_only = {{"PRINTFIL.DAT", "FIL"}};
  EXPECT_EQ(BuildPrinterList(kPrinterDos), file_only);
  // A missing directory gives the same list as an empty one, so a caller has an entry to offer in
  // both cases.
  EXPECT_EQ(BuildPrinterList("C:\\NOWHERE\\"), file_only);
}

// One definition that cannot be read keeps neither the others nor the file
// out of the list: it is left out and named.
TEST_F(DefinitionFileTest, UnreadableDefinitionIsLeftOutOfTheListAndNamed) {
  WriteDefinition("A.KOD", {"LPT1", "PRNAMN=Laser"});
  WriteDefinition("B.KOD", {"LPT2", "PRNAMN=Matris"});
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  // Only the first open fails, and that is A.KOD; B.KOD then opens normally and stays in the list.
  faults.Arm({platform::FaultInjectingFiles::Op::kOpen, 1, platform::kDosAccessDenied});
  OutputFailure unreadable;
  std::vector<PrinterEntry> list = BuildPrinterList(kPrinterDos, &unreadable);
  platform::SetFiles(nullptr);
  std::vector<PrinterEntry> expected = {{"Matris", "B"}, {"PRINTFIL.DAT", "FIL"}};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(unreadable.number, platform::kDosAccessDenied);
  EXPECT_EQ(unreadable.cause, "\x8FTKOMST NEKAD: C:\\ZEK\\PRINTER\\A.KOD");
}

TEST_F(DefinitionFileTest, ListStopsAtOneHundredEntries) {
  for (int i = 0; i < 105; ++i) {
    char name[16];
    // Zero padding makes the order of names the same as the order of numbers, which the positions
    // checked below rely on.
    std::snprintf(name, sizeof name, "P%03d.KOD", i);
    WriteDefinition(name, {"LPT1", "PRNAMN=" + std::to_string(i)});
  }
  std::vector<PrinterEntry> list = BuildPrinterList(kPrinterDos);
  // This must be an ASSERT, since the lines below index up to 99 and would run past a shorter
  // list.
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[98].base, "P098");
  // One of the hundred places is kept for the file entry: P000 to P098 take 99, and P099 to P104
  // are left out.
  EXPECT_EQ(list[99].base, "FIL");
}

}  // namespace
}  // namespace keyrental::printing
