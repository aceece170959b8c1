// Grids of the variant operators: for each kind a value can hold (or each
// pair of them, left operand first) the cell an operator gives it, or
// nothing when the operator refuses the kind.  Grids are built at compile
// time from tables written the way a reader checks them: rows and columns
// of kinds or groups of kinds, one cell per crossing.  A kind no value can
// hold (a record whose varType was set outside vtNone..vtObj) is refused.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "variant/kinds.h"

namespace variant {

// A table cell that another table of the same grid fills ("see the integer
// table").
inline constexpr std::nullopt_t Elsewhere = std::nullopt;

// One cell per storable kind, or refused.
template <class TCell>
class TKindGrid {
 public:
  constexpr TKindGrid& Accept(const TKindSet& kinds, TCell cell) {
    for (TKivType kind : kinds) Fill(kind, cell);
    return *this;
  }
  constexpr const std::optional<TCell>& At(TKivType kind) const {
    return KindIndex(kind) < StorableKindCount ? FCells[KindIndex(kind)] : Refused;
  }

 private:
  constexpr void Fill(TKivType kind, TCell cell) {
    if (FCells[KindIndex(kind)]) throw std::logic_error("a kind given two cells");
    FCells[KindIndex(kind)] = cell;
  }

  static constexpr std::optional<TCell> Refused{};
  std::array<std::optional<TCell>, StorableKindCount> FCells{};
};

// One cell per (left kind, right kind), or refused.
template <class TCell>
class TKindPairGrid {
 public:
  // Every left kind of `lefts` with every right kind of `rights` gives `cell`.
  constexpr TKindPairGrid& Accept(const TKindSet& lefts, const TKindSet& rights, TCell cell) {
    for (TKivType left : lefts)
      for (TKivType right : rights) Fill(left, right, cell);
    return *this;
  }

  // A table as written: row r, column c gives cells[r][c] to every pair of a
  // kind of rows[r] with a kind of columns[c]; an Elsewhere cell gives none.
  constexpr TKindPairGrid& AcceptGroupTable(
      std::initializer_list<TKindSet> rows, std::initializer_list<TKindSet> columns,
      std::initializer_list<std::initializer_list<std::optional<TCell>>> cells) {
    if (cells.size() != rows.size()) throw std::logic_error("a table row missing");
    const TKindSet* row = rows.begin();
    for (const auto& line : cells) {
      if (line.size() != columns.size()) throw std::logic_error("a table row of the wrong length");
      const TKindSet* column = columns.begin();
      for (const std::optional<TCell>& cell : line) {
        if (cell) Accept(*row, *column, *cell);
        ++column;
      }
      ++row;
    }
    return *this;
  }

  // The same with one kind per row and per column, in the sets' order.
  constexpr TKindPairGrid& AcceptTable(
      const TKindSet& rows, const TKindSet& columns,
      std::initializer_list<std::initializer_list<std::optional<TCell>>> cells) {
    if (cells.size() != rows.size()) throw std::logic_error("a table row missing");
    const TKivType* row = rows.begin();
    for (const auto& line : cells) {
      if (line.size() != columns.size()) throw std::logic_error("a table row of the wrong length");
      const TKivType* column = columns.begin();
      for (const std::optional<TCell>& cell : line) {
        if (cell) Fill(*row, *column, *cell);
        ++column;
      }
      ++row;
    }
    return *this;
  }

  constexpr const std::optional<TCell>& At(TKivType left, TKivType right) const {
    if (KindIndex(left) >= StorableKindCount || KindIndex(right) >= StorableKindCount) return Refused;
    return FCells[KindIndex(left)][KindIndex(right)];
  }

 private:
  constexpr void Fill(TKivType left, TKivType right, TCell cell) {
    std::optional<TCell>& slot = FCells[KindIndex(left)][KindIndex(right)];
    if (slot) throw std::logic_error("a pair of kinds given two cells");
    slot = cell;
  }

  static constexpr std::optional<TCell> Refused{};
  std::array<std::array<std::optional<TCell>, StorableKindCount>, StorableKindCount> FCells{};
};

// The grids most operators have: the kind of the result.
using TResultKindGrid = TKindGrid<TKivType>;
using TResultKindPairGrid = TKindPairGrid<TKivType>;

}  // namespace variant
