// The read-only tables of the desk's reports ("Utlämnade nycklar.",
// "Historik.", "Försenade nycklar."): rows of texts in a framed table view
// with a key legend, printed with F1.
//
// A table at row y0 with c visible lines ends on row y0 + c + 3; the key
// legend's frame begins on row 22 (two legend rows), so a table at row 5
// shows at most kReportTableLines lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/input_fields.h"

namespace keyrental::app {

constexpr int kReportTableRow = 5;
constexpr int kReportTableLines = 13;

// The columns of one table, one text array each; a table shows at least
// one (empty) row.
struct TextColumns {
  std::vector<std::vector<std::string>> cells;
  int rows = 0;
  explicit TextColumns(size_t columns) : cells(columns) {}
  void Add(std::vector<std::string> row);
  void Pad();
};

struct ColumnSpec {
  const char* heading;
  int width;
};

// Where the table stands, its legend, and the keys it moves with.
struct ReportTableLook {
  int column = 4;
  int row = kReportTableRow;
  int lines = kReportTableLines;
  int legend = 0;                 // key_legend.h layout
  bool pick_keys = false;         // screen::PickKeys (Enter and F3 too); else the moves only
};

// A key that does something in the table and lets the view go on (F1
// prints): `act` is called with the row the key was pressed on.
struct ReportAction {
  screen::KeyCode key = 0;
  std::function<void(int row)> act;
};

// Shows `table` until Esc or one of `more_keys`, running `actions` on their
// keys. Returns the key that ended it; `row` the row it ended on.
screen::KeyCode ShowReportTable(TextColumns& table, const std::vector<ColumnSpec>& specs,
                                std::string_view title, const ReportTableLook& look,
                                const std::vector<ReportAction>& actions,
                                const std::vector<screen::KeyCode>& more_keys, int& row);

}  // namespace keyrental::app
