// Format handling by scripted keys: Alt-G, "VÄLJ FORMAT" and the format
// editor, checked on the format file's records, the view and the screen.
#include "maintenance/format_editor.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "maintenance/commands.h"
#include "maintenance_fixture.h"
#include "platform/keys.h"
#include "screen/table_view.h"

namespace keyrental::maintenance {
namespace {

using testing::Line;
using testing::MaintenanceTest;
using testing::Repeat;

constexpr int kEnter = 13, kEsc = 27;
constexpr char kPrinters[] = "C:\\ZEK\\PRINTER\\";

std::string Pad(const std::string& utf8, int width) {
  return utf8 + std::string(static_cast<size_t>(width) - text::Utf8ToCp437(utf8).size(), ' ');
}

ScreenFormat Format(const std::string& name, std::vector<FormatColumn> columns) {
  ScreenFormat format;
  format.name = name;
  format.column_count = static_cast<int16_t>(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) format.columns[c] = columns[c];
  return format;
}

class FormatEditorTest : public MaintenanceTest {
 protected:
  void TearDown() override {
    if (view.current_post) ClosePostView(view);
    MaintenanceTest::TearDown();
  }
  // Nr (4, key 1), Namn (10), Ort (10), Tel (8); `posts` posts.
  void Customers(int posts = 2, const std::string& name = "KUNDREG") {
    registers::RegisterLayout layout;
    layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}, {"Ort", 10, 'S'}, {"Tel", 8, 'S'}};
    layout.keys.push_back({{{1, 4}}, false, true});
    handle = MakeRegister(name, layout);
    const char* names[] = {"Anna", "Bo", "Cilla"};
    for (int i = 0; i < posts; ++i) Add(handle, {"000" + std::to_string(i + 1), names[i], "Lund", "12345"});
  }
  void Open(int format) {
    OpenPostView(handle, view, true, true, true, 2, 7, 11);
    ASSERT_EQ(SetPostView(view, 1, 0, format), kSetOk);
    console.Extended(platform::kScanF10);
    ASSERT_EQ(BrowsePostView(view, {keycode::kF10}, "", true), keycode::kF10);
  }
  ScreenFormat Slot(int slot) { return ReadFormatSlot(view.format_file, slot); }
  std::string FormatFileBytes() {
    std::ifstream in(HostFile("KUNDREG.FMT"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Down from slot 0 to `slot` in the format list, then Enter.
  void ChooseSlot(int slot) {
    for (int i = 0; i < slot; ++i) console.Extended(platform::kScanDown);
    console.Key(kEnter);
  }
  // F2 of FORMATHANTERING, `slot` chosen, `name` typed and Enter.
  void EditSlot(int slot, const std::string& name) {
    console.Extended(platform::kScanF2);
    ChooseSlot(slot);
    if (!name.empty()) console.Type(name);
    console.Key(kEnter);
  }
  // What row 19 showed while timed messages waited.
  std::string MessageShown(size_t i = 0) {
    if (i >= texts_while_sleeping.size()) return "<none>";
    std::string page = texts_while_sleeping[i];
    size_t start = 0;
    for (int row = 1; row < kMessageRow; ++row) start = page.find('\n', start) + 1;
    std::string row = page.substr(start, page.find('\n', start) - start);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  registers::RegisterHandle handle = 0;
  PostView view;
};

TEST_F(FormatEditorTest, CountingColumnsStopsAtTheFirstEmptyFieldOrWidth) {
  struct Case {
    std::vector<std::pair<int16_t, int16_t>> field_width;
    int expected;
  } cases[] = {
      {{}, 0},
      {{{0, 10}, {2, 10}}, 0},
      {{{2, 0}, {2, 10}}, 0},
      {{{2, 10}}, 1},
      {{{2, 10}, {0, 5}, {4, 8}}, 1},
      {{{2, 10}, {3, 0}, {4, 8}}, 1},
      {{{2, 10}, {-1, 5}}, 1},
      {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 12},
  };
  for (const Case& c : cases) {
    ScreenFormat format;
    for (size_t i = 0; i < c.field_width.size(); ++i) {
      format.columns[i].field = c.field_width[i].first;
      format.columns[i].width = c.field_width[i].second;
    }
    EXPECT_EQ(CountFormatColumns(format), c.expected) << ::testing::PrintToString(c.field_width);
  }
}

// Alt-G steps through consecutive named slots and returns to the form at
// the first free one.
TEST_F(FormatEditorTest, NextFormatStepsThroughNamedSlotsBackToTheForm) {
  struct Case {
    const char* what;
    std::vector<int> named;  // slots named besides 0 and 1
    std::vector<int> cleared;
    int start;
    std::vector<int> sequence;
  } cases[] = {
      {"new file", {}, {}, 0, {1, 0, 1}},
      {"slot 3 behind free slot 2", {3}, {}, 0, {1, 0}},
      {"every slot named", {2, 3, 4, 5, 6, 7, 8, 9}, {}, 8, {9, 0, 1}},
      {"from 3 to 4", {3, 4}, {}, 3, {4, 0}},
      {"slot 0 cleared", {}, {0}, 1, {0, 1}},
  };
  Customers();
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFormatSlot(view.format_file, 0, Format("EnPostFormat", {}));
    ScreenFormat base = BuildBasFormat(handle);
    base.name = "BasFormat";
    WriteFormatSlot(view.format_file, 1, base);
    for (int slot = 2; slot < kFormatSlots; ++slot) ClearFormatSlot(view.format_file, slot);
    for (int slot : c.named) WriteFormatSlot(view.format_file, slot, Format("S" + std::to_string(slot), {{"Nr", 4, 1}}));
    for (int slot : c.cleared) ClearFormatSlot(view.format_file, slot);
    ASSERT_EQ(SetPostView(view, -1, -1, c.start), kSetOk);
    for (int expected : c.sequence) {
      NextFormat(view);
      EXPECT_EQ(view.format_number, expected);
    }
  }
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(FormatEditorTest, NextFormatOnAnEmptyRegisterStaysInTheForm) {
  Customers(0);
  Open(0);
  NextFormat(view);
  EXPECT_EQ(view.format_number, 0);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(FormatEditorTest, ChoosingANamedSlotShowsItAndAFreeSlotOrEscChangesNothing) {
  struct Case {
    const char* what;
    int down;  // -1: Esc in the list
    int expected_format;
    bool set;  // SetPostView ran
  } cases[] = {
      {"BasFormat", 1, 1, true},
      {"free slot 2", 2, 0, false},
      {"Esc", -1, 0, false},
      {"EnPostFormat", 0, 0, true},
  };
  Customers();
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetPostView(view, -1, -1, 0), kSetOk);
    view.redraw = view.reload = false;
    console.Extended(platform::kScanF1);
    if (c.down < 0) {
      console.Key(kEsc);
    } else {
      ChooseSlot(c.down);
    }
    FormatHandling(view);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(view.format_number, c.expected_format);
    EXPECT_EQ(view.redraw, c.set);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(screen::ScreenDepth(), 0);
  }
}

// The three screens of the editor: the field list and the format list, the
// name input in its frame, the column table.
TEST_F(FormatEditorTest, TheEditorScreens) {
  Customers();
  Open(0);
  std::string list_top = "╔══╤══╤" + Repeat("═", 6) + "- POSTINFO.-" + Repeat("═", 12) + "╗";
  std::string formats_top = "╔═╤" + Repeat("═", 6) + "- FORMATLISTA -" + Repeat("═", 9) + "╗";

  console.Extended(platform::kScanF2);
  EXPECT_THROW(FormatHandling(view), platform::ScriptConsole::ScriptExhausted);
  EXPECT_EQ(Row(1), Line({{1, "1991-05-07"}, {33, "EDITERA FORMAT"}, {78, "KQ"}}));
  EXPECT_EQ(Row(6), Line({{1, list_top}, {40, formats_top}}));
  EXPECT_EQ(Row(7), Line({{1, "║Fn│Fl│" + Pad("LedText", 30) + "║"}, {40, "║N│" + Pad("FORMATNAMN", 30) + "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║ 1│ 4│" + Pad("Nr", 30) + "║"}, {40, "║0│" + Pad("EnPostFormat", 30) + "║"}}));
  EXPECT_EQ(Row(12), Line({{1, "║ 4│ 8│" + Pad("Tel", 30) + "║"}, {40, "║3│" + Pad("", 30) + "║"}}));
  EXPECT_EQ(Row(13), Line({{1, "╚══╧══╧" + Repeat("═", 30) + "╝"}, {40, "║4│" + Pad("", 30) + "║"}}));
  EXPECT_EQ(Row(19), Line({{40, "╚═╧" + Repeat("═", 30) + "╝"}}));
  EXPECT_EQ(Trimmed(24), "║↑,↓: Byt Rad       │◄┘: Välj Format    │                   │Esc: Återgå      ║");
  EXPECT_EQ(AttributeAt(43, 9), RoleAttribute(screen::Highlight));

  // The script ends in the name input.
  console.Extended(platform::kScanF2);
  ChooseSlot(5);
  EXPECT_THROW(FormatHandling(view), platform::ScriptConsole::ScriptExhausted);
  EXPECT_EQ(Row(9), Line({{1, "║ 1│ 4│" + Pad("Nr", 23)}, {31, "╔" + Repeat("═", 44) + "╗"}}));
  EXPECT_EQ(Row(10), Line({{1, "║ 2│10│" + Pad("Namn", 23)}, {31, "║FormatNamn: " + Repeat("_", 30) + "  ║"}}));
  EXPECT_EQ(Row(11), Line({{1, "║ 3│10│" + Pad("Ort", 23)}, {31, "╚" + Repeat("═", 44) + "╝"}}));
  EXPECT_EQ(Trimmed(24), "║◄,┘: FORTSÄTT      │                   │                   │Esc: Återgå      ║");
}

TEST_F(FormatEditorTest, TheColumnTableScreen) {
  Customers();
  Open(0);
  WriteFormatSlot(view.format_file, 5, Format("Kunder", {{"Namn", 10, 2}, {"Telefon", 8, 4}}));
  EditSlot(5, "");
  EXPECT_THROW(FormatHandling(view), platform::ScriptConsole::ScriptExhausted);
  EXPECT_EQ(Row(6), Line({{1, "╔══╤══╤" + Repeat("═", 6) + "- POSTINFO.-" + Repeat("═", 12) + "╗"},
                          {40, "╔══╤══╤" + Repeat("═", 3) + "- FORMAT: Kunder -" + Repeat("═", 9) + "╗"}}));
  EXPECT_EQ(Row(7), Line({{1, "║Fn│Fl│" + Pad("LedText", 30) + "║"}, {40, "║Fn│Fl│" + Pad("KolumnRubrik", 30) + "║"}}));
  // Row 9 holds the cell being edited (field number 2 of column 1).
  EXPECT_EQ(Row(10), Line({{1, "║ 2│10│" + Pad("Namn", 30) + "║"}, {40, "║ 4│ 8│" + Pad("Telefon", 30) + "║"}}));
  EXPECT_EQ(Row(11), Line({{1, "║ 3│10│" + Pad("Ort", 30) + "║"}, {40, "║ 0│ 0│" + Pad("", 30) + "║"}}));
  EXPECT_EQ(Row(19), Line({{40, "╚══╧══╧" + Repeat("═", 30) + "╝"}}));
  EXPECT_EQ(Trimmed(23), "║↑,↓,→,←: Byt Fält  │                   │                   │                 ║");
  EXPECT_EQ(Trimmed(24), "║F1: ScrollPost     │F10: Registrera    │Alt-R: Annulera    │Esc: Återgå      ║");
}

// Free slot 5 named "Kunder" with one column (field 2, width 10, "Namn"):
// stored, and shown by Alt-G from format 4.
TEST_F(FormatEditorTest, SlotFiveIsMadeNamedAndShownByAltG) {
  Customers();
  Open(0);
  WriteFormatSlot(view.format_file, 4, Format("Fyra", {{"Nr", 4, 1}}));
  ClosePostView(view);

  console.Extended(platform::kScanAltF);
  EditSlot(5, "Kunder");
  console.Type("2").Key(kEnter).Type("10").Key(kEnter).Type("Namn").Extended(platform::kScanF10);
  console.Key(kEsc);  // the format list
  console.Extended(platform::kScanAltG);
  console.Key(kEsc);
  RegisterMaintenance(handle, 1, 4, kPrinters);
  EXPECT_EQ(console.keys_left(), 0u);

  // The maintenance screen after Alt-G: the new format, the name line back.
  EXPECT_EQ(Row(3), Line({{20, "REGISTERNAMN: C:\\ZEK\\NYCKEL\\DATA\\KUNDREG"}}));
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, "Namn"}, {80, "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "Anna"}, {80, "║"}}));
  EXPECT_EQ(Row(10), Line({{1, "║"}, {2, "Bo"}, {80, "║"}}));
  EXPECT_TRUE(sleeps.empty());
  Open(0);
  EXPECT_EQ(Slot(5), Format("Kunder", {{"Namn", 10, 2}}));
}

// An empty format is not stored, and the clerk is told so: no silent
// return to the format list.
TEST_F(FormatEditorTest, FTenWithoutAFirstColumnOrANameStoresNothingAndSaysSo) {
  struct Case {
    const char* what;
    int slot;
    std::string name;  // "-": the old name erased with Backspace
    std::vector<std::string> first_row;  // typed into field number, width, heading
    int deleted_rows;
    const char* message;
  } cases[] = {
      {"free slot, field 0", 3, "Tre", {"", "10", "Abc"}, 0, "TOMT FORMAT SPARAS EJ !"},
      {"BasFormat, field 0", 1, "Ny", {"0", "", ""}, 0, "TOMT FORMAT SPARAS EJ !"},
      {"BasFormat, width 0", 1, "Ny", {"", "0", ""}, 0, "TOMT FORMAT SPARAS EJ !"},
      {"BasFormat, every row deleted", 1, "", {}, 4, "TOMT FORMAT SPARAS EJ !"},
      {"BasFormat, name erased", 1, "-", {}, 0, "FORMATET MÅSTE HA ETT NAMN !"},
  };
  Customers();
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sleeps.clear();
    texts_while_sleeping.clear();
    std::string before = FormatFileBytes();
    ScreenFormat slot_before = Slot(c.slot);
    if (c.name == "-") {
      console.Extended(platform::kScanF2);
      ChooseSlot(c.slot);
      for (size_t i = 0; i < slot_before.name.size(); ++i) console.Key(8);
      console.Key(kEnter);
    } else {
      EditSlot(c.slot, c.name);
    }
    for (const std::string& typed : c.first_row) {
      if (!typed.empty()) console.Type(typed);
      console.Key(kEnter);
    }
    for (int i = 0; i < c.deleted_rows; ++i) console.Extended(platform::kScanDel);
    console.Extended(platform::kScanF10).Key(kEsc);
    FormatHandling(view);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(Slot(c.slot), slot_before);
    EXPECT_EQ(FormatFileBytes(), before);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 3000);
    EXPECT_EQ(MessageShown().substr(0, std::string(c.message).size()), c.message);
  }
}

// Rows after the first row with field number 0 or width 0 are dropped.
TEST_F(FormatEditorTest, RowsAfterTheFirstEmptyRowAreDropped) {
  struct Case {
    const char* what;
    std::string field2, width2;
  } cases[] = {
      {"field 0", "0", "5"},
      {"width 0", "3", "0"},
  };
  Customers();
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditSlot(5, "Kunder");
    console.Type("2").Key(kEnter).Type("10").Key(kEnter).Type("Namn").Key(kEnter);
    console.Type(c.field2).Key(kEnter).Type(c.width2).Key(kEnter).Type("Ort").Key(kEnter);
    console.Type("4").Key(kEnter).Type("8").Key(kEnter).Type("Tel").Extended(platform::kScanF10);
    console.Key(kEsc);
    FormatHandling(view);
    EXPECT_EQ(console.keys_left(), 0u);
    // Dropped, not hidden behind the count: the record's columns 2..12 are
    // cleared.
    EXPECT_EQ(Slot(5), Format("Kunder", {{"Namn", 10, 2}}));
    FormatRecord record = EncodeScreenFormat(Slot(5));
    EXPECT_EQ(record[kFormatCountOffset], 1);
    for (int offset = kFormatColumnsOffset + kFormatColumnSize; offset < kFormatRecordSize; ++offset) {
      ASSERT_EQ(record[offset], 0) << offset;
    }
    ClearFormatSlot(view.format_file, 5);
  }
}

