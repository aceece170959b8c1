// Multiply.
#include <bit>
#include <cstdint>

#include "variant/arithmetic_grids.h"
#include "variant/operator_values.h"

namespace variant {

using namespace operators;

namespace {

constexpr std::u16string_view MultiplyRefusal = u"Incompatible type in variant multiply operator: ";

// Two raw counts multiply in extended precision, then the scale comes off
// and the result is rounded to a whole raw count, ties to even.
TPelVariant CurrencyTimesCurrency(const TPelVariant& v1, const TPelVariant& v2) {
  TFloatScope fp;
  const long double product = fp.Step(CurrencyRawOf(v1) * CurrencyRawOf(v2));
  return TPelVariant(Currency(fp.RoundToInt64(fp.Step(product / 10000.0L))));
}

// Operands whose products, and the errors of their products, are normal
// doubles far from overflow.
bool InPlainRange(double value) {
  const std::uint64_t exponent = (std::bit_cast<std::uint64_t>(value) >> 52) & 0x7FF;
  return exponent >= 1023 - 450 && exponent <= 1023 + 450;
}

// The product of two doubles rounded once is the product rounded to
// extended precision and then to double, except where the exact product
// lies so close to a point halfway between two doubles that rounding it to
// extended precision lands on that point: the second rounding then breaks
// the tie to even, which may be the other way.  The exact error of the
// rounded product (a fused multiply-add) shows how close it lies; false
// where it is too close, as for operands outside the plain range.
__attribute__((target("fma"))) bool ProductRoundedOnce(double a, double b, double& product) {
  if (!InPlainRange(a) || !InPlainRange(b)) return false;
  const double p = platform::FloatBarrier(a * b);
  const double e = platform::FloatBarrier(__builtin_fma(a, b, -p));
  const std::uint64_t pBits = std::bit_cast<std::uint64_t>(p), eBits = std::bit_cast<std::uint64_t>(e);
  product = p;
  if ((eBits << 1) == 0) return true;  // exact, also in extended precision
  constexpr std::uint64_t TopNineBits = ((std::uint64_t{1} << 9) - 1) << 43;
  const int pExponent = static_cast<int>((pBits >> 52) & 0x7FF);
  const int eExponent = static_cast<int>((eBits >> 52) & 0x7FF);
  // Half the gap above p, as an exponent.  (Below a power of two the gap is
  // half as wide, but there the tie goes to even, to the power of two: to p
  // again, so that side needs no test of its own.)
  const int halfGapExponent = pExponent - 53;
  // Too close: |e| at least half the gap times 1 - 2^-10, while rounding to
  // 64 bits reaches the halfway point only from within 2^-11 of it.
  if (eExponent >= halfGapExponent) return false;
  return !(eExponent == halfGapExponent - 1 && (eBits & TopNineBits) == TopNineBits);
}

TPelVariant FloatProduct(TKivType kind, const TPelVariant& v1, const TPelVariant& v2) {
  TFloatScope fp;
  // Most products of two doubles need no x87 work, whose flags cost the
  // most to give back.
  if (FloatKinds.Contains(v1.varType) && FloatKinds.Contains(v2.varType) && platform::HasFusedMultiplyAdd()) {
    double product;
    if (ProductRoundedOnce(v1.vDouble, v2.vDouble, product)) return FloatOfKind(kind, product);
  }
  long double value;
  if (v1.varType == vtCurrency)
    value = fp.Step(fp.Step(CurrencyRawOf(v1) * ExtendedOf(v2)) / 10000.0L);
  else if (v2.varType == vtCurrency)
    value = fp.Step(fp.Step(ExtendedOf(v1) * CurrencyRawOf(v2)) / 10000.0L);
  else
    value = fp.Step(ExtendedOf(v1) * ExtendedOf(v2));
  return FloatOfKind(kind, fp.ToDouble(value));
}

}  // namespace

TPelVariant op_Multiply(const TPelVariant& v1, const TPelVariant& v2) {
  const TKivType kind = ResultKindOf(MultiplyGrid, v1, v2, MultiplyRefusal);
  if (IntegerKinds.Contains(kind)) return IntegerOfKind(kind, WidenedBits(v1) * WidenedBits(v2));
  if (kind != vtCurrency) return FloatProduct(kind, v1, v2);
  if (v1.varType == vtCurrency && v2.varType == vtCurrency) return CurrencyTimesCurrency(v1, v2);
  // A raw count times an integer: below 2^127 in magnitude, exact.
  if (v1.varType == vtCurrency) return CurrencyOfRaw(TInt128{v1.vCurrency} * ExactValue(v2));
  return CurrencyOfRaw(ExactValue(v1) * TInt128{v2.vCurrency});
}

}  // namespace variant
