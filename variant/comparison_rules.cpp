#include "variant/comparison_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/float_env.h"
#include "variant/float_scope.h"
#include "variant/operator_errors.h"
#include "variant/operator_values.h"

namespace variant {

using namespace operators;

namespace {

// ---- numbers ---------------------------------------------------------------

[[noreturn]] void RaiseUnordered() { RaiseOperatorError(TOperatorError::FloatInvalid); }

// In a float scope: a NaN, also a signalling one, is tested without a trap.
std::weak_ordering OrderOf(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) RaiseUnordered();
  return a < b ? std::weak_ordering::less
               : (a > b ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

// The other number times 10000 in extended precision against the raw count.
long double ScaledToCurrency(TFloatScope& scope, long double value) {
  if (std::isnan(value)) RaiseUnordered();
  return scope.Step(platform::FloatBarrier(value) * 10000.0L);
}

std::weak_ordering CompareNumbers(const TPelVariant& v1, const TPelVariant& v2) {
  // Two raw counts are exact in integers.
  const bool currency1 = v1.varType == vtCurrency, currency2 = v2.varType == vtCurrency;
  if (currency1 && currency2) return v1.vCurrency <=> v2.vCurrency;
  // The caller's unit may round to 53 bits or trap: the values are made in
  // the scope.
  TFloatScope scope;
  if (currency1) return OrderOf(CurrencyRawOf(v1), ScaledToCurrency(scope, ExtendedOf(v2)));
  if (currency2) return OrderOf(ScaledToCurrency(scope, ExtendedOf(v1)), CurrencyRawOf(v2));
  return OrderOf(ExtendedOf(v1), ExtendedOf(v2));
}

// ---- date-times ------------------------------------------------------------

// The conversion to TDateTime takes exactly these three kinds.
long double DateTimeOf(const TPelVariant& v) {
  return platform::FloatBarrier(static_cast<long double>(static_cast<rtl::TDateTime>(v).Value));
}

std::weak_ordering CompareDateTimes(const TPelVariant& v1, const TPelVariant& v2) {
  // A signalling NaN or a denormal would trap, or a denormal count as 0,
  // under the caller's settings.
  TFloatScope scope;
  const long double a = DateTimeOf(v1);  // the left day fails first
  const long double b = DateTimeOf(v2);
  return OrderOf(a, b);
}

// ---- texts -----------------------------------------------------------------

template <class TUnit>
std::weak_ordering CompareUnits(std::basic_string_view<TUnit> a, std::basic_string_view<TUnit> b) {
  using TUnsigned = std::make_unsigned_t<TUnit>;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<TUnsigned>(a[i]), y = static_cast<TUnsigned>(b[i]);
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return a.size() <=> b.size();
}

std::string_view BytesOf(const TPelVariant& v) {
  if (v.varType == vtANSIChar) return {reinterpret_cast<const char*>(&v.vANSIChar), 1};
  return v.vANSIString.Bytes;
}

std::weak_ordering CompareTexts(const TPelVariant& v1, const TPelVariant& v2) {
  // Bytes of one code page are compared as they are.  Bytes of two code
  // pages mean nothing to each other, so those go to UTF-16 like the rest.
  if (AnsiKinds.Contains(v1.varType) && AnsiKinds.Contains(v2.varType) && CodePageOf(v1) == CodePageOf(v2))
    return CompareUnits(BytesOf(v1), BytesOf(v2));
  return CompareUnits<char16_t>(WideTextOf(v1), WideTextOf(v2));
}

// ---- the kinds that are only equal or not ----------------------------------

const void* AddressOf(const TPelVariant& v) { return v.varType == vtPointer ? v.vPointer : v.vObj; }

bool SameBytes(const TBytes& a, const TBytes& b) {
  return a.Length() == b.Length() &&
         (a.Empty() || std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.Length())) == 0);
}

}  // namespace

std::weak_ordering CompareRouted(const TPelVariant& v1, const TPelVariant& v2,
                                 TComparisonRoute route) {
  switch (route) {
    case TComparisonRoute::WholeNumbers: return ExactValue(v1) <=> ExactValue(v2);
    case TComparisonRoute::Numbers: return CompareNumbers(v1, v2);
    case TComparisonRoute::DateTimes: return CompareDateTimes(v1, v2);
    default: return CompareTexts(v1, v2);
  }
}

std::optional<bool> EqualRouted(const TPelVariant& v1, const TPelVariant& v2,
                                TComparisonRoute route) {
  switch (route) {
    case TComparisonRoute::WholeNumbers: return ExactValue(v1) == ExactValue(v2);
    case TComparisonRoute::Null: return v1.varType == vtNone && v2.varType == vtNone;
    case TComparisonRoute::Truths: return TruthOf(v1) == TruthOf(v2);
    case TComparisonRoute::Addresses: return AddressOf(v1) == AddressOf(v2);
    case TComparisonRoute::Interfaces: {
      if (v1.varType == vtCOMObj && v2.varType == vtCOMObj) return v1.vCOMObj == v2.vCOMObj;
      const TPelVariant& pointer = v1.varType == vtPointer ? v1 : v2;
      const TPelVariant& object = v1.varType == vtPointer ? v2 : v1;
      if (pointer.vPointer != nullptr) return std::nullopt;
      return !object.vCOMObj;
    }
    case TComparisonRoute::ByteArrays: return SameBytes(v1.vBytes, v2.vBytes);
    default: return CompareRouted(v1, v2, route) == std::weak_ordering::equivalent;
  }
}

void RaiseComparisonRefused(std::u16string_view prefix, const TPelVariant& v1, const TPelVariant& v2) {
  RaiseIncompatible(prefix, v1.varType, v2.varType);
}

}  // namespace variant
