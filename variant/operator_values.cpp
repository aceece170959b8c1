/*
 * Builds result values of a requested kind from a 64-bit pattern, a raw Currency count or a truth
 * value, and reads truth, UTF-16 text and code page back from operands. IntegerOfKind cuts a
 * widened pattern to the target width. CurrencyOfRaw range-checks a 128-bit count before narrowing
 * it. The text readers resolve ANSI operands through the platform code-page layer.
 */
#include "variant/operator_values.h"

#include <limits>

#include "platform/codepage.h"
#include "variant/operator_errors.h"

namespace variant::operators {

// Example: bits 0x1FF as vtByte give 255, and 0xFFFF as vtSmallint gives -1. vtSysDate and
// vtSysTime fall to the default case, so callers must pass an integer kind.
TPelVariant IntegerOfKind(TKivType kind, std::uint64_t bits) {
  // Conversions to narrower and to signed types keep the low bits.
  switch (kind) {
    case vtByte:
      return TPelVariant(static_cast<std::uint8_t>(bits));
    case vtSmallint:
      return TPelVariant(static_cast<std::int16_t>(bits));
    case vtWord:
      return TPelVariant(static_cast<std::uint16_t>(bits));
    case vtInt32:
      return TPelVariant(static_cast<std::int32_t>(bits));
    case vtUInt32:
      return TPelVariant(static_cast<std::uint32_t>(bits));
    case vtInt64:
      return TPelVariant(static_cast<long long>(bits));
    case vtUInt64:
      return TPelVariant(static_cast<unsigned long long>(bits));
    default:
      throw std::logic_error("not an integer kind");
  }
}

TPelVariant CurrencyOfRaw(TInt128 raw) {
  // The test runs in 128 bits, so a sum or product of raw counts that passed the 64-bit range is
  // caught before the cast. A raw count of 2^63 raises the range error instead of wrapping.
  if (raw < std::numeric_limits<std::int64_t>::min() ||
      raw > std::numeric_limits<std::int64_t>::max())
    RaiseOperatorError(TOperatorError::CurrencyRange);
  return TPelVariant(Currency(static_cast<std::int64_t>(raw)));
}

TPelVariant TruthOfKind(TKivType kind, bool value) {
  // vtWordBool stores true as -1, with all bits set. Every other kind passed in takes the TBoolean
  // constructor.
  if (kind == vtWordBool) {
    TPelVariant result;
    result.varType = vtWordBool;
    result.vWordBool = value ? -1 : 0;
    return result;
  }
  return TPelVariant(TBoolean(value));
}

bool TruthOf(const TPelVariant& v) { return v.varType == vtWordBool ? v.vWordBool != 0 : v.vBoolean != 0; }

string WideTextOf(const TPelVariant& v) {
  switch (v.varType) {
    case vtChar:
      return string(1, v.vChar);
    case vtString:
      return v.vString;
    case vtANSIChar:
      return string(1, AnsiCharToChar(v.vANSIChar));
    default:
      // Every kind other than the three above is read as vtANSIString, so only text kinds may be
      // passed.
      return AnsiToString(v.vANSIString);
  }
}

Cardinal CodePageOf(const TPelVariant& v) {
  // A vtANSIChar carries no code page of its own, so it takes the CodePageAnsi marker. The marker,
  // from either source, is then replaced by the system's ANSI code page number.
  const Cardinal codePage = v.varType == vtANSIChar ? platform::CodePageAnsi : v.vANSIString.CodePage;
  return codePage == platform::CodePageAnsi ? platform::AnsiCodePage() : codePage;
}

}  // namespace variant::operators
