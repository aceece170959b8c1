/*
 * Implements the four ordering operators of the variant, and GreaterThanNL, through one shared
 * routine. Each operator picks a row of a constant table by its TOrdering value. The routine asks
 * OrderingRoute whether the two kinds can be ordered and raises with the row's message when they
 * cannot. Otherwise it applies the row's relation to the weak ordering that CompareRouted returns.
 */
#include <array>
#include <compare>
#include <optional>
#include <string_view>

#include "variant/comparison_rules.h"
#include "variant/comparisons.h"

namespace variant {

namespace {

// The four orderings are one algorithm; only the relation tested at the end
// and the message differ.
enum class TOrdering { Greater, GreaterEqual, Less, LessEqual };

struct TOrderingRow {
  std::u16string_view Prefix;
  bool (*Holds)(std::weak_ordering);
};

// Rows must stay in the enumerators' order, because Ordered indexes this array by their value.
// Example: TOrdering::Less is 2 and picks the "lesser" message and o < 0.
constexpr std::array<TOrderingRow, 4> Orderings = {{
    {u"Incompatible type in variant greater comparision: ",
     [](std::weak_ordering o) { return o > 0; }},
    {u"Incompatible type in variant greater equal comparision: ",
     [](std::weak_ordering o) { return o >= 0; }},
    {u"Incompatible type in variant lesser comparision: ",
     [](std::weak_ordering o) { return o < 0; }},
    {u"Incompatible type in variant lesser equal comparision: ",
     [](std::weak_ordering o) { return o <= 0; }},
}};

bool Ordered(const TPelVariant& v1, const TPelVariant& v2, TOrdering ordering) {
  const TOrderingRow& row = Orderings[static_cast<std::size_t>(ordering)];
  const std::optional<TComparisonRoute> route = OrderingRoute(v1.varType, v2.varType);
  // The route is checked before any value is read, so refused kinds never reach CompareRouted.
  if (!route) RaiseComparisonRefused(row.Prefix, v1, v2);
  return row.Holds(CompareRouted(v1, v2, *route));
}

}  // namespace

bool op_GreaterThan(const TPelVariant& v1, const TPelVariant& v2) {
  return Ordered(v1, v2, TOrdering::Greater);
}
bool op_GreaterThanOrEqual(const TPelVariant& v1, const TPelVariant& v2) {
  return Ordered(v1, v2, TOrdering::GreaterEqual);
}
bool op_LessThan(const TPelVariant& v1, const TPelVariant& v2) {
  return Ordered(v1, v2, TOrdering::Less);
}
bool op_LessThanOrEqual(const TPelVariant& v1, const TPelVariant& v2) {
  return Ordered(v1, v2, TOrdering::LessEqual);
}

// NULL sorts below everything. A NULL left side is never greater, and a non-NULL left side is
// greater than a NULL right side. Two NULLs give false, and the kinds are checked only when
// neither side is NULL.
bool TPelVariant::GreaterThanNL(const TPelVariant& v2) const {
  if (IsNULL()) return false;
  if (v2.IsNULL()) return true;
  return op_GreaterThan(*this, v2);
}

}  // namespace variant