// Alt-R on the slot the view shows clears it; leaving the editor then
// shows "FELAKTIGT FORMAT!!" and the view keeps the format it had.
TEST_F(FormatEditorTest, AltROnTheCurrentSlotThenFelaktigtFormat) {
  Customers();
  Open(1);
  ScreenFormat shown = view.format;
  EditSlot(1, "");
  console.Extended(platform::kScanAltR).Key(kEsc);
  FormatHandling(view);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(Slot(1), ScreenFormat{});
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0], 3000);
  // Shown over the editor, whose format list reaches down to row 19.
  EXPECT_EQ(MessageShown().substr(0, 19), "FELAKTIGT FORMAT!! ");
  EXPECT_EQ(view.format_number, 1);
  EXPECT_EQ(view.format, shown);
  EXPECT_TRUE(view.redraw);
  EXPECT_TRUE(view.reload);
  // The screen was cleared; the view draws itself again with that format.
  EXPECT_EQ(Trimmed(7), "");
  console.Extended(platform::kScanF10);
  BrowsePostView(view, {keycode::kF10}, "", true);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, "Nr  │Namn      │Ort       │Tel"}, {80, "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "0001│Anna      │Lund      │12345"}, {80, "║"}}));
  // Alt-G from it finds slot 2 free and goes to the form.
  NextFormat(view);
  EXPECT_EQ(view.format_number, 0);
}

