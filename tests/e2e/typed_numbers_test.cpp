// Numbers typed into the desk's pickers, as a barcode scanner types them
// (the characters and Enter in one burst) and as a clerk types them: in
// "Kund/Nyckel-lista.", "Historik." (by key and by customer), "Nyckel/Kund-
// lista.", the lending's customer and key lists and the return's table of
// loans. A typed number answers for the post it names, never for the
// highlighted row; an unknown one is refused by name; the key that closes a
// refusal's box starts the next number when it can, so a burst after a
// refusal arrives whole; Enter on the highlighted row without typing still
// answers for that row.
#include <functional>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "screen/input_fields.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

// Today is 910507 (the fixture's date); every loan is older.
class TypedNumbersTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // Name order (key 2): Anna, Bertil, Cecilia.
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Bertil Berg", "Malmv\xC3\xA4gen 7", "972 32 Lule\xC3\xA5", "0920-555", "SSAB"},
                         {"0003", "Cecilia Carlsson", "Torget 3", "971 00 Lule\xC3\xA5", "0920-777", "LTU"}});
    // Number order (key 1: the holder list, the history's key list): K1,
    // K10, K12345678, K2, K3, K4. Description order (key 2: the lending's
    // key list): K1, K2, K3, K10, K4, K12345678.
    AddPosts("NYCKREG", {{"K1", "A-entr\xC3\xA9"},
                         {"K2", "B-f\xC3\xB6rr\xC3\xA5" "d", "*"},
                         {"K3", "C-garage", "*"},
                         {"K10", "D-vind"},
                         {"K4", "E-tak", "*"},
                         {"K12345678", "F-arkiv"}});
    AddPosts("UTREG", {{"K2", "0001", "1", "910401"}, {"K4", "0002", "2", "910402"}, {"K3", "0002", "2", "910402"}});
    AddPosts("HISTREG", {{"K1", "0003", "3", "910301", "910315"},
                         {"K2", "0001", "1", "910401", ""},
                         {"K4", "0002", "2", "910402", ""},
                         {"K3", "0002", "2", "910402", ""}});
  }
};

