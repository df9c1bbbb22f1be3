// The sample printer definitions shipped for `keyrental-admin init` are
// valid, listed, and print where they say.
#include "platform/program_exit.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "printing/printer_definition.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::PrintingTest;
namespace fs = std::filesystem;

// Runs the shipped sample definitions through the real printing path: each test starts with both
// files copied into the temporary printer directory, where they are listed and parsed, or loaded
// as the current printer. The printing tests then write lines and control sequences, close the
// channel and compare the exact bytes that came out.
class SampleDefinitionsTest : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"SYSTEM.KOD", "TEXTFIL.KOD"}) {
      fs::copy_file(fs::path(KEYRENTAL_SAMPLE_PRINTERS) / name, PrinterDir() / name);
    }
  }
};

TEST_F(SampleDefinitionsTest, AreListedAndValid) {
  // FIL has no copied file behind it; the list builder adds that entry itself, after the two
  // definitions.
  std::vector<PrinterEntry> expected = {{"Systemets skrivare (LPT1)", "SYSTEM"},
                                        {"Textfil UTSKRIFT.TXT", "TEXTFIL"},
                                        {"PRINTFIL.DAT", "FIL"}};
  EXPECT_EQ(BuildPrinterList(kPrinterDos), expected);
  for (const char* base : {"SYSTEM", "TEXTFIL"}) {
    PrinterDefinition definition;
    ASSERT_EQ(ReadPrinterDefinition(std::string(kPrinterDos) + base + ".KOD", definition), 0);
    EXPECT_EQ(DefinitionProblem(definition), "") << base;
    EXPECT_EQ(definition.control(kNysid), "\x0C") << base;
    // The commented-out margin examples stay comments.
    EXPECT_EQ(definition.control(kVmarg), "") << base;
  }
}

TEST_F(SampleDefinitionsTest, SystemPrinterGoesToLpt1) {
  // Set before the definition is loaded; the fixture's TearDown restores the variable.
  fs::path spooled = root_ / "spooled.bin";
  ::setenv("KEYRENTAL_LPT1", ("|cat > '" + spooled.string() + "'").c_str(), 1);
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "SYSTEM"));
  EXPECT_EQ(OutputChannelName(), "LPT1");
  // Adds no bytes to the expected output, because the sample leaves kVmarg empty.
  WriteControl(LeftMarginCommand(5));
  WriteOutputLine("Kvitto nr 12 \x86\x84\x94");
  WriteControl(NewPageCommand());
  // Must precede the read: cat fills the file from its own process.
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(spooled), "Kvitto nr 12 \x86\x84\x94\r\n\x0C");
}

// The text file is UTF-8 with LF line ends, as a Linux editor shows it.
TEST_F(SampleDefinitionsTest, TextFileGoesUnderTheDataRootAsUtf8) {
  ASSERT_TRUE(LoadPrinterDefinition(kPrinterDos, "TEXTFIL"));
  // Code page 437 bytes go in and UTF-8 comes out: \x86 becomes \xC3\xA5.
  WriteOutputLine("Nyckellista \x86\x84\x94 \x8F\x8E\x99 \x82");
  WriteOutputLine("\xCD\xCD\xCD");
  // The form feed stays one byte, \x0C, after the last LF.
  WriteControl(NewPageCommand());
  CloseOutputChannel();
  EXPECT_EQ(ReadFile(root_ / "C" / "ZEK" / "UTSKRIFT.TXT"),
            "Nyckellista \xC3\xA5\xC3\xA4\xC3\xB6 \xC3\x85\xC3\x84\xC3\x96 \xC3\xA9\n"
            "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\n\x0C");
}

}  // namespace
}  // namespace keyrental::printing