TEST_F(FormatEditorTest, EscInTheNameInputOrTheColumnTableWritesNothing) {
  struct Case {
    const char* what;
    bool esc_in_name;
  } cases[] = {{"name input", true}, {"column table", false}};
  Customers();
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = FormatFileBytes();
    console.Extended(platform::kScanF2);
    ChooseSlot(1);
    console.Type("Annat");
    if (c.esc_in_name) {
      console.Key(kEsc);
    } else {
      console.Key(kEnter).Type("3").Key(kEnter).Key(kEsc);
    }
    console.Key(kEsc);  // the format list
    FormatHandling(view);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_EQ(FormatFileBytes(), before);
    EXPECT_EQ(Slot(1).name, "BasFormat");
  }
}

// Slot 0 can be named and given columns; format 0 is still the form.
TEST_F(FormatEditorTest, SlotZeroIsEditedLikeAnyAndStillMeansTheForm) {
  Customers();
  Open(0);
  EditSlot(0, "Form");
  console.Type("1").Key(kEnter).Type("4").Key(kEnter).Type("Nr").Extended(platform::kScanF10).Key(kEsc);
  FormatHandling(view);
  EXPECT_EQ(Slot(0), Format("Form", {{"Nr", 4, 1}}));
  EXPECT_EQ(view.format_number, 0);
  console.Extended(platform::kScanF10);
  BrowsePostView(view, {keycode::kF10}, "", true);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr  : 0001"}, {80, "║"}}));
}

