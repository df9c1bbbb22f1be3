/*
 * Shows rows of text in a framed table and handles the keys pressed in it. Callers fill a
 * TextColumns row by row, and ShowReportTable pads it, sets up the table view over its cells and
 * loops until an ending key. The screen and window found at the start are put back before it
 * returns.
 */
#include "app/report_table.h"

#include <algorithm>
#include <span>

#include "app/key_legend.h"
#include "screen/screen.h"
#include "screen/table_view.h"

namespace keyrental::app {

void TextColumns::Add(std::vector<std::string> row) {
  // Every column grows by one cell per row, so the columns stay equally long: a short row gets
  // empty texts and surplus texts are dropped.
  for (size_t c = 0; c < cells.size(); ++c) cells[c].push_back(c < row.size() ? row[c] : "");
  ++rows;
}

void TextColumns::Pad() {
  for (auto& column : cells) {
    // The added cell is not counted in rows, so an empty table still reports 0 rows. Call this
    // after the last Add, since a row added later would land below the empty cell.
    if (column.empty()) column.emplace_back();
  }
}

screen::KeyCode ShowReportTable(TextColumns& table, const std::vector<ColumnSpec>& specs,
                                std::string_view title, const ReportTableLook& look,
                                const std::vector<ReportAction>& actions,
                                const std::vector<screen::KeyCode>& more_keys, int& row) {
  table.Pad();
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  ShowKeyLegend(look.legend, kSubjectNone);
  screen::TableSetup setup;
  setup.x0 = look.column;
  setup.y0 = look.row;
  setup.lines = look.lines;
  setup.columns = static_cast<int>(specs.size());
  setup.max_rows = std::max(table.rows, 1);
  setup.first_row = 1;
  setup.last_row = table.rows;
  // Esc comes first so that it gets a slot even if the keys outnumber the setup's exit slots;
  // those that do not fit are left out.
  std::vector<screen::KeyCode> exits = {screen::kKeyEsc};
  for (const ReportAction& action : actions) exits.push_back(action.key);
  exits.insert(exits.end(), more_keys.begin(), more_keys.end());
  size_t slot = 0;
  for (screen::KeyCode k : exits) {
    if (slot < setup.exit_keys.size()) setup.exit_keys[slot++] = k;
  }
  if (look.pick_keys) {
    setup.allowed = screen::PickKeys();
  } else {
    setup.allowed = screen::AllowedKeys{{screen::kKeyUp, screen::kKeyDown, screen::kKeyPgUp, screen::kKeyPgDn,
                                         screen::kKeyHome, screen::kKeyEnd},
                                        false};
  }
  setup.title = std::string(title);
  setup.highlight = true;
  setup.interactive = true;
  for (size_t c = 0; c < specs.size(); ++c) {
    // The spans point into the table's own cells, so an action must not add rows while the view is
    // running.
    screen::DefineColumn(setup.definitions, std::span<std::string>(table.cells[c]), 'S', static_cast<int>(c) + 1,
                         specs[c].width, 0, specs[c].width, 0, 0, specs[c].heading, false);
  }
  screen::TableCursor cursor;
  cursor.used_rows = table.rows;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  screen::KeyCode key = 0;
  for (;;) {
    // The cursor lives outside the loop, so after an action the view is called again with the
    // position it left.
    screen::TableView(setup, cursor);
    key = cursor.key;
    for (const ReportAction& action : actions) {
      // Actions run before the ending keys are tested, so a key in both lists does its work and
      // then closes the table.
      if (key == action.key && action.act) action.act(cursor.row);
    }
    if (key == screen::kKeyEsc) break;
    if (std::find(more_keys.begin(), more_keys.end(), key) != more_keys.end()) break;
  }
  row = cursor.row;
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  return key;
}

}  // namespace keyrental::app
