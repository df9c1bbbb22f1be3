// The lists of the "LISTOR" menu, printed to PRINTFIL.DAT and compared byte
// for byte with the page layout, and the screen lists "Nyckel/Kund-lista."
// and "Kund/Nyckel-lista.".
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

const std::string kNewPage(33, '*');  // NYSID of the print-to-file choice

std::string Two(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", i);
  return text;
}

// `text` cut or blank-padded to `width`.
std::string Pad(const std::string& text, size_t width) {
  std::string cp = Cp(text);
  cp.resize(width, ' ');
  return cp;
}

// The 8 header lines of page `page`.
std::vector<std::string> Header(const std::string& title, const std::string& heading, int page) {
  std::string cp_title = Cp(title);
  std::string number = std::to_string(page);
  return {"",
          cp_title + " " + std::string(68 - cp_title.size() - 2, ' ') + "KQ",
          "",
          "1991-05-07" + std::string(50, ' ') + "Sida: " + std::string(3 - number.size(), ' ') + number,
          Rule(),
          heading,
          Rule(),
          ""};
}

const std::string kCustomerHeading =
    "Kundnr  Kundnamn                       Adress                         Ort                      Telefon";
const std::string kKeyHeading = "Nyckelnr  Beskrivning";
const std::string kIncomingHeading = "Nyckelnr  Beskrivning                    Kundnr Kundnamn";

// A printout of `lines` (already CP437): empty margin commands of the file
// choice, a header on every page of 58 lines, NYSID between and at the end.
std::string Printout(const std::string& title, const std::string& heading,
                     const std::vector<std::string>& lines) {
  std::string bytes;
  int page = 0;
  for (size_t i = 0; i < lines.size() || page == 0; i += 58) {
    if (page > 0) bytes += kNewPage;
    bytes += CrLfLines(Header(title, heading, ++page));
    for (size_t j = i; j < lines.size() && j < i + 58; ++j) bytes += lines[j] + "\r\n";
  }
  return bytes + kNewPage;
}

class ListsTest : public DeskTest {};

TEST_F(ListsTest, CustomerListOf59BreaksToASecondPage) {
  std::vector<std::vector<std::string>> customers;
  std::vector<std::string> lines;
  for (int i = 1; i <= 59; ++i) {
    std::vector<std::string> c = {"00" + Two(i), "Kund nummer " + Two(i), "Gatan " + std::to_string(i),
                                  "Östersund", "063-" + Two(i), "Org"};
    customers.push_back(c);
    lines.push_back(Pad(c[0], 8) + Pad(c[1], 31) + Pad(c[2], 31) + Pad(c[3], 26) + Pad(c[4], 12));
  }
  AddPosts("KUNDREG", customers);
  Keys("34").PrintToFile().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string bytes = WorkFile("PRINTFIL.DAT");
  EXPECT_EQ(bytes, Printout("KUNDLISTA", kCustomerHeading, lines));
  EXPECT_EQ(lines[0].size(), 108u);
  // The second header starts after 8 + 58 lines and the separator.
  std::string second = kNewPage + "\r\nKUNDLISTA ";
  EXPECT_NE(bytes.find(second), std::string::npos);
  EXPECT_NE(bytes.find("Sida:   2\r\n"), std::string::npos);
}

TEST_F(ListsTest, KeyListOf58FillsOnePageExactly) {
  std::vector<std::vector<std::string>> keys;
  std::vector<std::string> lines;
  for (int i = 58; i >= 1; --i) keys.push_back({"N" + Two(i), "Nyckel till rum " + std::to_string(i)});
  for (int i = 1; i <= 58; ++i) lines.push_back(Pad("N" + Two(i), 10) + "Nyckel till rum " + std::to_string(i));
  AddPosts("NYCKREG", keys);
  Keys("33").PrintToFile().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string bytes = WorkFile("PRINTFIL.DAT");
  EXPECT_EQ(bytes, Printout("NYCKELLISTA", kKeyHeading, lines));
  EXPECT_EQ(bytes.find("Sida:   2"), std::string::npos);  // no page with a header only
}

TEST_F(ListsTest, CancelledPrinterChoicePrintsNothing) {
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  Keys("33").Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
}

class IncomingKeysTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K3", "Garage"}});
    AddPosts("INREG", {{"K2", "0001", "910508"},
                       {"K3", "0002", "910509"},
                       {"K1", "0001", "910508"},
                       {"K9", "0007", "910508"}});
  }
};

TEST_F(IncomingKeysTest, PrintsTheReturnsOfTheDateOnceAndRemovesThem) {
  Keys("35").Keys("910508").Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            Printout("INKOMNA NYCKLAR", kIncomingHeading,
                     {Pad("K1", 10) + Pad("Huvudentre", 31) + Pad("0001", 7) + "Anna Andersson",
                      Pad("K2", 10) + Pad("Förråd", 31) + Pad("0001", 7) + "Anna Andersson",
                      Pad("K9", 10) + Pad("FINNS EJ I NYCKELREG !", 31) + Pad("0007", 7) +
                          "FINNS EJ I KUNDREG !"}));
  std::vector<registers::Post> left = PostsOf("INREG");
  EXPECT_EQ(Column(left, 1), std::vector<std::string>{"K3"});

  // The same date again: nothing left to print; the file holds only the
  // (empty) margin command.
  Keys("35").Keys("910508").Enter().PrintToFile().Dismiss().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR INKOMNA 910508"});
  EXPECT_TRUE(WorkFileExists("PRINTFIL.DAT"));
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), "");
  EXPECT_EQ(PostsOf("INREG").size(), 1u);
}

// The spooler takes the job but fails at its end: the printout did not
// happen, so the returns of the date stay in the in-register. The cause is
// shown and the printer list comes back: Esc there removes nothing, another
// printer prints them and then they are removed.
TEST_F(IncomingKeysTest, APrintoutThatFailsRemovesNothingAndTheListComesBack) {
  ::setenv("KEYRENTAL_LPT1", "|cat >/dev/null; echo skrivaren saknas >&2; exit 3", 1);
  // The first printer of the list is SYSTEM.KOD on LPT1.
  Keys("35").Keys("910508").Enter().Enter().Dismiss().Esc().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UTSKRIFT MISSLYCKAD: LPT1 STATUS 3: skrivaren saknas !"});
  // Key 1 order: date, then key number.
  EXPECT_EQ(Column(PostsOf("INREG"), 1), (std::vector<std::string>{"K1", "K2", "K9", "K3"}));

  Keys("35").Keys("910508").Enter().Enter().Dismiss().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  ::unsetenv("KEYRENTAL_LPT1");
  EXPECT_NE(WorkFile("PRINTFIL.DAT").find("Anna Andersson"), std::string::npos);
  EXPECT_EQ(Column(PostsOf("INREG"), 1), std::vector<std::string>{"K3"});
}

TEST_F(IncomingKeysTest, SeveralDatesInOneVisitAndCancelRemovesNothing) {
  // 910509 cancelled at the printer list, then printed; Esc ends.
  Keys("35").Keys("910509").Enter().Esc().Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            Printout("INKOMNA NYCKLAR", kIncomingHeading,
                     {Pad("K3", 10) + Pad("Garage", 31) + Pad("0002", 7) + "Bertil Berg"}));
  EXPECT_EQ(Column(PostsOf("INREG"), 1), (std::vector<std::string>{"K1", "K2", "K9"}));
}

class CustomerKeysListTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna Andersson"},
                         {"0002", "anna ANDERSSONBERG"},
                         {"0003", "Maria Anna Andersson"},
                         {"0004", "Bo"}});
    std::vector<std::vector<std::string>> keys;
    std::vector<std::vector<std::string>> loans;
    for (int i = 1; i <= 59; ++i) {
      keys.push_back({"N" + Two(i), "Nyckel " + Two(i), "*"});
      loans.push_back({"N" + Two(i), i <= 57 ? "0001" : "0002", "1", "910501"});
    }
    keys.push_back({"Z3", "Marias nyckel", "*"});
    loans.push_back({"Z3", "0003", "2", "910501"});
    AddPosts("NYCKREG", keys);
    AddPosts("UTREG", loans);
  }
};

