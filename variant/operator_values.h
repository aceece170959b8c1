// What the operators, comparisons and conversions of the variant share:
// reading an operand's number, truth or text, making a result of a given
// kind, and refusing a kind or pair of kinds that a grid does not list.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "variant/float_scope.h"
#include "variant/operator_grid.h"
#include "variant/pel_variant.h"

namespace variant::operators {

using TInt128 = __int128;

// The kinds whose value is a whole number: the integer kinds, and the day
// number and time of day as signed 32-bit integers.
inline constexpr TKindSet WholeNumberKinds = IntegerKinds | DayAndTimeKinds;

// The value of a whole-number operand widened to 64 bits by its own kind
// (the unsigned kinds zero-extended, the signed ones sign-extended), as a
// pattern.
inline std::uint64_t WidenedBits(const TPelVariant& v) {
  switch (v.varType) {
    case vtByte:
      return v.vByte;
    case vtSmallint:
      return static_cast<std::uint64_t>(std::int64_t{v.vSmallint});
    case vtWord:
      return v.vWord;
    case vtInt32:
      return static_cast<std::uint64_t>(std::int64_t{v.vInt32});
    case vtSysDate:
      return static_cast<std::uint64_t>(std::int64_t{v.vSysDate});
    case vtSysTime:
      return static_cast<std::uint64_t>(std::int64_t{v.vSysTime});
    case vtUInt32:
      return v.vUInt32;
    case vtInt64:
      return static_cast<std::uint64_t>(v.vInt64);
    case vtUInt64:
      return v.vUInt64;
    default:
      throw std::logic_error("not a whole-number kind");
  }
}

// The exact value of a whole-number operand.
inline TInt128 ExactValue(const TPelVariant& v) {
  if (v.varType == vtUInt64) return static_cast<TInt128>(v.vUInt64);
  return static_cast<TInt128>(static_cast<std::int64_t>(WidenedBits(v)));
}

// A value of an integer kind holding the low bits of `bits`.
TPelVariant IntegerOfKind(TKivType kind, std::uint64_t bits);
// A vtDouble or vtExtended holding `value`.
inline TPelVariant FloatOfKind(TKivType kind, double value) {
  TPelVariant result(value);
  result.varType = kind;  // vExtended is held in vDouble's storage
  return result;
}
// A vtCurrency of an exactly computed raw count; a count outside the signed
// 64-bit range raises the Currency range error.
TPelVariant CurrencyOfRaw(TInt128 raw);
// A truth value of kind vtBoolean (1 or 0) or vtWordBool (-1 or 0).
TPelVariant TruthOfKind(TKivType kind, bool value);

// The truth value of a vtBoolean or vtWordBool: anything but 0 is true.
bool TruthOf(const TPelVariant& v);

// An operand in extended precision: a whole number by its exact value, a
// float kind or a vtDateTime by its stored double.  In a float scope: the
// widening of a UInt64 above 2^63 is an x87 addition.
inline long double ExtendedOf(const TPelVariant& v) {
  if (FloatKinds.Contains(v.varType)) return platform::FloatBarrier(static_cast<long double>(v.vDouble));
  if (v.varType == vtDateTime) return platform::FloatBarrier(static_cast<long double>(v.vDateTime));
  // A 64-bit significand holds every whole number exactly.
  if (v.varType == vtUInt64) return platform::FloatBarrier(static_cast<long double>(v.vUInt64));
  return platform::FloatBarrier(static_cast<long double>(static_cast<std::int64_t>(WidenedBits(v))));
}
// A vtCurrency operand's raw count in extended precision (exact).
inline long double CurrencyRawOf(const TPelVariant& v) {
  return platform::FloatBarrier(static_cast<long double>(v.vCurrency));
}

// A text operand as UTF-16: a vtChar as one unit, a vtANSIChar as the unit
// its byte becomes, an ANSI text converted from its code page.
string WideTextOf(const TPelVariant& v);
// The code page of an ANSI operand as the system resolves it; a
// vtANSIChar is in the system's ANSI code page.
Cardinal CodePageOf(const TPelVariant& v);

// The grid's result kind for the operand kinds, or ELVarConvertError with
// the prefix, the left kind, the joiner and the right kind.  Prefixes are
// constants, so that nothing is counted unless it is raised.
inline TKivType ResultKindOf(const TResultKindPairGrid& grid, const TPelVariant& v1,
                             const TPelVariant& v2, std::u16string_view prefix,
                             std::u16string_view joiner = AndJoiner) {
  const auto& cell = grid.At(v1.varType, v2.varType);
  if (!cell) RaiseIncompatible(prefix, v1.varType, v2.varType, joiner);
  return *cell;
}
inline TKivType ResultKindOf(const TResultKindGrid& grid, const TPelVariant& v,
                             std::u16string_view prefix) {
  const auto& cell = grid.At(v.varType);
  if (!cell) RaiseIncompatible(prefix, v.varType);
  return *cell;
}

}  // namespace variant::operators
