// Finding a customer by anything in the desk's customer list: a typed text
// that is no customer number (one to four digits) searches the name, the
// address, the postal address, the phone number and the organisation, case
// folded with å ä ö as letters of their own, and the customers found are
// picked from "SÖKRESULTAT". Each case picks through the lending's customer
// list and lends K1, so UTREG tells which customer was picked.
#include <functional>
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

class CustomerSearchTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Per Öberg", "Malmvägen 7", "972 32 Luleå", "0920-55511", "SSAB"},
                         {"0003", "Eva Öberg", "Torget 3", "971 00 Luleå", "0920-77722", "LTU"},
                         {"0004", "Olle Åström", "Åsvägen 2", "902 40 Umeå", "090-123456", "Umeå kommun"}});
    AddPosts("NYCKREG", {{"K1", "Entré"}});
  }
};

struct SearchCase {
  const char* name;
  // Typed into the lending's customer list (number order: 0001 highlighted),
  // up to the pick.
  std::function<void(DeskTest&)> pick;
  std::string lent_to;                 // UTREG's customer of K1
  std::vector<std::string> boxes;      // the press-any-key boxes, in order
  bool result_shown;                   // whether "SÖKRESULTAT" was shown
  std::vector<std::string> shown;      // texts some page showed
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SearchCase> kCases = {
    {"FiveDigitsOfAPhoneNumber",
     [](DeskTest& t) { t.Keys("55511").Enter().Enter(); },
     "0002", {}, true,
     {"║0002  │Per Öberg             │Malmvägen 7       │0920-55511 │SSAB          ║"}},
    {"PartOfAPhoneNumberWithItsDash",
     [](DeskTest& t) { t.Keys("920-7").Enter().Enter(); },
     "0003", {}, true, {}},
    {"SurnameInLowerCaseWithODiaeresis",
     [](DeskTest& t) { t.Keys("öberg").Enter().Enter(); },
     "0002", {}, true, {"Sök kund: öberg"}},
    {"SeveralMatchesThenPickTheSecond",
     [](DeskTest& t) { t.Keys("ÖBERG").Enter().Ext(kScanDown).Enter(); },
     "0003", {}, true,
     {"║0002  │Per Öberg", "║0003  │Eva Öberg",
      "║↓=Nästa rad        │                   │Home-End=1:a-sista │ESC=Avbryt       ║"}},
    {"Organisation",
     [](DeskTest& t) { t.Keys("KOMMUN").Enter().Enter(); },
     "0004", {}, true, {}},
    {"AddressWithUpperCaseRingATypedInLowerCase",
     [](DeskTest& t) { t.Keys("åsväg").Enter().Enter(); },
     "0004", {}, true, {}},
    {"PostalAddress",
     [](DeskTest& t) { t.Keys("kiruna").Enter().Enter(); },
     "0001", {}, true, {}},
    {"RingAIsALetterOfItsOwnNotAnA",
     [](DeskTest& t) { t.Keys("astr").Enter().Dismiss().Keys("4").Enter(); },
     "0004", {"INGEN KUND MATCHAR !"}, false, {}},
    {"NoMatchThenATypedNumber",
     [](DeskTest& t) { t.Keys("xyz").Enter().Dismiss().Keys("0003").Enter(); },
     "0003", {"INGEN KUND MATCHAR !"}, false, {}},
    {"TheKeyThatClosesTheNoMatchBoxStartsTheNextText",
     [](DeskTest& t) { t.Keys("xyz").Enter().Keys("lkab").Enter().Enter(); },
     "0001", {"INGEN KUND MATCHAR !"}, true, {}},
    {"FourDigitsOrFewerAreACustomerNumberFiveAreASearch",
     // "12" is in Anna's phone number, but as a number it is customer 0012.
     [](DeskTest& t) { t.Keys("12").Enter().Dismiss().Keys("12345").Enter().Ext(kScanDown).Enter(); },
     "0004", {"KUNDNUMMER 0012 FINNS EJ !"}, true,
     {"║0001  │Anna Andersson", "║0004  │Olle Åström"}},
    {"EscInTheResultGoesBackToTheList",
     [](DeskTest& t) { t.Keys("öberg").Enter().Esc().Ext(kScanDown).Enter(); },
     "0002", {}, true, {}},
};

class CustomerSearchCase : public CustomerSearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(CustomerSearchCase, PicksTheCustomerFound) {
  const SearchCase& c = GetParam();
  Keys("1").Enter();  // "Utlämning.", today's date
  c.pick(*this);
  Keys("K1").Enter().F(10).PrintToFile();
  Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), c.boxes);
  EXPECT_EQ(Showed("SÖKRESULTAT"), c.result_shown);
  for (const std::string& text : c.shown) EXPECT_TRUE(Showed(text)) << text;
  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(loans[0].Field(1), "K1");
  EXPECT_EQ(loans[0].Field(2), c.lent_to);
}

std::string CaseName(const ::testing::TestParamInfo<SearchCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(CustomerList, CustomerSearchCase, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace keyrental::app::testing