// The field list scrolls with the keys of a pick list and keeps its place
// between the F1 visits of one column table.
TEST_F(FormatEditorTest, TheFieldListScrollsAndKeepsItsPlace) {
  registers::RegisterLayout layout;
  for (int i = 1; i <= 12; ++i) layout.fields.push_back({"Falt" + std::to_string(i), i, 'S'});
  layout.keys.push_back({{{1, 1}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"a"});
  Open(0);

  screen::FullScreenWindow();
  screen::ClearWindow();
  FieldListPosition position;
  console.Extended(platform::kScanEnd).Extended(platform::kScanF1);
  EXPECT_EQ(ShowPostInfo(handle, 1, 6, 10, position, true), keycode::kF1);
  EXPECT_EQ(position.row, 12);
  EXPECT_EQ(position.line, 10);
  // Drawn only: rows 3..12 on the ten lines.
  EXPECT_EQ(ShowPostInfo(handle, 1, 6, 10, position, false), screen::kKeyNone);
  EXPECT_EQ(Row(9), Line({{1, "║ 3│ 3│" + Pad("Falt3", 30) + "║"}}));
  EXPECT_EQ(Row(18), Line({{1, "║12│12│" + Pad("Falt12", 30) + "║"}}));

  // Column table, F1, two rows down, F1 back, F1 again: the list stands on
  // row 3 and the script ends there.
  EditSlot(5, "X");
  console.Extended(platform::kScanF1).Extended(platform::kScanDown).Extended(platform::kScanDown);
  console.Extended(platform::kScanF1).Extended(platform::kScanF1);
  EXPECT_THROW(FormatHandling(view), platform::ScriptConsole::ScriptExhausted);
  EXPECT_EQ(AttributeAt(2, 11), RoleAttribute(screen::Highlight));
  EXPECT_EQ(AttributeAt(2, 9), RoleAttribute(screen::Normal));
  EXPECT_EQ(Trimmed(24), "║↑,↓: Byt Rad       │                   │                   │F1: Återgå       ║");
}

}  // namespace
}  // namespace keyrental::maintenance
