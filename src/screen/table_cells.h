// Element operations of one table column over the caller's array: the text
// a cell shows, the "holds data" test, zeroing, moving an element between
// rows, storing an edited value and comparing a search value.
//
// Rows count from 1. Every operation checks the row against the span: an
// element beyond its end reads as zero / empty and is never written, so a
// column can never touch memory outside the caller's array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/table_view.h"

namespace keyrental::screen {

// Number of elements behind the column (0 when undefined).
int ColumnCapacity(const ColumnDefinition& column);

// The cell text: 'B' and 'I' in decimal, 'R' fixed-point at the column's
// decimals, 'S' and 'D' cut to the display width; right-aligned in a field
// of the write width.
std::string CellText(const ColumnDefinition& column, int row);

bool CellHasData(const ColumnDefinition& column, int row);
void ZeroCell(const ColumnDefinition& column, int row);
// Element `from` is copied onto element `to`.
void CopyCell(const ColumnDefinition& column, int from, int to);

// Values as the cell editors and the search read them.
int32_t CellInteger(const ColumnDefinition& column, int row);
double CellReal(const ColumnDefinition& column, int row);
std::string CellString(const ColumnDefinition& column, int row);
void StoreInteger(const ColumnDefinition& column, int row, int32_t value);
void StoreReal(const ColumnDefinition& column, int row, double value);
// Stored cut to the column's maximum text length.
void StoreString(const ColumnDefinition& column, int row, std::string_view value);

// The column's integer limits: minimum and maximum cut towards zero and
// kept within the element type's range ('B' 0..255, 'I' -32768..32767).
int32_t IntegerMinimum(const ColumnDefinition& column);
int32_t IntegerMaximum(const ColumnDefinition& column);

}  // namespace keyrental::screen
