// The key receipt printed to PRINTFIL.DAT, compared byte for byte with the
// page the layout gives, for short and long key lists and a key missing
// from the key register; and a cancelled printer choice.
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
