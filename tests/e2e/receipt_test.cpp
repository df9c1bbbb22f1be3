// The key receipt printed to PRINTFIL.DAT, compared byte for byte with the
// page the layout gives, for short and long key lists and a key missing
// from the key register; through a definition of each kind of printer type
// (code page 437 with CR LF, UTF-8 with LF); and a cancelled printer
// choice.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "app/lending.h"
#include "app/main_program.h"
#include "app/receipt.h"
#include "desk_fixture.h"
#include "expected_pages.h"
#include "registers/registers.h"

namespace keyrental::app::testing {
namespace {

// A key number of the fixture: "N01" ...
std::string KeyNumber(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "N%02d", i);
  return text;
}

const std::vector<std::string> kCustomer = {"0042", "Sven Svensson", "Kyrkogatan 3",
                                            "811 30 Sandviken", "026-1000", "Räddningstjänsten"};

std::string ExpectedPage(int receipt, const std::vector<std::string>& key_lines) {
  return ExpectedReceipt(receipt, key_lines, kCustomer);
}

class ReceiptTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    std::vector<std::vector<std::string>> keys;
    for (int i = 1; i <= 40; ++i) keys.push_back({KeyNumber(i), "Nyckel nummer " + std::to_string(i)});
    keys.push_back({"Å7", "Källarförråd Ö-huset, Café Äng"});
    AddPosts("NYCKREG", keys);
    StartDesk();
    keys_ = OpenNamed("NYCKREG", 2);
    for (size_t i = 0; i < kCustomer.size(); ++i) customer_.field[i] = Cp(kCustomer[i]);
  }

  // Prints the receipt of `numbers` choosing PRINTFIL.DAT.
  std::string Print(int32_t receipt, const std::vector<std::string>& numbers, bool copy = false) {
    ReceiptKeyList list;
    bool added = false;
    for (const std::string& number : numbers) AddToReceiptKeyList(list, "0042", number, "910507", added);
    PrintToFile();
    PrintReceipt(keys_, list, receipt, customer_, copy);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(registers::CurrentKey(keys_), 2);  // back on the lending list's order
    return WorkFile("PRINTFIL.DAT");
  }

  registers::RegisterHandle keys_ = 0;
  registers::Post customer_;
};

TEST_F(ReceiptTest, OneKeyFillsThePageTo58Lines) {
  std::string bytes = Print(7, {"N05"});
  EXPECT_EQ(bytes, ExpectedPage(7, {"N05        Nyckel nummer 5"}));
  EXPECT_EQ(LineCount(bytes), 58u);
}

TEST_F(ReceiptTest, FortyKeysPrintWithoutEmptyLinesBeforeTheLiabilityText) {
  std::vector<std::string> numbers;
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) {
    numbers.push_back(KeyNumber(i));
    lines.push_back(KeyNumber(i) + "        Nyckel nummer " + std::to_string(i));
  }
  std::string bytes = Print(12345, numbers);
  EXPECT_EQ(bytes, ExpectedPage(12345, lines));
  EXPECT_EQ(LineCount(bytes), 8u + 40u + 5u + 2u + 1u + 1u + 6u);
}

TEST_F(ReceiptTest, KeyMissingFromTheKeyRegisterAndKeyNumbersMatchedExactly) {
  // "N0" is no key, though "N01" begins with it.
  std::string bytes = Print(3, {"N02", "X9", "N0"});
  EXPECT_EQ(bytes, ExpectedPage(3, {"N02        Nyckel nummer 2", "X9         FINNS EJ I NYCKELREG !",
                                    "N0         FINNS EJ I NYCKELREG !"}));
}

TEST_F(ReceiptTest, ReceiptNumberWiderThanFiveIsKeptWhole) {
  std::string bytes = Print(123456, {"N01"});
  EXPECT_NE(bytes.find("\r\nKvittonr: 123456\r\n"), std::string::npos);
}