TEST_F(CustomerKeysListTest, NamesMatchedByPrefixInAnyCaseAndThePrintoutBreaksPages) {
  // "Anna Andersson" is first in name order; F1 prints, Esc ends the task.
  Keys("31").Enter().F(1).PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed("0001  Anna Andersson", 4));
  EXPECT_TRUE(Showed("UTLÄMNADE NYCKLAR", 6));
  EXPECT_TRUE(Showed("║N01      │Nyckel 01", 9));
  std::vector<std::string> lines;
  for (int i = 1; i <= 59; ++i) lines.push_back(Pad("N" + Two(i), 10) + "Nyckel " + Two(i));
  std::string bytes = WorkFile("PRINTFIL.DAT");
  EXPECT_EQ(bytes, Printout("NYCKELLISTA FÖR KUND 0001 Anna Andersson", kKeyHeading, lines));
  EXPECT_EQ(bytes.find("Z3"), std::string::npos);  // the name only further in
  // Both pages carry the column heading.
  size_t first = bytes.find("\r\n" + kKeyHeading + "\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(bytes.find("\r\n" + kKeyHeading + "\r\n", first + 1), std::string::npos);
}

TEST_F(CustomerKeysListTest, ACustomerWithoutKeysGetsTheMessage) {
  // Name order: ANNA ANDERSSON, ANNA ANDERSSONBERG, BO, MARIA ...
  Keys("31").Ext(kScanDown, 2).Enter().Dismiss().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR FINNS REGISTRERADE PÅ KUNDEN !"});
  EXPECT_FALSE(Showed("UTLÄMNADE NYCKLAR"));
}

class KeyHolderTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
    // Key order: A1, A10, B2, C3.
    AddPosts("NYCKREG", {{"A1", "Ytterdörr"}, {"A10", "Källare", "*"}, {"B2", "Garage", "*"}, {"C3", "Vind", "*"}});
    AddPosts("UTREG", {{"A10", "0001", "1", "910501"}, {"B2", "0001", "1", "910501"}, {"C3", "0007", "2", "910502"}});
  }
};

// The key's row of the holder window names its loan: the lending date as
// stored and the receipt number by value, whichever form the loan holds it
// in ("000012" written with leading zeros by register maintenance).
TEST_F(KeyHolderTest, TheWindowNamesTheLoansLendingDateAndReceipt) {
  AddPosts("NYCKREG", {{"D4", "Port", "*"}});
  AddPosts("UTREG", {{"D4", "0001", "000012", "910506"}});
  struct Case {
    const char* key;
    const char* row;  // the window's first row from its column 1
  } cases[] = {
      {"A10", "Nyckelnr    : A10            Utlämnad: 910501  Kvitto: 1"},
      {"D4", "Nyckelnr    : D4             Utlämnad: 910506  Kvitto: 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    console.pages.clear();
    Keys("32").Keys(c.key).Enter().Enter().Esc().Keys("0").Esc();
    ASSERT_EQ(Run(), 0);
    std::string window;
    for (const platform::TextPage& page : console.pages) {
      if (TrimmedRow(page, 7).find("NYCKELINNEHAVARE") != std::string::npos) window = PageText(page);
    }
    EXPECT_TRUE(Showed(std::string("\u2551") + c.row, 8)) << window;
    EXPECT_TRUE(Showed("Kundnamn    : Anna Andersson", 10));
    EXPECT_TRUE(Showed("Tryck Enter !!", 16));
  }
}

TEST_F(KeyHolderTest, EnterShowsTheHolderAndOnlyEscLeaves) {
  Keys("32").Ext(kScanDown).Enter().Enter();  // A10: holder window, any key closes it
  Ext(kScanDown).Enter().Enter();             // B2: the holder window again
  Ext(kScanDown).Enter().Dismiss();           // C3: customer 0007 is missing
  Ext(platform::kScanHome).Enter().Dismiss(); // A1 is not lent (A10 is)
  Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed("NYCKELINNEHAVARE", 7));
  EXPECT_TRUE(Showed("Nyckelnr    : A10", 8));
  EXPECT_TRUE(Showed("Beskrivning : Källare", 9));
  EXPECT_TRUE(Showed("Kundnamn    : Anna Andersson", 10));
  EXPECT_TRUE(Showed("Organisation: LKAB", 14));
  EXPECT_TRUE(Showed("Tryck Enter !!", 16));
  EXPECT_TRUE(Showed("Nyckelnr    : B2", 8));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"HITTAR EJ KUND 0007 I KUNDREG !", "NYCKEL ÄR EJ UTLÄMNAD !"}));
}

}  // namespace
}  // namespace keyrental::app::testing
