// The explicit conversions of the variant value to the plain types.
#include "installer/sys_utils.h"
#include "platform/codepage.h"
#include "variant/float_scope.h"
#include "variant/operator_values.h"
#include "variant/pel_variant.h"

namespace variant {

namespace {

// A whole number's value at its own width, zero- or sign-extended to 64
// bits; the targets keep their low bits.
std::uint64_t IntegerBits(const TPelVariant& v, std::u16string_view prefix) {
  // Refusing here matters because WidenedBits throws a plain logic_error for other kinds, while
  // this raises the variant's conversion error with the caller's prefix. vtSysDate and vtSysTime
  // count as whole numbers, so they convert to every integer target.
  if (!operators::WholeNumberKinds.Contains(v.varType)) RaiseIncompatible(prefix, v.varType);
  return operators::WidenedBits(v);
}

constexpr std::u16string_view ByteFailure = u"Incompatible type in variant to byte conversion: ";
constexpr std::u16string_view SmallintFailure = u"Incompatible type in variant to smallint conversion: ";
constexpr std::u16string_view WordFailure = u"Incompatible type in variant to word conversion: ";
constexpr std::u16string_view Int32Failure = u"Incompatible type in variant to int32 conversion: ";
constexpr std::u16string_view UInt32Failure = u"Incompatible type in variant to uint32 conversion: ";
constexpr std::u16string_view Int64Failure = u"Incompatible type in variant to int64 conversion: ";
constexpr std::u16string_view UInt64Failure = u"Incompatible type in variant to uint64 conversion: ";
constexpr std::u16string_view DoubleFailure = u"Incompatible type in variant to double conversion: ";
constexpr std::u16string_view ExtendedFailure = u"Incompatible type in variant to extended conversion: ";
constexpr std::u16string_view CurrencyFailure = u"Incompatible type in variant to currency conversion: ";
constexpr std::u16string_view CharFailure = u"Incompatible type in variant to char conversion: ";
constexpr std::u16string_view AnsiCharFailure = u"Incompatible type in variant to ansichar conversion: ";
constexpr std::u16string_view BooleanFailure = u"Incompatible type in variant to boolean conversion: ";
constexpr std::u16string_view PointerFailure = u"Incompatible type in variant to pointer conversion: ";
constexpr std::u16string_view DateTimeFailure = u"Incompatible type in variant to datetime conversion: ";
constexpr std::u16string_view BytesFailure = u"Incompatible type in variant to Tbytes conversion: ";
constexpr std::u16string_view DispatchFailure = u"Incompatible type in variant to COMObject conversion: ";

// The value in extended precision, for the kinds that double, extended and
// Currency accept; the scope sets the precision for the Currency division.
long double ExtendedValue(const TPelVariant& v, std::u16string_view prefix, TFloatScope& fp) {
  constexpr TKindSet Accepted = operators::WholeNumberKinds | FloatKinds | vtDateTime;
  // Currency is handled apart because its field is a raw count of ten-thousandths: 12345 becomes
  // 1.2345. The division goes through the scope's Step, so the scope's precision applies.
  if (v.varType == vtCurrency)
    return fp.Step(operators::CurrencyRawOf(v) / 10000.0L);
  // Booleans, text, pointers and every other kind not in the set are refused.
  if (!Accepted.Contains(v.varType)) RaiseIncompatible(prefix, v.varType);
  return operators::ExtendedOf(v);
}

}  // namespace

// All integer targets share one path: the value is widened to 64 bits, then cut to the target's
// width, with no range check. Example: a vtInt32 of -1 widens to all ones, so it gives 255 as a
// byte and 2^64-1 as a uint64.
TPelVariant::operator std::uint8_t() const { return static_cast<std::uint8_t>(IntegerBits(*this, ByteFailure)); }
TPelVariant::operator std::int16_t() const { return static_cast<std::int16_t>(IntegerBits(*this, SmallintFailure)); }
TPelVariant::operator std::uint16_t() const { return static_cast<std::uint16_t>(IntegerBits(*this, WordFailure)); }
TPelVariant::operator std::int32_t() const { return static_cast<std::int32_t>(IntegerBits(*this, Int32Failure)); }
TPelVariant::operator std::uint32_t() const { return static_cast<std::uint32_t>(IntegerBits(*this, UInt32Failure)); }
TPelVariant::operator long() const { return static_cast<long>(IntegerBits(*this, Int64Failure)); }
TPelVariant::operator long long() const { return static_cast<long long>(IntegerBits(*this, Int64Failure)); }
TPelVariant::operator unsigned long() const { return IntegerBits(*this, UInt64Failure); }
TPelVariant::operator unsigned long long() const { return IntegerBits(*this, UInt64Failure); }

TPelVariant::operator double() const {
  TFloatScope fp;
  return fp.ToDouble(ExtendedValue(*this, DoubleFailure, fp));
}

TPelVariant::operator long double() const {
  TFloatScope fp;
  return ExtendedValue(*this, ExtendedFailure, fp);
}

// A vtCurrency is copied directly and skips the extended-precision round trip. Any other kind is
// multiplied by 10000 and rounded to a 64-bit raw count by the scope; e.g. 1.5 gives raw 15000.
TPelVariant::operator Currency() const {
  TFloatScope fp;
  if (varType == vtCurrency) return Currency(vCurrency);
  const long double value = ExtendedValue(*this, CurrencyFailure, fp);
  return Currency(fp.RoundToInt64(fp.Step(platform::FloatBarrier(value) * 10000.0L)));
}

// Maps one byte through the system ANSI code page. A byte that does not become exactly one UTF-16
// unit gives u'\0'.
char16_t AnsiCharToChar(std::uint8_t byte) {
  const char in = static_cast<char>(byte);
  const string wide = platform::MultiByteToWide(platform::CodePageAnsi, std::string_view(&in, 1));
  return wide.size() == 1 ? wide[0] : u'\0';
}

// The reverse mapping. A unit that does not become exactly one byte gives '?'.
std::uint8_t CharToAnsiChar(char16_t c) {
  const std::string bytes = platform::WideToMultiByte(platform::CodePageAnsi, std::u16string_view(&c, 1));
  return bytes.size() == 1 ? static_cast<std::uint8_t>(bytes[0]) : std::uint8_t{'?'};
}

// Decodes with the text's own code page, not the system one.
string AnsiToString(const AnsiString& text) {
  return platform::MultiByteToWide(text.CodePage, text.Bytes);
}

// Encodes through the ANSI marker, then tags the result with the resolved code page number rather
// than the marker.
AnsiString StringToAnsi(const string& text) {
  return AnsiString(platform::WideToMultiByte(platform::CodePageAnsi, text), platform::AnsiCodePage());
}

// Only the two character kinds convert; a text of length one is still refused.
TPelVariant::operator char16_t() const {
  switch (varType) {
    case vtChar:
      return vChar;
    case vtANSIChar:
      return AnsiCharToChar(vANSIChar);
    default:
      RaiseIncompatible(CharFailure, varType);
  }
}

TPelVariant::operator AnsiChar() const {
  switch (varType) {
    case vtANSIChar:
      return AnsiChar{vANSIChar};
    case vtChar:
      return AnsiChar{CharToAnsiChar(vChar)};
    default:
      RaiseIncompatible(AnsiCharFailure, varType);
  }
}

// Any nonzero value is true, so a vtWordBool of -1 and a vtBoolean of 1 both give true.
TPelVariant::operator TBoolean() const {
  switch (varType) {
    case vtBoolean:
      return TBoolean(vBoolean != 0);
    case vtWordBool:
      return TBoolean(vWordBool != 0);
    default:
      RaiseIncompatible(BooleanFailure, varType);
  }
}

TPelVariant::operator TPointer() const {
  switch (varType) {
    case vtPointer:
      return TPointer(vPointer);
    case vtObj:
      return TPointer(vObj);
    default:
      RaiseIncompatible(PointerFailure, varType);
  }
}

// The day and time kinds go through their own conversions here, whereas the numeric conversions
// read them as plain integers.
TPelVariant::operator rtl::TDateTime() const {
  switch (varType) {
    case vtDateTime:
      return rtl::TDateTime(vDateTime);
    case vtSysDate:
      return tarnwick::SysDateToDateTime(vSysDate);
    case vtSysTime:
      return tarnwick::SysTimeToDateTime(vSysTime);
    default:
      RaiseIncompatible(DateTimeFailure, varType);
  }
}

// A vtANSIString yields its bytes as stored, in its own code page. A vtString is first encoded by
// StringToAnsi into the system ANSI code page.
TPelVariant::operator TBytes() const {
  switch (varType) {
    case vtBytes:
      return vBytes;
    case vtANSIString:
      return TBytes(std::vector<std::uint8_t>(vANSIString.Bytes.begin(), vANSIString.Bytes.end()));
    case vtString: {
      const std::string bytes = StringToAnsi(vString).Bytes;
      return TBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    default:
      RaiseIncompatible(BytesFailure, varType);
  }
}

// Only vtCOMObj converts, and the reference is returned as it is held.
TPelVariant::operator platform::TDispatchRef() const {
  if (varType != vtCOMObj) RaiseIncompatible(DispatchFailure, varType);
  return vCOMObj;
}

}  // namespace variant
