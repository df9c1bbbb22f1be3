// Element operations of a table column over the caller's typed array.
#include "screen/table_cells.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "screen/input_values.h"
#include "text/text.h"

namespace keyrental::screen {
namespace {

// Reads, tests and writes single elements of a table column whose data is a variant of typed spans
// over the caller's arrays. Operations pick a branch by the span type held, and Element turns the
// row number into a pointer, or nullptr beyond the span. A null element or an unfitting span type
// reads as zero or empty and is not written. The spans refer to the caller's memory, so the
// writers work through a const ColumnDefinition. The limit functions clamp a column's real bounds
// to its integer range.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambda types from the braced list, since closure types have no names to write out.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The element of `row` (from 1), or nullptr beyond the span.
template <typename T>
T* Element(std::span<T> data, int row) {
  // Row 0 needs the first test: as an unsigned value it passes the size test, and row - 1 would
  // then index far outside the span.
  if (row < 1 || static_cast<size_t>(row) > data.size()) return nullptr;
  return &data[static_cast<size_t>(row - 1)];
}

int32_t CutToInt(double value, int32_t low, int32_t high) {
  // Converting NaN to an integer is undefined and clamping would not remove it, so it becomes 0,
  // which lies in both type ranges.
  if (std::isnan(value)) return 0;
  const double cut = std::trunc(value);
  // The clamp comes before the cast because a double outside int32_t has no defined conversion:
  // for 'I', 70000.0 gives 32767 and -2.9 gives -2.
  return static_cast<int32_t>(std::clamp(cut, static_cast<double>(low), static_cast<double>(high)));
}

std::pair<int32_t, int32_t> TypeRange(const ColumnDefinition& column) {
  if (column.type == 'B') return {0, 255};
  return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
}

}  // namespace

int ColumnCapacity(const ColumnDefinition& column) {
  return std::visit(Overloaded{[](std::monostate) { return 0; },
                               [](auto data) { return static_cast<int>(data.size()); }},
                    column.data);
}

std::string CellText(const ColumnDefinition& column, int row) {
  std::string text = std::visit(
      Overloaded{[](std::monostate) { return std::string(); },
                 [&](std::span<uint8_t> data) {
                   const uint8_t* e = Element(data, row);
                   return text::LongToText(e ? *e : 0);
                 },
                 [&](std::span<int16_t> data) {
                   const int16_t* e = Element(data, row);
                   return text::LongToText(e ? *e : 0);
                 },
                 [&](std::span<double> data) {
                   const double* e = Element(data, row);
                   return FixedText(e ? *e : 0.0, column.decimals);
                 },
                 [&](std::span<std::string> data) {
                   const std::string* e = Element(data, row);
                   if (e == nullptr) return std::string();
                   return e->substr(0, static_cast<size_t>(std::max(column.display_width, 0)));
                 }},
      column.data);
  // Negative when the text is longer than the field, which then stays uncut. A one-digit number
  // with write_width 4 gets three blanks in front.
  const int pad = column.write_width - static_cast<int>(text.size());
  if (pad > 0) text.insert(0, static_cast<size_t>(pad), ' ');
  return text;
}

// RunView counts a row as used through this test, by way of RowHasData. A real is judged at the
// column's decimals, not by its raw value.
bool CellHasData(const ColumnDefinition& column, int row) {
  return std::visit(Overloaded{[](std::monostate) { return false; },
                               [&](std::span<double> data) {
                                 const double* e = Element(data, row);
                                 return e != nullptr && RealShowsNonZero(*e, column.decimals);
                               },
                               [&](std::span<std::string> data) {
                                 const std::string* e = Element(data, row);
                                 return e != nullptr && !e->empty();
                               },
                               [&](auto data) {
                                 const auto* e = Element(data, row);
                                 return e != nullptr && *e != 0;
                               }},
                    column.data);
}

// Overload resolution prefers the exact string lambda to the generic one, so assigning 0 is
// compiled for the numeric spans alone.
void ZeroCell(const ColumnDefinition& column, int row) {
  std::visit(Overloaded{[](std::monostate) {},
                        [&](std::span<std::string> data) {
                          if (std::string* e = Element(data, row)) e->clear();
                        },
                        [&](auto data) {
                          if (auto* e = Element(data, row)) *e = 0;
                        }},
             column.data);
}

// Both ends are looked up before the assignment, so a copy with either row outside the span leaves
// the target unchanged.
void CopyCell(const ColumnDefinition& column, int from, int to) {
  std::visit(Overloaded{[](std::monostate) {},
                        [&](auto data) {
                          auto* source = Element(data, from);
                          auto* target = Element(data, to);
                          if (source != nullptr && target != nullptr) *target = *source;
                        }},
             column.data);
}

int32_t CellInteger(const ColumnDefinition& column, int row) {
  return std::visit(Overloaded{[&](std::span<uint8_t> data) -> int32_t {
                                 const uint8_t* e = Element(data, row);
                                 return e ? *e : 0;
                               },
                               [&](std::span<int16_t> data) -> int32_t {
                                 const int16_t* e = Element(data, row);
                                 return e ? *e : 0;
                               },
                               [](auto) -> int32_t { return 0; }},
                    column.data);
}

double CellReal(const ColumnDefinition& column, int row) {
  if (const auto* data = std::get_if<std::span<double>>(&column.data)) {
    const double* e = Element(*data, row);
    return e ? *e : 0.0;
  }
  return 0.0;
}

std::string CellString(const ColumnDefinition& column, int row) {
  if (const auto* data = std::get_if<std::span<std::string>>(&column.data)) {
    const std::string* e = Element(*data, row);
    return e ? *e : std::string();
  }
  return std::string();
}

// Cuts rather than clamps: in a byte column 256 is stored as 0 and -1 as 255. The column's limits
// are applied by the input field in EditCell, not here.
void StoreInteger(const ColumnDefinition& column, int row, int32_t value) {
  std::visit(Overloaded{[&](std::span<uint8_t> data) {
                          if (uint8_t* e = Element(data, row)) *e = static_cast<uint8_t>(value & 0xFF);
                        },
                        [&](std::span<int16_t> data) {
                          if (int16_t* e = Element(data, row)) *e = LowWord(value);
                        },
                        [](auto) {}},
             column.data);
}

void StoreReal(const ColumnDefinition& column, int row, double value) {
  if (const auto* data = std::get_if<std::span<double>>(&column.data)) {
    if (double* e = Element(*data, row)) *e = value;
  }
}

// For text columns the decimals field holds the maximum length, as passed to DefineColumn, so a
// value of 0 stores an empty string.
void StoreString(const ColumnDefinition& column, int row, std::string_view value) {
  if (const auto* data = std::get_if<std::span<std::string>>(&column.data)) {
    if (std::string* e = Element(*data, row)) {
      *e = std::string(value.substr(0, static_cast<size_t>(std::max(column.decimals, 0))));
    }
  }
}

// A minimum of -5 becomes 0 on a 'B' column and stays -5 on an 'I' column.
int32_t IntegerMinimum(const ColumnDefinition& column) {
  const auto [low, high] = TypeRange(column);
  return CutToInt(column.minimum, low, high);
}

int32_t IntegerMaximum(const ColumnDefinition& column) {
  const auto [low, high] = TypeRange(column);
  return CutToInt(column.maximum, low, high);
}

}  // namespace keyrental::screen
