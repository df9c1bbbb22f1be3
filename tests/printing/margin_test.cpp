// Margin commands and the number text of the three PARAMMODEs.
#include "printing/print_output.h"

#include "printing/printer_definition.h"
#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::Bytes;
using testing::Show;

// Builds printer margin commands from templates in which "#" marks the place of a number, and
// compares the resulting bytes. A table row gives the templates, the modes and the margins; the
// parameterised test installs them as the loaded definition, asks for one command and compares it
// with the row's text. The loaded definition is state shared by the whole process, so a test must
// install its own before asking and reset it afterwards.
struct MarginCase {
  const char* name;
  std::string vmarg, vmarghmarg, parammode, margmode;
  bool both;  // MarginBothCommand(left, right) instead of LeftMarginCommand(left)
  int16_t left, right;
  std::string expected;
};

class MarginTest : public ::testing::TestWithParam<MarginCase> {
 protected:
  void TearDown() override { ResetLoadedDefinition(); }
};

TEST_P(MarginTest, BuildsTheCommand) {
  const MarginCase& c = GetParam();
  PrinterDefinition definition;
  definition.controls[kVmarg] = c.vmarg;
  definition.controls[kVmargHmarg] = c.vmarghmarg;
  definition.parammode = c.parammode;
  definition.margmode = c.margmode;
  SetLoadedDefinition(definition);
  std::string command = c.both ? MarginBothCommand(c.left, c.right) : LeftMarginCommand(c.left);
  // Show turns control bytes into text such as <27>, so a mismatch prints readably.
  EXPECT_EQ(Show(command), Show(c.expected)) << c.name;
}

// From here on this string hides the control index of the same name. The test body above still
// needs the index, so the string must stay below it.
const std::string kVmarg = Bytes({27, 108, 35});
const std::string kBoth = Bytes({27, 88, 35, 35});

// For 7, CHR inserts the byte 7, STR the digit "7", and ASC the decimal code of the number text's
// first character: 55 for "7", 49 for "12", 45 for "-3". CHR keeps the low byte: 300 - 256 = 44.
// MARGMODE 2 sends a lone left margin through the two-number template with 0 as the right one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarginTest,
    ::testing::Values(
        MarginCase{"CHR 7", kVmarg, "", "CHR", "1", false, 7, 0, Bytes({27, 108, 7})},
        MarginCase{"STR 7", kVmarg, "", "STR", "1", false, 7, 0, Bytes({27, 108}) + "7"},
        MarginCase{"ASC 7", kVmarg, "", "ASC", "1", false, 7, 0, Bytes({27, 108}) + "55"},
        MarginCase{"CHR 12", kVmarg, "", "CHR", "1", false, 12, 0, Bytes({27, 108, 12})},
        MarginCase{"STR 12", kVmarg, "", "STR", "1", false, 12, 0, Bytes({27, 108}) + "12"},
        MarginCase{"ASC 12", kVmarg, "", "ASC", "1", false, 12, 0, Bytes({27, 108}) + "49"},
        MarginCase{"CHR low byte", kVmarg, "", "CHR", "1", false, 300, 0, Bytes({27, 108, 44})},
        MarginCase{"STR negative", kVmarg, "", "STR", "1", false, -3, 0, Bytes({27, 108}) + "-3"},
        MarginCase{"ASC negative", kVmarg, "", "ASC", "1", false, -3, 0, Bytes({27, 108}) + "45"},
        MarginCase{"only first #", Bytes({35, 27, 35}), "", "STR", "1", false, 5, 0, Bytes({'5', 27, 35})},
        MarginCase{"no #", Bytes({27, 69}), "", "STR", "1", false, 5, 0, Bytes({27, 69})},
        MarginCase{"unknown PARAMMODE", kVmarg, "", "XYZ", "1", false, 5, 0, Bytes({27, 108})},
        MarginCase{"MARGMODE 2 CHR", kVmarg, kBoth, "CHR", "2", false, 7, 0, Bytes({27, 88, 7, 0})},
        MarginCase{"MARGMODE 2 STR", kVmarg, kBoth, "STR", "2", false, 7, 0, Bytes({27, 88}) + "70"},
        MarginCase{"both STR", "", kBoth, "STR", "1", true, 5, 75, Bytes({27, 88}) + "575"},
        MarginCase{"both one # puts right in front", "", Bytes({27, 88, 35}), "STR", "1", true, 7, 80,
                   "80" + Bytes({27, 88}) + "7"},
        MarginCase{"both no #", "", Bytes({27, 88}), "STR", "1", true, 7, 80, Bytes({27, 88})},
        // A left margin of 35 in CHR mode inserts a "#" itself; the right
        // margin still goes into the template's second "#".
        MarginCase{"both CHR 35", "", kBoth, "CHR", "1", true, 35, 9, Bytes({27, 88, 35, 9})},
        MarginCase{"cut to 80", std::string(79, 'x') + "#", "", "STR", "1", false, 12345, 0,
                   std::string(79, 'x') + "1"}));

TEST(PrintToFileMargins, AreEmptyAndNysidIsTheStarLine) {
  SetLoadedDefinition(PrintToFileDefinition());
  EXPECT_EQ(LeftMarginCommand(7), "");
  EXPECT_EQ(MarginBothCommand(7, 70), "");
  // The form feed's place is taken by a visible line of 33 stars.
  EXPECT_EQ(NewPageCommand(), std::string(33, '*'));
  ResetLoadedDefinition();
  EXPECT_EQ(NewPageCommand(), "");
}

}  // namespace
}  // namespace keyrental::printing
