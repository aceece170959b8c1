// The six comparison operators of the variant value, named as the
// operations and declared for two variant operands, with the C++ operators
// standing for them.  Each C++ operator is declared and none is
// synthesised: a rewritten != (from ==) would carry the equality message,
// and a reversed candidate would name the kinds the wrong way round.  There
// is no <=>: not every pair has an order.
#pragma once

#include "variant/pel_variant.h"

namespace variant {

bool op_Equality(const TPelVariant& v1, const TPelVariant& v2);
bool op_Inequality(const TPelVariant& v1, const TPelVariant& v2);
bool op_GreaterThan(const TPelVariant& v1, const TPelVariant& v2);
bool op_GreaterThanOrEqual(const TPelVariant& v1, const TPelVariant& v2);
bool op_LessThan(const TPelVariant& v1, const TPelVariant& v2);
bool op_LessThanOrEqual(const TPelVariant& v1, const TPelVariant& v2);

inline bool operator==(const TPelVariant& v1, const TPelVariant& v2) { return op_Equality(v1, v2); }
inline bool operator!=(const TPelVariant& v1, const TPelVariant& v2) { return op_Inequality(v1, v2); }
inline bool operator>(const TPelVariant& v1, const TPelVariant& v2) { return op_GreaterThan(v1, v2); }
inline bool operator>=(const TPelVariant& v1, const TPelVariant& v2) {
  return op_GreaterThanOrEqual(v1, v2);
}
inline bool operator<(const TPelVariant& v1, const TPelVariant& v2) { return op_LessThan(v1, v2); }
inline bool operator<=(const TPelVariant& v1, const TPelVariant& v2) {
  return op_LessThanOrEqual(v1, v2);
}

}  // namespace variant
