// F1 on the screens where it is no command: the clerk is told that there is
// no help text, and the screen goes on as before.
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

class HelpKeyTest : public DeskTest {};

TEST_F(HelpKeyTest, F1WithoutAHelpTextSaysSo) {
  const std::string message = "INGEN HJÄLPTEXT FINNS FÖR DENNA BILD !";
  struct Case {
    const char* what;
    std::string before;  // menu keys that reach the screen
    int f1s;             // F1 presses (the first may be the screen's command)
    std::vector<std::string> after;  // "esc" or menu keys, to the end
  } cases[] = {
      {"main menu", "", 1, {"esc"}},
      {"REGISTERVÅRD", "4", 1, {"0", "esc"}},
      {"lending date", "1", 1, {"esc", "esc"}},
      {"return date", "2", 1, {"esc", "esc"}},
      {"customer form", "41", 1, {"esc", "0", "esc"}},
      {"maintenance form after F1=Registrera post", "42", 2, {"esc", "esc", "0", "esc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.pages.clear();
    Keys(c.before);
    for (int i = 0; i < c.f1s; ++i) F(1);
    for (const std::string& key : c.after) {
      if (key == "esc") Esc(); else Keys(key);
    }
    ASSERT_EQ(Run(), 0);
    int shown = 0;
    for (const platform::TextPage& page : console.pages) {
      if (TrimmedRow(page, 19).rfind(message, 0) == 0) ++shown;
    }
    EXPECT_GE(shown, 1);
  }
}

}  // namespace
}  // namespace keyrental::app::testing
