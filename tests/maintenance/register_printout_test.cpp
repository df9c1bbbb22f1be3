// The register printout by scripted keys: the bytes that reach PRINTFIL.DAT
// (in a temporary working directory) or a definition's output file,
// compared with expected printouts built here from the page layout.
#include "maintenance/register_printout.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "maintenance/commands.h"
#include "maintenance_fixture.h"
#include "platform/keys.h"
#include "platform/printer_device.h"
#include "printing/printer_choice.h"
#include "screen/table_view.h"
#include "support/recording_console.h"
#include "text/cp437.h"

namespace keyrental::maintenance {
namespace {

using testing::MaintenanceTest;

constexpr int kEnter = 13, kEsc = 27;
constexpr char kPrinters[] = "C:\\ZEK\\PRINTER\\";
const std::string kKundreg = "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG";
const std::string kCrLf = "\r\n";
const std::string kFormFeed = "\f";

// Printable form of printout bytes for failure messages.
std::string Show(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out << "<LF>\n";
    } else if (c >= 32 && c < 127) {
      out << c;
    } else {
      out << "<" << static_cast<int>(c) << ">";
    }
  }
  return out.str();
}

// --- the expected printout, from the page layout ---------------------------

// Page heading: an empty line on page 1, a form feed line on later pages;
// the title with the date; the name with "sida: N" ending in column 68.
std::string Heading(const std::string& name, int page) {
  std::string page_text = "sida: " + std::to_string(page);
  return (page == 1 ? "" : kFormFeed) + kCrLf + "REGISTERUTSKRIFT 1991-05-07" + kCrLf + name +
         std::string(68 - name.size() - page_text.size(), ' ') + page_text + kCrLf;
}

std::string ColumnBlock(const std::string& heading_line) {
  std::string rule(68, '=');
  return rule + kCrLf + heading_line + kCrLf + rule + kCrLf + kCrLf;
}

class PrintoutTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::filesystem::create_directories(root_ + "/C/ZEK/PRINTER");
    ::unsetenv("KEYRENTAL_LPT1");
    printing::ResetPrinting();
  }
  void TearDown() override {
    printing::ResetPrinting();
    if (view.current_post) ClosePostView(view);
    std::filesystem::current_path(old_cwd_);
    MaintenanceTest::TearDown();
  }
  // Opens the view and shows it once, as the maintenance screen does.
  void Open(int format, int32_t post_number = 0) {
    OpenPostView(handle, view, true, true, true, 2, 7, 11);
    ASSERT_EQ(SetPostView(view, -1, post_number, format), kSetOk);
    console.Extended(platform::kScanF10);
    ASSERT_EQ(BrowsePostView(view, {keycode::kF10}, "", true), keycode::kF10);
  }
  // The page below the screen header (which a command leaves showing its
  // own title until the maintenance screen writes its header again).
  static std::string BelowHeader() {
    std::string text = PageText();
    return text.substr(text.find('\n', text.find('\n') + 1) + 1);
  }
  // Alt-S with the filter left empty (F10) and the first printer (Enter).
  void PrintAll() {
    console.Extended(platform::kScanF10).Key(kEnter);
    PrintRegister(view, kPrinters);
    EXPECT_EQ(console.keys_left(), 0u);
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string PrintFile() { return ReadFile(root_ + "/PRINTFIL.DAT"); }
  bool PrintFileExists() { return std::filesystem::exists(root_ + "/PRINTFIL.DAT"); }
  void WriteDefinition(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(root_ + "/C/ZEK/PRINTER/" + file, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  // Namn (10, key 1, upper-case) and Ort (10).
  void Persons(const std::vector<std::vector<std::string>>& posts) {
    registers::RegisterLayout layout;
    layout.fields = {{"Namn", 10, 'S'}, {"Ort", 10, 'S'}};
    layout.keys.push_back({{{1, 10}}, true, true});
    handle = MakeRegister("KUNDREG", layout);
    for (const auto& post : posts) Add(handle, post);
  }

  std::filesystem::path old_cwd_;
  registers::RegisterHandle handle = 0;
  PostView view;
};

// 20 fields F1..F20 of width 5: every block is 20 lines and an empty one;
// the third block would pass line 64 (45 + 20), so two blocks a page.
TEST_F(PrintoutTest, OnePostFormOfTwentyFieldsBreaksThePageBeforeTheThirdBlock) {
  registers::RegisterLayout layout;
  for (int i = 1; i <= 20; ++i) layout.fields.push_back({"F" + std::to_string(i), 5, 'S'});
  layout.keys.push_back({{{1, 5}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  auto value = [](int post, int field) { return std::to_string(post) + "." + std::to_string(field); };
  for (int post = 1; post <= 5; ++post) {
    std::vector<std::string> fields;
    for (int field = 1; field <= 20; ++field) fields.push_back(value(post, field));
    Add(handle, fields);
  }
  Open(0);
  PrintAll();

  auto block = [&](int post) {
    std::string text;
    for (int field = 1; field <= 20; ++field) {
      std::string name = "F" + std::to_string(field);
      text += name + std::string(3 - name.size(), ' ') + ": " + value(post, field) + kCrLf;
    }
    return text + kCrLf;
  };
  std::string expected = Heading(kKundreg, 1) + block(1) + block(2) + Heading(kKundreg, 2) + block(3) +
                         block(4) + Heading(kKundreg, 3) + block(5) + kFormFeed;
  EXPECT_EQ(PrintFile(), expected) << Show(PrintFile());
  // The name line of C:\ZEK\NYCKEL\DATA\KUNDREG (26 characters): "sida: 1"
  // right-aligned in the next 42 columns.
  EXPECT_NE(PrintFile().find(kKundreg + std::string(35, ' ') + "sida: 1\r\n"), std::string::npos);
}

// The test is counter + field count > 64, not counting the block's empty
// line: with one field, block 31 starts at line 63 and still fits.
TEST_F(PrintoutTest, OnePostBlocksOfOneFieldFillThePageToLineSixtyFour) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 2, 'S'}};
  layout.keys.push_back({{{1, 2}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  auto number = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 1; i <= 32; ++i) Add(handle, {number(i)});
  Open(0);
  PrintAll();
  std::string expected = Heading(kKundreg, 1);
  for (int i = 1; i <= 31; ++i) expected += "Nr: " + number(i) + kCrLf + kCrLf;
  expected += Heading(kKundreg, 2) + "Nr: 32" + kCrLf + kCrLf + kFormFeed;
  EXPECT_EQ(PrintFile(), expected) << Show(PrintFile());
}

TEST_F(PrintoutTest, ListFormatHoldsFiftySevenRowsAPage) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  auto number = [](int i) { return std::string(i < 10 ? "000" : "00") + std::to_string(i); };
  // Added in reverse, so the printout's order is the sort order's.
  for (int i = 60; i >= 1; --i) Add(handle, {number(i), "Namn" + std::to_string(i)});
  Open(1);
  PrintAll();

  auto row = [&](int i) {
    std::string name = "Namn" + std::to_string(i);
    return number(i) + " " + name + std::string(10 - name.size(), ' ') + kCrLf;
  };
  std::string columns = ColumnBlock("Nr   Namn      ");
  std::string expected = Heading(kKundreg, 1) + columns;
  for (int i = 1; i <= 57; ++i) expected += row(i);
  expected += Heading(kKundreg, 2) + columns;
  for (int i = 58; i <= 60; ++i) expected += row(i);
  expected += kFormFeed;
  EXPECT_EQ(PrintFile(), expected) << Show(PrintFile());
}

TEST_F(PrintoutTest, AnEmptyRegisterPrintsTheHeadingAndAFormFeed) {
  Persons({});
  Open(1);  // an empty register is shown in the form
  PrintAll();
  EXPECT_EQ(PrintFile(), Heading(kKundreg, 1) + kFormFeed) << Show(PrintFile());
}

TEST_F(PrintoutTest, TheNameLineIsSixtyEightColumnsAndNeverCutsThePageNumber) {
  struct Case {
    std::string name;
    int page;
    std::string expected;
  } cases[] = {
      {kKundreg, 1, kKundreg + std::string(35, ' ') + "sida: 1"},
      {kKundreg, 12, kKundreg + std::string(34, ' ') + "sida: 12"},
      {"A:\\R", 3, "A:\\R" + std::string(57, ' ') + "sida: 3"},
      {std::string(65, 'N'), 2, std::string(65, 'N') + "sida: 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintoutNameLine(c.name, c.page), c.expected) << c.name << " page " << c.page;
  }
}

// The filter's key text starts the run; the first post that fails the
// filter ends it.
TEST_F(PrintoutTest, TheFilterSelectsARunOfPostsInTheSortOrder) {
  struct Case {
    std::string namn;
    std::string ort;
    std::vector<std::string> printed;
  } cases[] = {
      {"", "", {"Alva", "Anders", "Anna", "Berit", "Bo"}},
      {"An", "", {"Anders", "Anna"}},
      {"an", "", {"Anders", "Anna"}},  // the sort order is upper-case
      {"", "Lund", {"Alva", "Anders"}},  // not a leading part: ends at Anna
      {"B", "Ume\xC3\xA5", {}},          // Berit lives in Lund
      {"C", "", {}},                     // after every key: the last post, which fails
  };
  Persons({{"Anna", "Ume\x86"}, {"Bo", "Lund"}, {"Anders", "Lund"}, {"Alva", "Lund"}, {"Berit", "Lund"}});
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.namn + "/" + c.ort);
    std::filesystem::remove(root_ + "/PRINTFIL.DAT");
    if (!c.namn.empty()) console.Type(c.namn);
    console.Key(kEnter);
    if (!c.ort.empty()) console.Type(c.ort);
    console.Extended(platform::kScanF10).Key(kEnter);
    PrintRegister(view, kPrinters);
    EXPECT_EQ(console.keys_left(), 0u);

    std::string expected = Heading(kKundreg, 1) + ColumnBlock("Namn       Ort       ");
    for (const std::string& name : c.printed) {
      std::string ort = name == "Anna" ? "Ume\x86" : "Lund";
      expected += name + std::string(11 - name.size(), ' ') + ort + std::string(10 - ort.size(), ' ') + kCrLf;
    }
    expected += kFormFeed;
    EXPECT_EQ(PrintFile(), expected) << Show(PrintFile());
  }
}

// A whole-number field left empty in the filter means any number; a typed
// number asks for posts whose number begins with it.
TEST_F(PrintoutTest, AnEmptyWholeNumberFilterFieldTakesAnyNumber) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'}, {"Antal", 3, 'I'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"0001", "5"});
  Add(handle, {"0002", "0"});
  Open(1);
  PrintAll();
  EXPECT_EQ(PrintFile(), Heading(kKundreg, 1) + ColumnBlock("Nr   Ant") + "0001   5" + kCrLf + "0002   0" + kCrLf +
                             kFormFeed)
      << Show(PrintFile());

  std::filesystem::remove(root_ + "/PRINTFIL.DAT");
  // Typing 5 selects the first post; the second (0) ends the run.
  console.Key(kEnter).Type("5").Extended(platform::kScanF10).Key(kEnter);
  PrintRegister(view, kPrinters);
  EXPECT_EQ(PrintFile(), Heading(kKundreg, 1) + ColumnBlock("Nr   Ant") + "0001   5" + kCrLf + kFormFeed)
      << Show(PrintFile());
}

// The filter with some fields typed, for every field type: empty fields
// match any value, a typed 0 asks for 0. The printout is the run of posts
// from the filter's key text that match. "T" is a text field like "S".
TEST_F(PrintoutTest, FilterWithEmptyFieldsOfEveryType) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'},      {"Text", 8, 'S'},  {"Heltal", 6, 'I'},
                 {"Decimal", 8, 'R'}, {"Datum", 6, 'D'}, {"Tecken", 4, 'T'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"0001", "noll", "0", "0.00", "910507", "a"});
  Add(handle, {"0002", "sju", "7", "7.50", "920101", "b"});
  struct Case {
    std::vector<std::string> typed;  // fields 1..6, "" left untouched
    bool first, second;              // printed
  } cases[] = {
      {{}, true, true},
      {{"0002"}, false, true},
      {{"", "noll"}, true, false},
      {{"", "", "0"}, true, false},
      {{"", "", "7"}, false, false},
      {{"0002", "", "7"}, false, true},
      {{"", "", "", "0"}, true, false},
      {{"0002", "", "", "7.5"}, false, true},
      {{"", "", "", "", "9105"}, true, false},
      {{"0002", "", "", "", "9201"}, false, true},
      {{"", "", "", "", "", "a"}, true, false},
      {{"0002", "", "", "", "", "b"}, false, true},
  };
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    std::filesystem::remove(root_ + "/PRINTFIL.DAT");
    for (size_t i = 0; i < c.typed.size(); ++i) {
      if (!c.typed[i].empty()) console.Type(c.typed[i]);
      if (i + 1 < c.typed.size()) console.Key(kEnter);
    }
    console.Extended(platform::kScanF10).Key(kEnter);
    PrintRegister(view, kPrinters);
    EXPECT_EQ(console.keys_left(), 0u);
    std::string printed = PrintFile();
    EXPECT_EQ(printed.find(kCrLf + std::string("0001 ")) != std::string::npos, c.first) << Show(printed);
    EXPECT_EQ(printed.find(kCrLf + std::string("0002 ")) != std::string::npos, c.second) << Show(printed);
  }
}

