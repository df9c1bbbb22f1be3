// The register maintenance screen: header, register name, status box and
// its frame joins, the legends of the form and the list, and leaving it.
#include "maintenance/commands.h"
#include "maintenance/post_view.h"

#include "maintenance_fixture.h"
#include "platform/keys.h"

namespace keyrental::maintenance {
namespace {

using testing::Line;
using testing::MaintenanceTest;
using testing::Repeat;

class MaintenanceScreenTest : public MaintenanceTest {
 protected:
  registers::RegisterHandle Register(int posts) {
    registers::RegisterLayout layout;
    layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}};
    layout.keys.push_back({{{1, 4}}, false, true});
    layout.keys.push_back({{{2, 10}}, true, true});
    registers::RegisterHandle handle = MakeRegister("Kundreg", layout);
    const char* names[] = {"Bo", "Anna", "Cilla"};
    for (int i = 0; i < posts; ++i) Add(handle, {"000" + std::to_string(i + 1), names[i]});
    return handle;
  }
};

TEST_F(MaintenanceScreenTest, FormScreenRowsAndLegend) {
  registers::RegisterHandle handle = Register(2);
  console.Key(27);
  RegisterMaintenance(handle, 1, 0, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(Row(1), Line({{1, "1991-05-07"}, {28, "EDITERA REGISTERINNEHÅLL"}, {78, "KQ"}}));
  EXPECT_EQ(Row(2), Repeat("═", 80));
  EXPECT_EQ(Row(3), Line({{20, "REGISTERNAMN: C:\\ZEK\\NYCKEL\\DATA\\KUNDREG"}}));
  EXPECT_EQ(Row(4), "╔" + Repeat("═", 78) + "╗");
  EXPECT_EQ(Row(5), Line({{1, "║"}, {2, "PostIDNummer:"}, {25, "1"}, {27, "■ Sort.Ordning:"}, {53, "1"},
                          {55, "■ AntalPoster:"}, {78, "2"}, {80, "║"}}));
  EXPECT_EQ(Row(6), "╠" + Repeat("═", 78) + "╣");
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr  : 0001"}, {80, "║"}}));
  EXPECT_EQ(Row(8), Line({{1, "║"}, {2, "  Namn: Bo"}, {80, "║"}}));
  EXPECT_EQ(Row(18), "╚" + Repeat("═", 78) + "╝");
  EXPECT_EQ(Trimmed(19), "");
  EXPECT_EQ(Trimmed(20), "╔" + Repeat("═", 77) + "╗");
  EXPECT_EQ(Trimmed(21), "║↑=Föreg. post      │F1=Registrera post │F8=Byt SortOrdning │                 ║");
  EXPECT_EQ(Trimmed(22), "║↓=Nästa  post      │F2=Editera post    │F9=Välj postIDNr   │AltG=Nästa Format║");
  EXPECT_EQ(Trimmed(23), "║CtrlHome=Föreg.fält│F3=Sök post        │AltF=Skärmformat   │AltS=Utskrift    ║");
  EXPECT_EQ(Trimmed(24), "║CtrlEnd=Nästa fält │F4=Ta bort post    │AltD=Dubbel Post   │ESC=Avsluta      ║");
  EXPECT_EQ(Trimmed(25), "╚" + Repeat("═", 77) + "╝");
  // The frames and the status labels in their colours.
  EXPECT_EQ(AttributeAt(1, 6), RoleAttribute(screen::Frame));
  EXPECT_EQ(AttributeAt(2, 5), RoleAttribute(screen::Label));
  EXPECT_EQ(AttributeAt(9, 7), RoleAttribute(screen::Normal));
}

TEST_F(MaintenanceScreenTest, ListLegendAndTheSecondSortOrderInTheStatusLine) {
  registers::RegisterHandle handle = Register(3);
  registers::SelectKey(handle, 2);
  console.Extended(platform::kScanDown).Key(27);
  RegisterMaintenance(handle, 2, 1, "C:\\ZEK\\PRINTER\\");
  // Name order (sort order 2): Anna, Bo, Cilla; Down made Bo (post 1) current.
  EXPECT_EQ(Row(5), Line({{1, "║"}, {2, "PostIDNummer:"}, {25, "1"}, {27, "■ Sort.Ordning:"}, {53, "2"},
                          {55, "■ AntalPoster:"}, {78, "3"}, {80, "║"}}));
  EXPECT_EQ(Row(6), "╠════╤" + Repeat("═", 73) + "╣");
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, "Nr  │Namn"}, {80, "║"}}));
  EXPECT_EQ(Row(8), "╠════╪" + Repeat("═", 73) + "╣");
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "0002│Anna"}, {80, "║"}}));
  EXPECT_EQ(Row(10), Line({{1, "║"}, {2, "0001│Bo"}, {80, "║"}}));
  EXPECT_EQ(Row(18), "╚════╧" + Repeat("═", 73) + "╝");
  EXPECT_EQ(Trimmed(23), "║Home-End=1:a-sista │F3=Sök post        │AltF=Skärmformat   │AltS=Utskrift    ║");
  EXPECT_EQ(Trimmed(24), "║PgUp-PgDn=Bläddra  │F4=Ta bort post    │AltD=Dubbel Post   │ESC=Avsluta      ║");
  EXPECT_EQ(AttributeAt(2, 10), RoleAttribute(screen::Highlight));
  EXPECT_EQ(AttributeAt(6, 10), RoleAttribute(screen::Frame));
}

