// Returning through the main menu: keys lent to customer 0001 by the
// menus, returned from the table "UTLÄMNADE NYCKLAR".
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "platform/clock.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

class ReturningTest : public DeskTest {
 protected:
  // Today is 910510, so that the returns below may be dated after the
  // lending.
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({1991, 5, 10});
  }
  // Customers 0001 and 0002, keys K1 Huvudentre, K2 Förråd, K3 Garage; K1
  // and K2 lent to 0001 on receipt 1 on 910507.
  void Prepare() {
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Bertil Berg"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K3", "Garage"}});
    Keys("1").Keys("910507").Enter().Enter().Enter().Ext(kScanDown, 2).Enter().F(10).PrintToFile().Esc();
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(PostsOf("UTREG").size(), 2u);
    console.pages.clear();
    RemoveWorkFile("PRINTFIL.DAT");
  }

  // Main menu "Inlämning.", return date 910508, customer 0001.
  DeskTest& StartReturn() { return Keys("2").Keys("910508").Enter().Enter(); }
};

TEST_F(ReturningTest, ReturningOneKeyMovesItFromTheOutRegisterToTheInRegister) {
  Prepare();
  StartReturn().Enter().F(10).Esc();  // the first loan, K1
  ASSERT_EQ(Run(), 0);
  std::vector<registers::Post> returns = PostsOf("INREG");
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(Column(returns, 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(Column(returns, 2), std::vector<std::string>{"0001"});
  EXPECT_EQ(Column(returns, 3), std::vector<std::string>{"910508"});
  // K1's mark is cleared, K2 keeps its "*" as it is still lent, and K3 never had one.
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "*", ""}));
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"});
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));  // no receipt for a return
  EXPECT_TRUE(Showed("UTLÄMNADE NYCKLAR", 6));
  EXPECT_TRUE(Showed("║K1       │Huvudentre", 9));
  EXPECT_TRUE(Showed("Kund: 0001 Anna Andersson", 4));
}

TEST_F(ReturningTest, BothKeysAndTheSameKeyTwiceOnce) {
  Prepare();
  // The second Enter picks K1 again before Down moves to K2, yet INREG must end with one post per
  // key.
  StartReturn().Enter().Enter().Ext(kScanDown).Enter().F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("INREG", 2), 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_TRUE(PostsOf("UTREG").empty());
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "", ""}));
}

TEST_F(ReturningTest, F10WithoutChoosingAKeyAndEscStoreNothing) {
  Prepare();
  // F10 with nothing chosen ends at the main menu, so the next StartReturn can begin with its own
  // "2".
  StartReturn().F(10);
  StartReturn().Enter().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(PostsOf("INREG").empty());
  EXPECT_EQ(PostsOf("UTREG").size(), 2u);
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"*", "*", ""}));
}

TEST_F(ReturningTest, ACustomerWithoutKeysLeadsBackToTheCustomerPicker) {
  Prepare();
  Keys("2").Enter().Ext(kScanDown).Enter().Dismiss();  // 0002 has nothing
  // No arrow key is needed, since the picker stands on its first customer again after the box.
  Enter().Enter().F(10).Esc();                          // 0001 then, K1
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR FINNS REGISTRERADE PÅ KUNDEN !"});
  EXPECT_EQ(Column(PostsOf("INREG"), 1), std::vector<std::string>{"K1"});
}

TEST_F(ReturningTest, F3AndDelTakeAKeyOffTheReturn) {
  Prepare();
  // K1 and K2 are chosen; F3 opens the chosen keys, Del removes the first, K1, and Esc goes back
  // so that F10 stores K2 alone.
  StartReturn().Enter().Ext(kScanDown).Enter().F(3).Ext(platform::kScanDel).Esc().F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("INREG"), 1), std::vector<std::string>{"K2"});
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
}

TEST_F(ReturningTest, ALoanOfAKeyMissingFromTheKeyRegisterStaysLent) {
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre", "*"}});
  // The customer's last loan names a key that is not in the key register.
  AddPosts("UTREG", {{"K1", "0001", "4", "910501"}, {"K9", "0001", "4", "910501"}});
  // Down passes K1 and Enter picks K9; Dismiss answers the box that F10 brings up when K9 is not
  // found.
  Keys("2").Keys("910508").Enter().Enter().Ext(kScanDown).Enter().F(10).Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed("║K9       │FINNS EJ I NYCKELREG !!", 10));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"HITTAR EJ NYCKEL I NYCKELREG !"});
  EXPECT_EQ(Column(PostsOf("INREG"), 1), std::vector<std::string>{"K9"});
  // K9 gets its INREG post, but its loan remains beside the untouched K1.
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), (std::vector<std::string>{"K1", "K9"}));
}

TEST_F(ReturningTest, CtrlHomeInTheCustomerPickerGoesBackToTheDate) {
  Prepare();
  // The offered date is accepted first, so finding 910509 in INREG shows that the date typed after
  // Ctrl-Home replaced it.
  Keys("2").Enter().Ext(platform::kScanCtrlHome).Keys("910509").Enter().Enter().Enter().F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("INREG"), 3), std::vector<std::string>{"910509"});
}

}  // namespace
}  // namespace keyrental::app::testing