TEST_F(PrintoutTest, EscInTheFilterOrThePrinterListPrintsNothingAndRestoresTheScreen) {
  struct Case {
    const char* what;
    std::vector<int> extended_then_esc;
  } cases[] = {
      {"filter form", {}},
      {"printer list", {platform::kScanF10}},
  };
  Persons({{"Anna", "Lund"}, {"Bo", "Lund"}});
  Open(1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = BelowHeader();
    for (int scan : c.extended_then_esc) console.Extended(scan);
    console.Key(kEsc);
    PrintRegister(view, kPrinters);
    EXPECT_EQ(console.keys_left(), 0u);
    EXPECT_FALSE(PrintFileExists());
    EXPECT_EQ(BelowHeader(), before);
    EXPECT_EQ(screen::ScreenDepth(), 0);
    EXPECT_FALSE(printing::PrintStatusShown());
    EXPECT_EQ(view.current_number, 2);
  }
}

// After the printout the index stands at the view's current post again and
// the view is not asked to repaint.
TEST_F(PrintoutTest, ThePrintoutPutsTheIndexBackOnTheCurrentPost) {
  Persons({{"Anna", "Lund"}, {"Bo", "Lund"}, {"Cilla", "Lund"}});
  Open(1, 2);  // Bo
  PrintAll();
  EXPECT_FALSE(view.redraw);
  EXPECT_FALSE(view.reload);
  EXPECT_EQ(view.current_number, 2);
  EXPECT_EQ(screen::ScreenDepth(), 0);
  EXPECT_FALSE(printing::PrintStatusShown());
  int32_t next = 0;
  registers::Post post;
  registers::ReadNextPost(handle, next, post);
  EXPECT_EQ(post.Field(1), "Cilla");
}

