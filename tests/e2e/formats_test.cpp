// Screen formats as the desk meets them: a list format cleared in the
// format editor of register maintenance, then the desk's pickers.
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanAltF;
using platform::kScanAltR;
using platform::kScanDown;

class FormatsTest : public DeskTest {};

// The customer picker shows KUNDREG under its list format 1. With that slot
// cleared (Alt-R in the editor) the picker does not end the lending without
// a word: the default list stands in for it and the clerk is told.
TEST_F(FormatsTest, AClearedListFormatStillLetsTheDeskLend) {
  RegisterCustomersByMenu({{"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}})
      .EnterKeysByMaintenance({{"K1", "Huvudentre"}});
  // "Uppdatera kundregister.": Alt-F, F2, slot 1, its name as it is, Alt-R,
  // then out of the editor, the maintenance and the menu.
  Keys("43").Ext(kScanAltF).F(2).Ext(kScanDown).Enter().Enter().Ext(kScanAltR).Esc().Esc().Keys("0");
  // Lending: the date as offered, customer 0001, key K1, F10, print to file.
  Keys("1").Enter().Enter().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);

  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(loans[0].Field(1), "K1");
  EXPECT_EQ(loans[0].Field(2), "0001");
  bool told = false;
  for (const platform::TextPage& page : console.pages) {
    if (TrimmedRow(page, 19) == "FORMATET SAKNAS, STANDARDFORMATET ANVÄNDS !") told = true;
  }
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace keyrental::app::testing