// Every receipt number up to 99999 stands right-aligned in its 5 places,
// and a copy differs from the original only by "KOPIA" on the blank line
// under it.
TEST_F(ReceiptTest, ReceiptNumbersRightAlignedInFivePlacesAndACopyMarkedKopia) {
  struct Case {
    int32_t receipt;
    const char* line;
  } cases[] = {{1, "Kvittonr:     1"},    {9, "Kvittonr:     9"},    {10, "Kvittonr:    10"},
               {999, "Kvittonr:   999"},  {1000, "Kvittonr:  1000"},  {10000, "Kvittonr: 10000"},
               {99999, "Kvittonr: 99999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receipt);
    RemoveWorkFile("PRINTFIL.DAT");
    std::string original = Print(c.receipt, {"N01"});
    EXPECT_EQ(original, ExpectedPage(c.receipt, {"N01        Nyckel nummer 1"}));
    EXPECT_NE(original.find("\r\n" + std::string(c.line) + "\r\n\r\n"), std::string::npos) << original;
    RemoveWorkFile("PRINTFIL.DAT");
    std::string copy = Print(c.receipt, {"N01"}, true);
    std::string expected = original;
    size_t at = expected.find(std::string(c.line) + "\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, std::string(c.line).size() + 4, std::string(c.line) + "\r\nKOPIA\r\n");
    EXPECT_EQ(copy, expected);
  }
}

TEST_F(ReceiptTest, ATwelveCharacterOrganisationCentresTheTitleInFifty) {
  SetOrganisationNameForTest("ORGANISATION");
  std::string bytes = Print(1, {"N01"});
  SetOrganisationNameForTest("KQ");
  std::string line2 = "\r\n1991-05-07" + std::string(18, ' ') + "NYCKELKVITTENS" + std::string(18, ' ') +
                      "ORGANISATION\r\n";
  EXPECT_EQ(bytes.substr(0, line2.size()), line2);
}

// The same receipt through a definition to a file of each printer type,
// and through the data root's sample "Textfil UTSKRIFT.TXT": the described
// type in code page 437 with CR LF, the UTF-8 type with LF, as a Linux
// editor shows it. The printer list: A8, AU, SYSTEM, TEXTFIL, PRINTFIL.DAT.
TEST_F(ReceiptTest, EachPrinterTypeGivesItsBytes) {
  const std::string printers = root_ + "/C/ZEK/PRINTER/";
  for (const auto& [name, type] : {std::pair<const char*, const char*>{"A8", "PC8"}, {"AU", "UTF8"}}) {
    std::ofstream(printers + name + ".KOD", std::ios::binary)
        << "C:\\ZEK\\" << name << ".TXT\r\nPRNAMN=" << name << "\r\nPARAMMODE=STR\r\nPRTYP=" << type
        << "\r\nMARGMODE=1\r\nNYSID=12\r\n";
  }
  const std::vector<std::string> customer = {"0042", "Renée Åström", "Östra Ängsvägen 5", "811 30 Sandviken",
                                             "026-1000", "Räddningstjänsten"};
  for (size_t i = 0; i < customer.size(); ++i) customer_.field[i] = Cp(customer[i]);
  const std::vector<std::string> lines =
      ReceiptLines(12, {"N05        Nyckel nummer 5", "Å7         Källarförråd Ö-huset, Café Äng"}, customer);
  std::string cp437_crlf, utf8_lf;
  for (const std::string& line : lines) {
    cp437_crlf += Cp(line) + "\r\n";
    utf8_lf += line + "\n";
  }
  cp437_crlf += "\x0C";
  utf8_lf += "\x0C";
  struct Case {
    int list_line;
    const char* file;  // under the data root
    const std::string& expected;
  } cases[] = {{1, "C/ZEK/A8.TXT", cp437_crlf}, {2, "C/ZEK/AU.TXT", utf8_lf}, {4, "C/ZEK/UTSKRIFT.TXT", utf8_lf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReceiptKeyList list;
    bool added = false;
    AddToReceiptKeyList(list, "0042", "N05", "910507", added);
    AddToReceiptKeyList(list, "0042", Cp("Å7"), "910507", added);
    Ext(platform::kScanDown, c.list_line - 1).Enter();
    EXPECT_TRUE(PrintReceipt(keys_, list, 12, customer_));
    EXPECT_EQ(console.keys_left(), 0u);
    std::ifstream in(root_ + "/" + c.file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, c.expected);
    EXPECT_EQ(LineCount(bytes), c.expected == utf8_lf ? 0u : 58u);
  }
  // The fixture's text is what it says: "Renée" and the rule as UTF-8 bytes.
  EXPECT_NE(utf8_lf.find("\nRen\xC3\xA9" "e \xC3\x85str\xC3\xB6m\n"), std::string::npos);
  EXPECT_NE(utf8_lf.find("\n\xE2\x95\x90\xE2\x95\x90"), std::string::npos);
  EXPECT_NE(cp437_crlf.find("\r\nRen\x82" "e \x8Fstr\x94m\r\n"), std::string::npos);
}

TEST_F(ReceiptTest, CancelledPrinterChoicePrintsNothing) {
  ReceiptKeyList list;
  bool added = false;
  AddToReceiptKeyList(list, "0042", "N01", "910507", added);
  Esc();
  PrintReceipt(keys_, list, 1, customer_);
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
  EXPECT_EQ(console.keys_left(), 0u);
}

}  // namespace
}  // namespace keyrental::app::testing
