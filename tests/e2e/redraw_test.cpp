// The screen after an action is the screen of the state it leads to, drawn
// afresh: no characters of the screen before stay behind.
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanCtrlHome;

class RedrawTest : public DeskTest {
 protected:
  // The pages presented while the task's date prompt waited for a key.
  std::vector<platform::TextPage> DatePages(const std::string& prompt) {
    std::vector<platform::TextPage> pages;
    for (const platform::TextPage& page : console.pages) {
      if (TrimmedRow(page, 4).rfind(prompt, 0) == 0) pages.push_back(page);
    }
    return pages;
  }
};

// Ctrl-Home in the customer picker goes back to the date: the screen is the
// date step's own, without the picker's customer line or the KVITTO table.
TEST_F(RedrawTest, CtrlHomeInTheCustomerPickerLeavesTheDateScreenAsItWas) {
  struct Case {
    const char* menu;
    const char* prompt;
  } cases[] = {
      {"1", "Ange utlämningsdatum: "},
      {"2", "Ange inlämningsdatum: "},
  };
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    console.pages.clear();
    // The date as offered, Ctrl-Home in the customer list, Esc at the date
    // again, Esc in the main menu.
    Keys(c.menu).Enter().Ext(kScanCtrlHome).Esc().Esc();
    ASSERT_EQ(Run(), 0);
    std::vector<platform::TextPage> pages = DatePages(c.prompt);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(PageText(pages.back()), PageText(pages.front()));
  }
}

}  // namespace
}  // namespace keyrental::app::testing