TEST_F(MaintenanceScreenTest, ARegisterWithoutPostsShowsTheEmptyForm) {
  registers::RegisterHandle handle = Register(0);
  console.Extended(platform::kScanDown).Extended(platform::kScanF4).Key(27);
  RegisterMaintenance(handle, 1, 1, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr  :"}, {80, "║"}}));
  EXPECT_EQ(Row(5).substr(0, 3 + 24), "║PostIDNummer:          0");
  EXPECT_EQ(registers::CountPosts(handle), 0);
}

TEST_F(MaintenanceScreenTest, NoHandleReturnsAtOnceAndCancelledCommandsKeepTheBrowser) {
  RegisterMaintenance(0, 1, 0, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(console.keys_left(), 0u);
  registers::RegisterHandle handle = Register(2);
  // Alt-S left in the filter form, Alt-F left with Esc, Alt-G twice: to the
  // default list and, at the free slot 2, back to the form.
  console.Extended(platform::kScanAltS).Key(27).Extended(platform::kScanAltF).Key(27);
  console.Extended(platform::kScanAltG).Extended(platform::kScanAltG);
  console.Extended(platform::kScanDown).Key(27);
  RegisterMaintenance(handle, 1, 0, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr  : 0002"}, {80, "║"}}));
  // A free format slot (cleared in the format editor) does not end the
  // maintenance without a word: the default list stands in for it and row
  // 19 says so while the message waits.
  texts_while_sleeping.clear();
  console.Key(27);
  RegisterMaintenance(handle, 1, 5, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(console.keys_left(), 0u);
  ASSERT_EQ(texts_while_sleeping.size(), 1u);
  std::string page = texts_while_sleeping[0];
  size_t row19 = 0;
  for (int row = 1; row < 19; ++row) row19 = page.find('\n', row19) + 1;
  EXPECT_EQ(page.substr(row19, page.find('\n', row19) - row19),
            Line({{1, "FORMATET SAKNAS, STANDARDFORMATET ANVÄNDS !"}}));
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, "Nr  │Namn"}, {80, "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "0001│Bo"}, {80, "║"}}));
}

// Alt-N on the maintenance screen: "SÖK NÄSTA" with its own legend and the
// text asked on row 19; the described legend of the screen stays as it is.
TEST_F(MaintenanceScreenTest, AltNFindsTheNextPostHoldingATypedText) {
  registers::RegisterHandle handle = Register(3);
  console.Extended(platform::kScanAltN).Type("cil").Key(13);
  console.Extended(platform::kScanAltN).Type("xyz").Key(13).Key(27);
  RegisterMaintenance(handle, 1, 0, "C:\\ZEK\\PRINTER\\");
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr  : 0003"}, {80, "║"}}));
  EXPECT_EQ(Row(8), Line({{1, "║"}, {2, "  Namn: Cilla"}, {80, "║"}}));
  EXPECT_EQ(Trimmed(23), "║CtrlHome=Föreg.fält│F3=Sök post        │AltF=Skärmformat   │AltS=Utskrift    ║");
  // While "FINNS EJ !!" waited: the command's header, legend and message.
  ASSERT_EQ(texts_while_sleeping.size(), 1u);
  std::vector<std::string> rows;
  std::string page = texts_while_sleeping[0];
  for (size_t start = 0; start < page.size();) {
    size_t end = page.find('\n', start);
    rows.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], Line({{1, "1991-05-07"}, {36, "SÖK NÄSTA"}, {78, "KQ"}}));
  EXPECT_EQ(rows[18], Line({{1, "FINNS EJ !!"}}));
  EXPECT_EQ(rows[23], Line({{1, "║◄┘,AltN=Sök nästa  │                   │                   │ESC=Återgå       ║"}}));
}

}  // namespace
}  // namespace keyrental::maintenance
