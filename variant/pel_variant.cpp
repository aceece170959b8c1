/*
 * Builds refusal messages and raises ELVarConvertError, implements the shared byte array TBytes,
 * and gives TPelVariant its constructors, move assignment and the length, element and size
 * operations on its text and byte kinds. Every refusal goes through RaiseIncompatible, so a
 * message is a prefix plus one or two kind names. Constructors of narrow kinds zero the 8-byte
 * payload before setting their field, so the unused high bytes read as zero. Text kinds are copied
 * as values, while vBytes writes reach the one array every copy holds; only TBytes::SetLength
 * detaches a shared array, before resizing it.
 */
#include "variant/pel_variant.h"

#include "platform/text.h"
#include "variant/float_scope.h"

namespace variant {

namespace {

// A kind's display name; a kind without one, which only a record whose
// varType was set outside the enumeration holds, by its number.
string KindName(TKivType kind) {
  if (KindIndex(kind) < VarTypeNames.size()) return string(VarTypeNames[KindIndex(kind)]);
  return platform::IntToStr(static_cast<Integer>(kind));
}

}  // namespace

// The one-kind message is the prefix followed directly by the kind's name, so the prefix carries
// its own ": " separator.
string IncompatibleMessage(std::u16string_view prefix, TKivType kind) {
  string message(prefix);
  message += KindName(kind);
  return message;
}

// Built on the one-kind form as prefix, left name, joiner, right name; with the default joiner
// that reads prefix + left + " and " + right.
string IncompatibleMessage(std::u16string_view prefix, TKivType left, TKivType right,
                           std::u16string_view joiner) {
  string message = IncompatibleMessage(prefix, left);
  message += joiner;
  message += KindName(right);
  return message;
}

// Throws and never returns, which lets the switch defaults below end without a return value.
void RaiseIncompatible(std::u16string_view prefix, TKivType kind) {
  throw ELVarConvertError(IncompatibleMessage(prefix, kind));
}

void RaiseIncompatible(std::u16string_view prefix, TKivType left, TKivType right,
                       std::u16string_view joiner) {
  throw ELVarConvertError(IncompatibleMessage(prefix, left, right, joiner));
}

// Forwards to the vector constructor, so an empty list also gives the nil array.
TBytes::TBytes(std::initializer_list<std::uint8_t> bytes) : TBytes(std::vector<std::uint8_t>(bytes)) {}

TBytes::TBytes(std::vector<std::uint8_t> bytes) {
  // An empty vector leaves FData null, so nil and empty are one state and Length() reads 0 for
  // both.
  if (!bytes.empty()) FData = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
}

std::vector<std::uint8_t> TBytes::ToVector() const {
  // Returns a copy, so changing the result never touches the shared array.
  return FData ? *FData : std::vector<std::uint8_t>();
}

void TBytes::SetLength(std::size_t length) {
  if (length == 0) {
    FData.reset();
    return;
  }
  // A shared array is copied before resizing: with two handles on [1, 2], SetLength(3) on one
  // gives it its own [1, 2, 0] and the other keeps [1, 2]. A sole owner resizes in place.
  if (!FData || FData.use_count() > 1) {
    std::vector<std::uint8_t> own = ToVector();
    own.resize(length, 0);
    FData = std::make_shared<std::vector<std::uint8_t>>(std::move(own));
    return;
  }
  FData->resize(length, 0);
}

TPelVariant& TPelVariant::operator=(TPelVariant&& other) noexcept {
  // The text members would empty themselves on a move onto themselves.
  if (this == &other) return *this;
  varType = other.varType;
  vString = std::move(other.vString);
  vANSIString = std::move(other.vANSIString);
  vBytes = std::move(other.vBytes);
  vCOMObj = std::move(other.vCOMObj);
  // vUInt64 spans all 8 payload bytes, so one copy carries whichever narrower field is current.
  vUInt64 = other.vUInt64;  // the whole payload
  return *this;
}

// Each constructor sets the kind and that kind's field only.
TPelVariant::TPelVariant(std::uint8_t v) noexcept : varType(vtByte), vUInt64(0) { vByte = v; }
TPelVariant::TPelVariant(std::int16_t v) noexcept : varType(vtSmallint), vUInt64(0) { vSmallint = v; }
TPelVariant::TPelVariant(std::uint16_t v) noexcept : varType(vtWord), vUInt64(0) { vWord = v; }
TPelVariant::TPelVariant(std::int32_t v) noexcept : varType(vtInt32), vUInt64(0) { vInt32 = v; }
TPelVariant::TPelVariant(std::uint32_t v) noexcept : varType(vtUInt32), vUInt64(0) { vUInt32 = v; }
// long and long long both become vtInt64, and both unsigned forms vtUInt64, whatever width long
// has on the platform.
TPelVariant::TPelVariant(long v) noexcept : varType(vtInt64), vInt64(v) {}
TPelVariant::TPelVariant(long long v) noexcept : varType(vtInt64), vInt64(v) {}
TPelVariant::TPelVariant(unsigned long v) noexcept : varType(vtUInt64), vUInt64(v) {}
TPelVariant::TPelVariant(unsigned long long v) noexcept : varType(vtUInt64), vUInt64(v) {}
TPelVariant::TPelVariant(double v) noexcept : varType(vtDouble), vDouble(v) {}

TPelVariant::TPelVariant(long double v) : varType(vtExtended), vUInt64(0) {
  TFloatScope fp;
  vExtended = fp.ToDouble(v);
}

// Only the raw count is stored: Currency(15000), the amount 1.5, puts 15000 in vCurrency.
TPelVariant::TPelVariant(Currency v) noexcept : varType(vtCurrency), vCurrency(v.Raw) {}
TPelVariant::TPelVariant(char16_t v) noexcept : varType(vtChar), vUInt64(0) { vChar = v; }
TPelVariant::TPelVariant(AnsiChar v) noexcept : varType(vtANSIChar), vUInt64(0) {
  vANSIChar = static_cast<std::uint8_t>(v);
}
TPelVariant::TPelVariant(string v) noexcept : varType(vtString), vString(std::move(v)), vUInt64(0) {}
// Delegates to the text constructor, so a null pointer still gives a vtString of length 0.
TPelVariant::TPelVariant(const char16_t* v) : TPelVariant(v ? string(v) : string()) {}
TPelVariant::TPelVariant(AnsiString v) noexcept
    : varType(vtANSIString), vANSIString(std::move(v)), vUInt64(0) {}
TPelVariant::TPelVariant(TBoolean v) noexcept : varType(vtBoolean), vUInt64(0) {
  // Stored as exactly 1 or 0.
  vBoolean = v.Value ? 1 : 0;
}
TPelVariant::TPelVariant(TPointer v) noexcept : varType(vtPointer), vPointer(v.Value) {}
TPelVariant::TPelVariant(rtl::TDateTime v) noexcept : varType(vtDateTime), vDateTime(v.Value) {}
TPelVariant::TPelVariant(TBytes v) noexcept : varType(vtBytes), vBytes(std::move(v)), vUInt64(0) {}
TPelVariant::TPelVariant(platform::TDispatchRef v) noexcept
    : varType(vtCOMObj), vCOMObj(std::move(v)), vUInt64(0) {}

// Counts by kind, so a text of 3 code units gives 3; any other kind, vtNone included, raises with
// this prefix and its kind name.
Integer TPelVariant::Length() const {
  switch (varType) {
    case vtString:
      return static_cast<Integer>(vString.size());
    case vtANSIString:
      return static_cast<Integer>(vANSIString.Bytes.size());
    case vtBytes:
      return vBytes.Length();
    default:
      RaiseIncompatible(u"Incompatible type in variant length operator: ", varType);
  }
}

// Text kinds clamp a negative L to 0 and so empty the text, while byte arrays raise ERangeError
// for it; other kinds raise ELVarConvertError.
void TPelVariant::SetLength(TPelVariant& v, Integer L) {
  switch (v.varType) {
    case vtString:
      // Text that is added is zeros.
      v.vString.resize(L > 0 ? static_cast<std::size_t>(L) : 0, u'\0');
      return;
    case vtANSIString:
      v.vANSIString.Bytes.resize(L > 0 ? static_cast<std::size_t>(L) : 0, '\0');
      return;
    case vtBytes:
      if (L < 0) throw rtl::ERangeError();
      v.vBytes.SetLength(static_cast<std::size_t>(L));
      return;
    default:
      RaiseIncompatible(u"Incompatible type in variant SetLength procedure: ", v.varType);
  }
}

namespace {

// Text elements count from 1, array elements from 0.
void CheckIndex(Integer index, Integer first, Integer length) {
  // With first 1 and length 3, indexes 1 to 3 pass; 0 fails the first test, and 4 fails the second
  // since 4 - 1 = 3 is not below 3. A length of 0 refuses every index.
  if (index < first || index - first >= length) throw rtl::ERangeError();
}

}  // namespace

// Returns the element as its own variant: a vtString gives a vtChar, a vtANSIString a vtANSIChar,
// a vtBytes a vtByte; each check runs before the unchecked read.
TPelVariant TPelVariant::GetElement(Integer Index) const {
  switch (varType) {
    case vtString:
      CheckIndex(Index, 1, Length());
      return TPelVariant(vString[static_cast<std::size_t>(Index - 1)]);
    case vtANSIString:
      CheckIndex(Index, 1, Length());
      return TPelVariant(AnsiChar{static_cast<std::uint8_t>(vANSIString.Bytes[static_cast<std::size_t>(Index - 1)])});
    case vtBytes:
      CheckIndex(Index, 0, Length());
      return TPelVariant(vBytes[static_cast<std::size_t>(Index)]);
    default:
      RaiseIncompatible(u"Incompatible type in get variant element: ", varType);
  }
}

void TPelVariant::SetElement(Integer Index, const TPelVariant& Value) {
  // The kind first, then the value's conversion, then the index: nothing is
  // written before all three passed.
  switch (varType) {
    case vtString: {
      const char16_t c = static_cast<char16_t>(Value);
      CheckIndex(Index, 1, Length());
      vString[static_cast<std::size_t>(Index - 1)] = c;
      return;
    }
    case vtANSIString: {
      const AnsiChar c = static_cast<AnsiChar>(Value);
      CheckIndex(Index, 1, Length());
      vANSIString.Bytes[static_cast<std::size_t>(Index - 1)] = static_cast<char>(c);
      return;
    }
    case vtBytes: {
      const std::uint8_t b = static_cast<std::uint8_t>(Value);
      CheckIndex(Index, 0, Length());
      // The byte goes into the shared array, so every holder of this vBytes sees it.
      vBytes[static_cast<std::size_t>(Index)] = b;
      return;
    }
    default:
      RaiseIncompatible(u"Incompatible type in set variant element: ", varType);
  }
}

// Kinds not listed, such as texts, byte arrays, vtPointer and vtNone, fall to the default and give
// 0.
Integer _SimpleTypeSize(TKivType kind) noexcept {
  switch (kind) {
    case vtByte:
    case vtBoolean:
    case vtANSIChar:
      return 1;
    case vtSmallint:
    case vtWord:
    case vtChar:
    case vtWordBool:
      return 2;
    case vtInt32:
    case vtUInt32:
    case vtSysDate:
    case vtSysTime:
      return 4;
    case vtDouble:
    case vtExtended:
    case vtDateTime:
    case vtInt64:
    case vtUInt64:
    case vtCurrency:
      return 8;
    default:
      return 0;
  }
}

Integer TPelVariant::Size() const noexcept {
  switch (varType) {
    case vtString:
      // Two bytes per UTF-16 code unit, so "abc" gives 6; ANSI text and byte arrays count one byte
      // per element.
      return static_cast<Integer>(vString.size() * 2);
    case vtANSIString:
      return static_cast<Integer>(vANSIString.Bytes.size());
    case vtBytes:
      return vBytes.Length();
    default:
      return _SimpleTypeSize(varType);
  }
}

}  // namespace variant
