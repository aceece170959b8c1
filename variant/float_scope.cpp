#include "variant/float_scope.h"

#include <cmath>

#include "runtime/exceptions.h"

namespace variant {

void TFloatScope::Raise(platform::TFloatFault fault) {
  switch (fault) {
    case platform::TFloatFault::InvalidOp:
      throw rtl::EInvalidOp();
    case platform::TFloatFault::ZeroDivide:
      throw rtl::EZeroDivide();
    default:
      throw rtl::EOverflow();
  }
}

std::int64_t TFloatScope::RoundToInt64(long double value) {
  // The unit rounds to nearest, ties to even, and flags invalid operation
  // for NaN and for anything outside the signed 64-bit range.
  return Step(platform::RoundedToInt64(platform::FloatBarrier(value)));
}

}  // namespace variant
