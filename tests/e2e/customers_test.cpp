// Customer registration: the form "REGISTRERA KUND" from the menu and from
// the customer picker (F3), the customer numbers it hands out.
#include <ostream>
#include <string>
#include <vector>

#include "app/customers.h"
#include "desk_fixture.h"
#include "text/cp437.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;
using platform::kScanUp;

class CustomersTest : public DeskTest {};

// The helper ends back in the main menu without leaving it, so the added Esc ends the program.
// Showed looks through the pages presented during the run, so the form's labels are found although
// the form is gone by then.
TEST_F(CustomersTest, TheFirstCustomerIs0001AndTheFormShowsItsLabels) {
  RegisterCustomersByMenu({{"Anna", "Gatan 1", "Ort", "070", "Org"}}).Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<registers::Post> customers = PostsOf("KUNDREG");
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(Column(customers, 1), std::vector<std::string>{"0001"});
  EXPECT_TRUE(Showed("REGISTRERA KUND", 4));
  EXPECT_TRUE(Showed("Kundnamn    : ", 5));
  EXPECT_TRUE(Showed("Organisation: ", 9));
  EXPECT_TRUE(Showed("Stämmer allt (J/N):", 11));
}

// Up on the first field has nowhere to go, so "Anna" still lands in the name. After "n" just the
// organisation is typed again: "Org AB" replaces "Org", and the other texts come from the first
// pass.
TEST_F(CustomersTest, NoGoesBackToTheOrganisationWithTheTextsKeptAndUpStaysOnTheName) {
  Keys("41").Ext(kScanUp).Keys("Anna").Enter().Keys("Gatan 1").Enter().Keys("Ort").Enter();
  Keys("070").Enter().Keys("Org").Enter().Keys("n").Enter();
  Keys("Org AB").Enter().Keys("J").Enter().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<registers::Post> customers = PostsOf("KUNDREG");
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(text::Cp437ToUtf8(customers[0].Field(2)), "Anna");
  EXPECT_EQ(text::Cp437ToUtf8(customers[0].Field(3)), "Gatan 1");
  EXPECT_EQ(text::Cp437ToUtf8(customers[0].Field(5)), "070");
  EXPECT_EQ(text::Cp437ToUtf8(customers[0].Field(6)), "Org AB");
}

// The name is already entered and the address half typed when Esc comes, so a finished field alone
// must not lead to a post.
TEST_F(CustomersTest, EscInTheFormStoresNothing) {
  Keys("41").Keys("Anna").Enter().Keys("Gatan").Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(PostsOf("KUNDREG").empty());
}

// Numbers have four digits, so 9999 has no successor. The script fills in the form and confirms it
// with J before Dismiss answers the box.
TEST_F(CustomersTest, AfterCustomer9999NothingIsStored) {
  AddPosts("KUNDREG", {{"9998", "Näst sista"}, {"9999", "Sista"}});
  Keys("41").Keys("Ny kund").Enter().Enter().Enter().Enter().Enter().Keys("J").Enter();
  Dismiss().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"KUNDREGISTRET ÄR FULLT: KUNDNR 9999 ÄR DET SISTA !"});
  EXPECT_EQ(Column(PostsOf("KUNDREG"), 1), (std::vector<std::string>{"9998", "9999"}));
}

// Customer numbers that register maintenance or an older import stored
// beside the desk's own: the next customer gets one more than the greatest
// number, whatever sorts last, and never a number in use.
struct NextNumberCase {
  const char* name;
  std::vector<std::string> numbers;  // stored, in this order
  const char* next;                  // the new customer's number, or "" when full
};

const NextNumberCase kNextNumberCases[] = {
    {"TextsThatAreNoNumberArePassedOver", {"0001", "7", "ABCD"}, "0008"},
    {"AShortNumberCountsByItsValue", {"0005", "12"}, "0013"},
    {"AShortNumberBelowTheGreatestIsPassedOver", {"0020", "12", "3"}, "0021"},
    {"OnlyTextsGiveTheFirstNumber", {"ABCD", "-"}, "0001"},
    {"TheGreatestFourDigitNumberEndsTheWalk", {"0001", "0002", "0010", "Z"}, "0011"},
    {"A9999BeforeATextIsStillTheLast", {"9999", "ABCD"}, ""},
};

