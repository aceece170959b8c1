// Negation, unary plus and not.
#include <cstdint>
#include <limits>

#include "variant/arithmetic_grids.h"
#include "variant/operator_errors.h"
#include "variant/operator_values.h"

namespace variant {

using namespace operators;

namespace {

constexpr std::u16string_view NegateRefusal = u"Incompatible type in variant negate operator: ";
constexpr std::u16string_view PlusRefusal = u"Incompatible type in variant positive operator: ";
constexpr std::u16string_view NotRefusal = u"Incompatible type in variant NOT operator: ";

}  // namespace

TPelVariant op_UnaryNegation(const TPelVariant& v) {
  const TKivType kind = ResultKindOf(NegateGrid, v, NegateRefusal);
  // Subtracting from 0 wraps modulo 2^64, so one expression negates every integer width before the
  // result is built for the kind the grid chose.
  if (IntegerKinds.Contains(v.varType)) return IntegerOfKind(kind, std::uint64_t{0} - WidenedBits(v));
  if (FloatKinds.Contains(v.varType)) return FloatOfKind(kind, -v.vDouble);
  // The one raw count whose negation does not fit.
  if (v.vCurrency == std::numeric_limits<std::int64_t>::min())
    RaiseOperatorError(TOperatorError::CurrencyRange);
  // Negating the raw count negates the amount: 15000 (1.5) becomes -15000 (-1.5).
  return TPelVariant(Currency(-v.vCurrency));
}

TPelVariant op_UnaryPlus(const TPelVariant& v) {
  // Only the kind check matters; the grid's result kind is discarded and v comes back unchanged.
  ResultKindOf(PlusGrid, v, PlusRefusal);
  return v;
}

TPelVariant op_LogicalNot(const TPelVariant& v) {
  const TKivType kind = ResultKindOf(NotGrid, v, NotRefusal);
  // Integer kinds get every bit of the widened value flipped, 0 becoming all ones; other accepted
  // kinds negate their truth value.
  if (IntegerKinds.Contains(v.varType)) return IntegerOfKind(kind, ~WidenedBits(v));
  return TruthOfKind(kind, !TruthOf(v));
}

}  // namespace variant