// A definition with an output file: the text goes through the printer's
// character set (PC7: å is "}"), and none of its control strings is sent.
TEST_F(PrintoutTest, ADefinitionsOutputGetsTheConvertedTextAndNoControlStrings) {
  WriteDefinition("TEXT.KOD", {"C:\\UT.TXT", "PRNAMN=Textfil", "PARAMMODE=CHR", "PRTYP=PC7", "MARGMODE=1",
                               "NYSID=12", "VMARG=27 108 #", "FETON=27 69"});
  Persons({{"\x8F" "sa", "V\x84xj\x94"}});
  Open(0);
  PrintAll();  // Enter takes the first entry, Textfil
  EXPECT_FALSE(PrintFileExists());
  std::string expected = Heading(kKundreg, 1) + "Namn: ]sa" + kCrLf + "Ort : V{xj|" + kCrLf + kCrLf + kFormFeed;
  std::string printed = ReadFile(root_ + "/C/UT.TXT");
  EXPECT_EQ(printed, expected) << Show(printed);
}

// A disk that fills up during the printout stops it: the cause is shown,
// the printer list comes back (Esc there leaves), what was written before
// stays in the file, and the screen and the index are as they were.
TEST_F(PrintoutTest, ADiskFullDuringThePrintoutIsShownAndTheListComesBack) {
  Persons({{"Anna", "Lund"}, {"Bo", "Lund"}, {"Cilla", "Lund"}});
  Open(1, 2);
  std::string before = BelowHeader();
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  faults.Arm({platform::FaultInjectingFiles::Op::kWrite, 6, platform::kDosOk, 0, true});
  // F10 on the filter, the first printer, a key for the message, Esc in the
  // printer list that comes back.
  test_support::RecordingConsole recording;
  recording.Extended(platform::kScanF10).Key(kEnter).Key(kEnter).Key(kEsc);
  platform::SetConsole(&recording);
  PrintRegister(view, kPrinters);
  platform::SetConsole(&console);
  platform::SetFiles(nullptr);
  EXPECT_TRUE(faults.fired());
  EXPECT_EQ(recording.keys_left(), 0u);
  std::vector<std::string> shown;
  for (const platform::TextPage& page : recording.pages) {
    std::string row;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      row.push_back(static_cast<char>(page.at(column, 12).character));
    }
    shown.push_back(text::Cp437ToUtf8(row));
  }
  auto told = std::find_if(shown.begin(), shown.end(), [](const std::string& row) {
    return row.find("UTSKRIFT MISSLYCKAD: DISKEN ÄR FULL: PRINTFIL.DAT !") != std::string::npos;
  });
  EXPECT_NE(told, shown.end());
  EXPECT_EQ(BelowHeader(), before);
  EXPECT_EQ(screen::ScreenDepth(), 0);
  EXPECT_FALSE(printing::PrintStatusShown());
  EXPECT_EQ(view.current_number, 2);
  std::string whole = Heading(kKundreg, 1) + ColumnBlock("Namn       Ort       ") + "Anna       Lund      " + kCrLf +
                      "Bo         Lund      " + kCrLf + "Cilla      Lund      " + kCrLf + kFormFeed;
  std::string printed = PrintFile();
  EXPECT_FALSE(printed.empty());
  EXPECT_LT(printed.size(), whole.size());
  EXPECT_EQ(whole.substr(0, printed.size()), printed) << Show(printed);
}

// Alt-S on the maintenance screen: the printout is made and the screen
// afterwards is the one a run without it leaves.
TEST_F(PrintoutTest, AltSOnTheMaintenanceScreenPrintsAndReturnsToTheSameScreen) {
  Persons({{"Anna", "Lund"}, {"Bo", "Lund"}});
  console.Extended(platform::kScanDown).Key(kEsc);
  RegisterMaintenance(handle, 1, 1, kPrinters);
  std::string without = PageText();

  console.Extended(platform::kScanDown).Extended(platform::kScanAltS).Extended(platform::kScanF10).Key(kEnter);
  console.Key(kEsc);
  RegisterMaintenance(handle, 1, 1, kPrinters);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(PageText(), without);
  EXPECT_EQ(screen::ScreenDepth(), 0);
  std::string expected = Heading(kKundreg, 1) + ColumnBlock("Namn       Ort       ") + "Anna       Lund      " +
                         kCrLf + "Bo         Lund      " + kCrLf + kFormFeed;
  EXPECT_EQ(PrintFile(), expected) << Show(PrintFile());
}

}  // namespace
}  // namespace keyrental::maintenance