struct TypedCase {
  const char* name;
  // From the main menu back to it; the test ends the program with Esc.
  std::function<void(DeskTest&)> script;
  std::vector<std::string> boxes;      // the press-any-key boxes, in order
  std::vector<std::string> shown;      // texts some page showed
  std::vector<std::string> not_shown;  // texts no page showed
  std::vector<std::string> loans;      // UTREG afterwards: key and customer, key order
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kLoansBefore = {"K2 0001", "K3 0002", "K4 0002"};

// "Kund/Nyckel-lista.": the key list in key-holder mode, K1 highlighted, K2
// three rows below.
DeskTest& Holders(DeskTest& t) { return t.Keys("32"); }
DeskTest& LeaveHolders(DeskTest& t) { return t.Esc().Keys("0"); }
// "Historik." by key ("1") or by customer ("2"); the table's Esc leaves.
DeskTest& History(DeskTest& t, const char* by) { return t.Keys("37").Keys(by); }
DeskTest& LeaveHistory(DeskTest& t) { return t.Esc().Keys("0"); }

const std::vector<TypedCase> kCases = {
    {"HolderOfATypedLentKeyNotOfTheHighlightedOne",
     [](DeskTest& t) { LeaveHolders(Holders(t).Keys("K3").Enter().Enter()); },
     {},
     {"Nyckelnr    : K3", "Kundnamn    : Bertil Berg"},
     {},
     kLoansBefore},
    {"ATypedKeyThatIsNotLentSaysSoWhileALentOneIsHighlighted",
     [](DeskTest& t) { LeaveHolders(Holders(t).Ext(kScanDown, 3).Keys("K1").Enter().Dismiss()); },
     {"NYCKEL ÄR EJ UTLÄMNAD !"},
     {},
     {"Nyckelnr    : K2"},
     kLoansBefore},
    {"AnUnknownKeyInTheHolderListIsRefusedByName",
     [](DeskTest& t) { LeaveHolders(Holders(t).Keys("K99").Enter().Dismiss()); },
     {"NYCKEL K99 FINNS EJ !"},
     {},
     {},
     kLoansBefore},
    {"ABurstAfterAnUnknownKeyAnswersForTheNextKey",
     [](DeskTest& t) { LeaveHolders(Holders(t).Keys("K99").Enter().Keys("K3").Enter().Enter()); },
     {"NYCKEL K99 FINNS EJ !"},
     {"Nyckelnr    : K3"},
     {},
     kLoansBefore},
    {"AScannedCodeClosesTheHolderWindowAndIsReadWhole",
     [](DeskTest& t) { LeaveHolders(Holders(t).Keys("K3").Enter().Keys("K2").Enter().Enter()); },
     {},
     {"Nyckelnr    : K3", "Nyckelnr    : K2", "Kundnamn    : Anna Andersson"},
     {},
     kLoansBefore},
    {"EnterThatClosesABoxIsNoPickOfTheHighlightedKey",
     // K1 (highlighted, not lent) would answer with a box of its own.
     [](DeskTest& t) { LeaveHolders(Holders(t).Keys("K99").Enter().Enter()); },
     {"NYCKEL K99 FINNS EJ !"},
     {},
     {},
     kLoansBefore},
    {"EnterOnTheHighlightedKeyWithoutTypingStillAnswersForIt",
     [](DeskTest& t) { LeaveHolders(Holders(t).Ext(kScanDown, 4).Enter().Enter()); },
     {},
     {"Nyckelnr    : K3"},
     {},
     kLoansBefore},
    {"HistoryOfATypedKeyNotOfTheHighlightedOne",
     [](DeskTest& t) { LeaveHistory(History(t, "1").Keys("K2").Enter()); },
     {},
     {"│K2       │0001  │Anna Andersson      │910401"},
     {"910301"},
     kLoansBefore},
    {"HistoryOfTheKeyAfterAnUnknownOneInOneBurst",
     [](DeskTest& t) { LeaveHistory(History(t, "1").Keys("K99").Enter().Keys("K2").Enter()); },
     {"NYCKEL K99 FINNS EJ !"},
     {"│K2       │0001  │Anna Andersson      │910401"},
     {"910301"},
     kLoansBefore},
    {"HistoryOfTheHighlightedKeyWithoutTyping",
     [](DeskTest& t) { LeaveHistory(History(t, "1").Enter()); },
     {},
     {"│K1       │0003  │Cecilia Carlsson    │910301"},
     {"910401"},
     kLoansBefore},
    {"HistoryOfATypedCustomerNumberZeroPadded",
     [](DeskTest& t) { LeaveHistory(History(t, "2").Keys("2").Enter()); },
     {},
     {"│K3       │0002"},
     {"910401"},
     kLoansBefore},
    {"AnUnknownCustomerNumberThenTheNextInOneBurst",
     [](DeskTest& t) { LeaveHistory(History(t, "2").Keys("0009").Enter().Keys("0002").Enter()); },
     {"KUNDNUMMER 0009 FINNS EJ !"},
     {"│K3       │0002"},
     {"910401"},
     kLoansBefore},
    {"TheListMovesOnAsBeforeAfterARefusalClosedWithEnter",
     // The number order was taken for the look-up; the list is in name order.
     [](DeskTest& t) { LeaveHistory(History(t, "2").Keys("0009").Enter().Dismiss().Ext(kScanDown).Enter()); },
     {"KUNDNUMMER 0009 FINNS EJ !"},
     {"│K3       │0002"},
     {"910401"},
     kLoansBefore},
    {"KeysOfATypedCustomerNotOfTheHighlightedOne",
     // "Nyckel/Kund-lista.": Esc in the table of keys leaves the list.
     [](DeskTest& t) { t.Keys("31").Keys("0002").Enter().Esc().Keys("0"); },
     {},
     {"0002  Bertil Berg", "C-garage"},
     {"B-förråd"},
     kLoansBefore},
    {"LendingByTypedNumbersWithAnUnknownKeyInTheBurst",
     [](DeskTest& t) {
       t.Keys("1").Enter().Keys("0003").Enter();
       t.Keys("K99").Enter().Keys("K1").Enter().Keys("K10").Enter().F(10).PrintToFile();
     },
     {"NYCKEL K99 FINNS EJ !"},
     {"Kund: 0003 Cecilia Carlsson"},
     {},
     {"K1 0003", "K10 0003", "K2 0001", "K3 0002", "K4 0002"}},
    {"TheKeyListMovesOnAsBeforeAfterARefusal",
     // Description order: K10 is three rows below K1.
     [](DeskTest& t) {
       t.Keys("1").Enter().Enter().Keys("K99").Enter().Dismiss().Ext(kScanDown, 3).Enter().F(10).PrintToFile();
     },
     {"NYCKEL K99 FINNS EJ !"},
     {},
     {},
     {"K10 0001", "K2 0001", "K3 0002", "K4 0002"}},
    {"AnOverlongCodeIsRefusedNotCutToAnotherKey",
     [](DeskTest& t) {
       t.Keys("1").Enter().Enter().Keys("K123456789").Enter().Keys("K1").Enter().F(10).PrintToFile();
     },
     {"NYCKEL K123456789 FINNS EJ !"},
     {},
     {},
     {"K1 0001", "K2 0001", "K3 0002", "K4 0002"}},
    {"ReturnOfTheTypedLoanAfterOneTheCustomerDoesNotHold",
     [](DeskTest& t) {
       t.Keys("2").Enter().Keys("0002").Enter();
       t.Keys("K99").Enter().Keys("K3").Enter().F(10);
     },
     {"NYCKEL K99 ÄR EJ UTLÄMNAD TILL KUNDEN !"},
     {},
     {},
     {"K2 0001", "K4 0002"}},
};

class TypedNumberTest : public TypedNumbersTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedNumberTest, AnswersForTheTypedNumber) {
  const TypedCase& c = GetParam();
  c.script(*this);
  Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), c.boxes);
  for (const std::string& text : c.shown) EXPECT_TRUE(Showed(text)) << text;
  for (const std::string& text : c.not_shown) EXPECT_FALSE(Showed(text)) << text;
  std::vector<std::string> loans;
  for (const registers::Post& loan : PostsOf("UTREG")) loans.push_back(loan.Field(1) + " " + loan.Field(2));
  EXPECT_EQ(loans, c.loans);
}

