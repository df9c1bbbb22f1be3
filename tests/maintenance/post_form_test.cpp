// The one-post edit form: labels and typed values, moving and scrolling
// between fields, the typed inputs, and a form wider than the screen.
#include "maintenance/post_form.h"

#include "maintenance_fixture.h"
#include "platform/keys.h"

namespace keyrental::maintenance {
namespace {

using testing::Line;
using testing::MaintenanceTest;

constexpr int kEnter = 13, kEsc = 27;
const std::vector<int> kExit{268, 27, 0};

class PostFormTest : public MaintenanceTest {
 protected:
  registers::RegisterHandle Typed() {
    registers::RegisterLayout layout;
    layout.fields = {{"Text", 8, 'S'}, {"Heltal", 6, 'I'}, {"Decimal", 8, 'R'}, {"Datum", 6, 'D'}};
    layout.keys.push_back({{{2, 6}, {1, 8}}, false, true});
    return MakeRegister("TYPREG", layout);
  }
  int Edit(registers::RegisterHandle handle, registers::Post& post, int rows = 11) {
    return EditPostForm(handle, 2, 7, rows, post, kExit, false, "");
  }
};

TEST_F(PostFormTest, ShowsMarkersLabelsAndTypedValues) {
  registers::RegisterHandle handle = Typed();
  registers::Post post;
  post.Field(1) = "abc";
  post.Field(2) = "0042";
  post.Field(3) = "7";
  post.Field(4) = "910507";
  console.Key(kEsc);
  EXPECT_EQ(Edit(handle, post), kEsc);
  // Key 1 is Heltal then Text: markers 2 and 1.
  EXPECT_EQ(Row(7), Line({{2, " 2Text   : abc"}}));
  EXPECT_EQ(Row(8), Line({{2, " 1Heltal : 42"}}));
  EXPECT_EQ(Row(9), Line({{2, "  Decimal: 7.00"}}));
  EXPECT_EQ(Row(10), Line({{2, "  Datum  : 910507"}}));
  EXPECT_EQ(AttributeAt(2, 7), RoleAttribute(screen::Label));
  EXPECT_EQ(AttributeAt(13, 7), RoleAttribute(screen::Normal));
  // Whatever the key, the post comes back normalised.
  EXPECT_EQ(post.Field(2), "42");
  EXPECT_EQ(post.Field(3), "7.00");
  EXPECT_EQ(post.Field(4), "910507");
}

TEST_F(PostFormTest, TypedInputsRefuseWhatIsNotTheirType) {
  registers::RegisterHandle handle = Typed();
  struct Case {
    int field;        // 1..4
    const char* bad;  // beeps
    const char* good;
    const char* stored;
  } cases[] = {
      {2, "12x", "-12", "-12"},
      {3, "1,5", "1.5", "1.50"},
      {3, "2e99", "2e3", "2000.00"},
      // Decimal width 8: 1e9 would be stored as its first eight characters,
      // 10000000; 1e7 keeps its value when cut the same way.
      {3, "1e9", "1e7", "10000000.00"},
      // 1000000.00 cut to eight is "1000000.", which the form reads as no
      // number (0.00) when the post is edited again; 999999.0 keeps it.
      {3, "1000000", "999999", "999999.00"},
      {3, "-123e6", "-1234567", "-1234567.00"},
      {4, "930229", "920229", "920229"},
      {4, "921301", "920110", "920110"},
  };
  for (const Case& c : cases) {
    registers::Post post;
    for (int i = 1; i < c.field; ++i) console.Key(kEnter);
    console.Type(c.bad).Key(kEnter).Type(c.good).Extended(platform::kScanF10);
    int beeps = console.beeps();
    EXPECT_EQ(Edit(handle, post), 268);
    EXPECT_EQ(console.beeps(), beeps + 1) << c.bad;
    EXPECT_EQ(post.Field(c.field), c.stored) << c.good;
  }
}

// A wrong entry is never stored, however the field was left: storing (F10)
// checks every date field, shows the field's error text and takes the
// cursor back to it, so what is typed next goes into that field.
TEST_F(PostFormTest, StoringRefusesAWrongFieldLeftWithAnyKey) {
  registers::RegisterHandle handle = Typed();
  constexpr int kF10 = -1, kUp = -2, kHome = -3;
  struct Case {
    const char* what;
    int field;
    const char* bad;
    std::vector<int> leave;  // keys after the bad entry
    int rows;
    const char* message;
    const char* good;
    const char* stored;
  } cases[] = {
      {"date, Up then F10", 4, "310299", {kUp, kF10}, 11, "FELAKTIGT DATUM !", "990228", "990228"},
      {"date, F10 in the field", 4, "310299", {kF10}, 11, "FELAKTIGT DATUM !", "990228", "990228"},
      {"date out of sight, Home then F10", 4, "991331", {kHome, kF10}, 2, "FELAKTIGT DATUM !", "991231",
       "991231"},
      {"date, Enter", 4, "310299", {kEnter}, 11, "FELAKTIGT DATUM !", "990228", "990228"},
      {"short date, Up then F10", 4, "9902", {kUp, kF10}, 11, "FELAKTIGT DATUM !", "990201", "990201"},
      {"whole number, Up", 2, "12x", {kUp}, 11, "FELAKTIGT TAL !", "5", "5"},
      {"decimal too large, Up", 3, "1e9", {kUp}, 11, "FELAKTIGT TAL !", "2", "2.00"},
      {"decimal, F10 in the field", 3, "1,5", {kF10}, 11, "FELAKTIGT TAL !", "1.5", "1.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registers::Post post;
    post.Field(1) = "abc";
    sleeps.clear();
    texts_while_sleeping.clear();
    for (int i = 1; i < c.field; ++i) console.Key(kEnter);
    console.Type(c.bad);
    for (int key : c.leave) {
      if (key == kF10) console.Extended(platform::kScanF10);
      if (key == kUp) console.Extended(platform::kScanUp);
      if (key == kHome) console.Extended(platform::kScanHome);
      if (key > 0) console.Key(key);
    }
    console.Type(c.good).Extended(platform::kScanF10);
    int beeps = console.beeps();
    EXPECT_EQ(Edit(handle, post, c.rows), 268);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(console.beeps(), beeps + 1);
    ASSERT_EQ(texts_while_sleeping.size(), 1u);
    EXPECT_EQ(sleeps[0], 3000);
    std::string page = texts_while_sleeping[0];
    size_t start = 0;
    for (int row = 1; row < 19; ++row) start = page.find('\n', start) + 1;
    EXPECT_EQ(page.substr(start, std::string(c.message).size()), c.message);
    EXPECT_EQ(post.Field(c.field), c.stored);
    EXPECT_EQ(post.Field(1), "abc");
    for (int field = 2; field <= 4; ++field) {
      if (field == c.field) continue;
      EXPECT_EQ(post.Field(field), field == 4 ? "" : field == 2 ? "0" : "0.00") << field;
    }
  }
}

TEST_F(PostFormTest, EscInAFieldKeepsItsValueAndEndsTheForm) {
  registers::RegisterHandle handle = Typed();
  registers::Post post;
  post.Field(1) = "abc";
  console.Type("xyz").Key(kEsc);
  EXPECT_EQ(Edit(handle, post), kEsc);
  EXPECT_EQ(post.Field(1), "abc");
}

TEST_F(PostFormTest, MovesScrollsAndJumpsBetweenFields) {
  std::vector<int> widths(15, 4);
  registers::RegisterHandle handle = MakeRegister("MANYREG", testing::TextFieldsLayout(widths));
  registers::Post post;
  for (int i = 1; i <= 15; ++i) post.Field(i) = "v" + std::to_string(i);
  // Down 12 times: the form scrolls by two rows; field 13 on the last row.
  for (int i = 0; i < 12; ++i) console.Extended(platform::kScanDown);
  console.Type("x13").Extended(platform::kScanF10);
  EXPECT_EQ(Edit(handle, post), 268);
  EXPECT_EQ(Row(7), Line({{2, "  F3 : v3"}}));
  EXPECT_EQ(Row(17), Line({{2, "  F13: x13"}}));
  EXPECT_EQ(post.Field(13), "x13");
  // Home after scrolling: fields 1..11 again, the cursor on field 1.
  for (int i = 0; i < 12; ++i) console.Extended(platform::kScanDown);
  console.Extended(platform::kScanHome).Type("h1").Extended(platform::kScanF10);
  Edit(handle, post);
  EXPECT_EQ(Row(7), Line({{2, " 1F1 : h1"}}));
  EXPECT_EQ(Row(17), Line({{2, "  F11: v11"}}));
  // End: the last 11 fields, the cursor on field 15; Up on the top row
  // scrolls back down.
  console.Extended(platform::kScanEnd).Type("e15").Extended(platform::kScanF10);
  Edit(handle, post);
  EXPECT_EQ(Row(7), Line({{2, "  F5 : v5"}}));
  EXPECT_EQ(Row(17), Line({{2, "  F15: e15"}}));
  console.Extended(platform::kScanEnd);
  for (int i = 0; i < 11; ++i) console.Extended(platform::kScanUp);
  console.Type("u4").Extended(platform::kScanF10);
  Edit(handle, post);
  EXPECT_EQ(Row(7), Line({{2, "  F4 : u4"}}));
  EXPECT_EQ(Row(17), Line({{2, "  F14: v14"}}));
  EXPECT_EQ(post.Field(4), "u4");
  // Up on the first field and Down on the last stay there.
  console.Extended(platform::kScanUp).Type("a").Extended(platform::kScanEnd).Extended(platform::kScanDown);
  console.Type("z").Extended(platform::kScanF10);
  Edit(handle, post);
  EXPECT_EQ(post.Field(1), "a");
  EXPECT_EQ(post.Field(15), "z");
}

// A value that fills its field exactly stays in view whole while it is
// edited, its first character included; the cursor waits in the column after
// the field, which the form keeps free for it.
TEST_F(PostFormTest, AFullFieldIsShownWholeWhileItIsEdited) {
  registers::RegisterHandle handle = Typed();
  struct Case {
    int field;          // 1 Text (width 8) or 2 Heltal (width 6)
    const char* typed;  // exactly the field width
  } cases[] = {{1, "ABCDEFGH"}, {2, "123456"}};
  for (const Case& c : cases) {
    registers::Post post;
    for (int i = 1; i < c.field; ++i) console.Key(kEnter);
    console.Type(c.typed).Extended(platform::kScanF10);
    EXPECT_EQ(Edit(handle, post), 268);
    // The page as it was when F10 was read: value column 2 + 7 + 4 = 13.
    const int row = 6 + c.field;
    const std::string typed(c.typed);
    EXPECT_EQ(console.Row(row).substr(12, typed.size() + 1), typed + " ") << c.typed;
    EXPECT_EQ(console.cursor().column, 13 + static_cast<int>(typed.size())) << c.typed;
    EXPECT_EQ(console.cursor().row, row) << c.typed;
    EXPECT_EQ(post.Field(c.field), typed);
  }
}

TEST_F(PostFormTest, FramedFormWithTitle) {
  registers::RegisterHandle handle = Typed();
  registers::Post post;
  console.Key(kEsc);
  EditPostForm(handle, 6, 6, 4, post, kExit, true, "- FILTER -");
  // Longest name 7 + largest width 8 + 5 = 20 columns, frame around them.
  // The title starts at 6 + |22 - 10| div 2 = 12.
  EXPECT_EQ(Row(5), Line({{5, "╔══════- FILTER -════╗"}}));
  EXPECT_EQ(Row(6), Line({{5, "║ 2Text   :"}, {26, "║"}}));
  EXPECT_EQ(Row(10), Line({{5, "╚════════════════════╝"}}));
}

TEST_F(PostFormTest, AFormWiderThanTheScreenIsCutAndItsFieldsScroll) {
  registers::RegisterLayout layout;
  std::string long_name(30, 'L');
  layout.fields = {{long_name, 80, 'S'}, {"Kort", 3, 'S'}};
  layout.keys.push_back({{{2, 3}}, false, true});
  registers::RegisterHandle handle = MakeRegister("WIDEREG", layout);
  registers::Post post;
  std::string value;
  for (int i = 0; i < 80; ++i) value += static_cast<char>('A' + i % 26);
  console.Type(value).Extended(platform::kScanF10);
  EXPECT_EQ(Edit(handle, post), 268);
  EXPECT_EQ(post.Field(1), value);
  // Value area from column 2 + 30 + 4 = 36 to 79: 44 characters shown.
  EXPECT_EQ(Row(7), Line({{2, "  " + long_name + ":"}, {36, value.substr(0, 44)}}));
  // While the last key was read the field showed the end of the text, the
  // cursor just after it at the right edge of the field.
  EXPECT_EQ(console.Row(7).substr(35, 43), value.substr(80 - 43, 43));
  EXPECT_EQ(console.cursor().column, 79);
  // Editing inside: Ctrl-O moves left through the text, Backspace deletes
  // there, and the whole value is kept.
  console.Key('x');  // replaces the text
  console.Key(8).Type(value.substr(0, 60)).Key(15).Key(15).Key(8).Extended(platform::kScanF10);
  Edit(handle, post);
  EXPECT_EQ(post.Field(1), value.substr(0, 57) + value.substr(58, 2));
  EXPECT_EQ(Row(7).substr(35, 44), post.Field(1).substr(0, 44));
}

}  // namespace
}  // namespace keyrental::maintenance
