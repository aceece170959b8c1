// The comparison of two variant values that the six comparison operators
// share: which pairs meet, and what order or equality each pair has.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "variant/comparison_grids.h"
#include "variant/operator_values.h"
#include "variant/pel_variant.h"

namespace variant {

// The order of a pair whose route orders (numbers, date-times, texts).  A
// NaN on either side raises EInvalidOp; a day number that has no date-time
// raises the date conversion's error.
std::weak_ordering CompareRouted(const TPelVariant& v1, const TPelVariant& v2,
                                 TComparisonRoute route);

// Equality of a pair on any route; nothing when the values refuse to meet
// after all (a pointer that is not nil against an interface).
std::optional<bool> EqualRouted(const TPelVariant& v1, const TPelVariant& v2,
                                TComparisonRoute route);

// Two whole numbers (integer kinds, day numbers against integers or their
// own kind, times of day likewise) meet exactly in integers, without
// floating point.
inline bool AreWholeNumbers(const TPelVariant& v1, const TPelVariant& v2, TComparisonRoute route) {
  return route == TComparisonRoute::Numbers && operators::WholeNumberKinds.Contains(v1.varType) &&
         operators::WholeNumberKinds.Contains(v2.varType);
}

inline std::weak_ordering CompareShared(const TPelVariant& v1, const TPelVariant& v2,
                                        TComparisonRoute route) {
  if (AreWholeNumbers(v1, v2, route)) return operators::ExactValue(v1) <=> operators::ExactValue(v2);
  return CompareRouted(v1, v2, route);
}

inline std::optional<bool> EqualShared(const TPelVariant& v1, const TPelVariant& v2,
                                       TComparisonRoute route) {
  if (AreWholeNumbers(v1, v2, route)) return operators::ExactValue(v1) == operators::ExactValue(v2);
  return EqualRouted(v1, v2, route);
}

// Raises ELVarConvertError: the prefix, v1's kind, " and ", v2's kind.
[[noreturn]] void RaiseComparisonRefused(std::u16string_view prefix, const TPelVariant& v1,
                                         const TPelVariant& v2);

}  // namespace variant