std::string CaseName(const ::testing::TestParamInfo<TypedCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Pickers, TypedNumberTest, ::testing::ValuesIn(kCases), CaseName);

// Which keys start a typed number: field characters but the blank; Alt-
// letters share the byte range (216..250) and are keys, not characters.
TEST(TypedCharacter, FieldCharactersButNotTheBlankOrAnAltLetter) {
  struct Row {
    int key;
    bool typed;
  };
  const Row rows[] = {{'K', true},  {'1', true},  {'-', true},   {0x84, true} /* ä */, {' ', false},
                      {13, false},  {27, false},  {8, false},    {200 + 33, false} /* Alt-F */,
                      {200 + 16, false} /* Alt-Q */, {259, false} /* F1 */,      {280, false} /* Down */,
                      {0x82, true} /* é */,         {0x9A, true} /* Ü */,       {0xFC, true} /* ⁿ */,
                      // Letters whose bytes are Alt-letters' codes: typed in
                      // fields, never the start of a number.
                      {0xE1, false} /* ß, Alt-P */, {0xE9, false} /* Θ, Alt-F */,
                      {0xCD, false} /* ═ */,        {0x9C, false} /* £ */};
  for (const Row& row : rows) EXPECT_EQ(screen::IsTypedCharacter(row.key), row.typed) << row.key;
}

}  // namespace
}  // namespace keyrental::app::testing
