/*
 * Searches the customer register for a text and lets the clerk pick one of the customers found.
 * One pass over the register's current key copies each matching post into a vector; a second
 * function turns that vector into columns of cells, runs a table until Enter or Esc and gives back
 * a row number. The vector carries everything between the two, so the register is not read again
 * while the window is up.
 */
#include "app/customer_search.h"

#include <algorithm>
#include <span>

#include "app/key_legend.h"
#include "registers/keyrental_registers.h"
#include "screen/screen.h"
#include "screen/table_view.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace customer_fields = registers::customer_register;

// The fields a search looks in.
constexpr int kSearchedFields[] = {customer_fields::kName, customer_fields::kAddress,
                                   customer_fields::kPostalAddress, customer_fields::kTelephone,
                                   customer_fields::kOrganisation};

// The window: frame at (2, 5), at most 12 rows of customers, so that it
// ends above the key legend.
constexpr int kColumn = 2, kRow = 5, kMostLines = 12;

// The widths below add up to 71; the six vertical lines around and between five columns make 77,
// so a table starting at column 2 ends at column 78.
struct ResultColumn {
  const char* heading;
  int width;
};
// 77 columns with the frame.
constexpr ResultColumn kColumns[] = {
    {"Kundnr", 6}, {"Kundnamn", 22}, {"Adress", 18}, {"Telefon", 11}, {"Organisation", 14}};

// `folded` must already be folded; FindCustomers does that once before its walk. The postal
// address counts here but has no column in the window, so a row can match on text the clerk does
// not see.
bool Matches(const Post& post, std::string_view folded) {
  for (int field : kSearchedFields) {
    if (text::ContainsFolded(post.Field(field), folded)) return true;
  }
  return false;
}

}  // namespace

std::vector<CustomerMatch> FindCustomers(RegisterHandle customers, std::string_view text) {
  std::vector<CustomerMatch> matches;
  const std::string folded = text::FoldText(text);
  auto post = registers::NewPost();
  // Without the rewind the walk would go on from where the key stands and miss the posts before
  // it.
  registers::RewindKey(customers);
  for (;;) {
    int32_t number = 0;
    registers::ReadNextPost(customers, number, *post);
    // Post number 0 after the read marks the end of the key.
    if (number == 0) break;
    if (!Matches(*post, folded)) continue;
    matches.push_back({number, post->Field(customer_fields::kNumber), post->Field(customer_fields::kName),
                       post->Field(customer_fields::kAddress), post->Field(customer_fields::kTelephone),
                       post->Field(customer_fields::kOrganisation)});
  }
  registers::FreePost(post);
  return matches;
}

int ChooseCustomerMatch(const std::vector<CustomerMatch>& matches) {
  const int count = static_cast<int>(matches.size());
  std::vector<std::string> cells[std::size(kColumns)];
  for (auto& column : cells) column.reserve(matches.size());
  for (const CustomerMatch& m : matches) {
    // The indexes follow the order of kColumns; a column moved there has to move here too.
    cells[0].push_back(m.number);
    cells[1].push_back(m.name);
    cells[2].push_back(m.address);
    cells[3].push_back(m.telephone);
    cells[4].push_back(m.organisation);
  }
  screen::SavedWindow window = screen::GetWindow();
  screen::ColourEntry colour = screen::SaveColour();
  screen::FullScreenWindow();
  screen::PushScreen();
  ShowKeyLegend(kLegendSearchResult, kSubjectNone);
  screen::TableSetup setup;
  setup.x0 = kColumn;
  setup.y0 = kRow;
  // 3 matches give a table of 3 lines; 40 give 12, with max_rows still 40 for scrolling.
  setup.lines = std::clamp(count, 1, kMostLines);
  setup.columns = static_cast<int>(std::size(kColumns));
  setup.max_rows = count;
  setup.first_row = 1;
  setup.last_row = count;
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyEnter, screen::kKeyEsc});
  setup.allowed = screen::PickKeys();
  setup.title = "S\x99KRESULTAT";
  setup.highlight = true;
  setup.interactive = true;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    screen::DefineColumn(setup.definitions, std::span<std::string>(cells[c]), 'S', static_cast<int>(c) + 1,
                         kColumns[c].width, 0, kColumns[c].width, 0, 0, kColumns[c].heading, false);
  }
  screen::TableCursor cursor;
  cursor.used_rows = count;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  do {
    screen::TableView(setup, cursor);
  } while (cursor.key != screen::kKeyEnter && cursor.key != screen::kKeyEsc);
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
  // Row r is matches[r - 1], because the cells were filled in the order of `matches`.
  return cursor.key == screen::kKeyEnter ? std::clamp(cursor.row, 1, count) : 0;
}

}  // namespace keyrental::app