void PrintTo(const NextNumberCase& c, std::ostream* os) { *os << c.name; }

class NextNumberTest : public DeskTest, public ::testing::WithParamInterface<NextNumberCase> {};

TEST_P(NextNumberTest, RegistrationGivesTheNumberAfterTheGreatest) {
  const NextNumberCase& c = GetParam();
  std::vector<std::vector<std::string>> rows;
  for (const std::string& number : c.numbers) rows.push_back({number, "Kund " + number});
  AddPosts("KUNDREG", rows);
  Keys("41").Keys("Ny kund").Enter().Enter().Enter().Enter().Enter().Keys("J").Enter();
  if (*c.next == '\0') Dismiss();
  Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> numbers;
  for (const registers::Post& post : PostsOf("KUNDREG")) {
    if (post.Field(2) == "Ny kund") numbers.push_back(post.Field(1));
  }
  if (*c.next == '\0') {
    EXPECT_EQ(Boxes(), std::vector<std::string>{"KUNDREGISTRET ÄR FULLT: KUNDNR 9999 ÄR DET SISTA !"});
    EXPECT_TRUE(numbers.empty());
  } else {
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(numbers, std::vector<std::string>{c.next});
  }
}

INSTANTIATE_TEST_SUITE_P(Customers, NextNumberTest, ::testing::ValuesIn(kNextNumberCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Counting on from the last post by name would give 0001 + 1 = 0002, which Adam already has.
TEST_F(CustomersTest, NumbersFollowTheLastNumberNotTheNameOrder) {
  // By name Zack (0001) is last; the next number is 0003 all the same.
  AddPosts("KUNDREG", {{"0001", "Zack"}, {"0002", "Adam"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  // Lending: customer picker, F2 to the name order, F3 registers "Cecilia"
  // and the list stands on her; Enter chooses her; Esc leaves unstored.
  Keys("1").Enter().F(2).Ext(kScanDown).Enter();
  // One Enter closes the name, four leave the other fields empty, and J confirms.
  F(3).Keys("Cecilia").Enter().Enter().Enter().Enter().Enter().Keys("J").Enter();
  Enter().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  // PostsOf reads in key 1 order, by number, so Cecilia comes last here whatever order the picker
  // used.
  EXPECT_EQ(Column(PostsOf("KUNDREG"), 1), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(Column(PostsOf("KUNDREG"), 2), (std::vector<std::string>{"Zack", "Adam", "Cecilia"}));
  EXPECT_TRUE(Showed("Kund: 0003 Cecilia", 4));
  EXPECT_TRUE(PostsOf("UTREG").empty());
}

// Down puts the list on Bertil before F3. The Enter after the cancelled form must still choose
// him; a list that went back to its top would give 0001 Anna.
TEST_F(CustomersTest, EscInTheF3FormLeavesTheListAsItWas) {
  AddPosts("KUNDREG", {{"0001", "Anna"}, {"0002", "Bertil"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  Keys("1").Enter().Ext(kScanDown).F(3).Esc().Enter().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(PostsOf("KUNDREG").size(), 2u);
  EXPECT_TRUE(Showed("Kund: 0002 Bertil", 4));
}

// F10 starts the search and Enter takes the row it stopped on. Without the move that Enter would
// choose the first customer, 0001.
TEST_F(CustomersTest, F1InTheCustomerPickerSearchesTheNumberZeroPadded) {
  AddPosts("KUNDREG", {{"0001", "Anna"}, {"0002", "Bertil"}, {"0003", "Cecilia"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  // "3" in the search form is looked up as 0003.
  Keys("1").Enter().F(1).Keys("3").F(10).Enter().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed("Kund: 0003 Cecilia", 4));
}

}  // namespace
}  // namespace keyrental::app::testing
