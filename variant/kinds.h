// The kinds of the variant value, their display names and their groups,
// each written once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace variant {

// The kinds in their order, written once: the enumeration and the display
// names are made from this list.
#define VARTYPES_KINDS(Kind) \
  Kind(None)                 \
  Kind(COMObj)               \
  Kind(Byte)                 \
  Kind(Smallint)             \
  Kind(Word)                 \
  Kind(Int32)                \
  Kind(UInt32)               \
  Kind(Double)               \
  Kind(Extended)             \
  Kind(Char)                 \
  Kind(String)               \
  Kind(Boolean)              \
  Kind(WordBool)             \
  Kind(Pointer)              \
  Kind(SysDate)              \
  Kind(SysTime)              \
  Kind(DateTime)             \
  Kind(Variant)              \
  Kind(Int64)                \
  Kind(UInt64)               \
  Kind(Currency)             \
  Kind(ANSIChar)             \
  Kind(ANSIString)           \
  Kind(Bytes)                \
  Kind(Obj)                  \
  Kind(Array)                \
  Kind(Record)

#define VARTYPES_ENUM_ENTRY(Name) vt##Name,
enum TKivType : std::uint8_t { VARTYPES_KINDS(VARTYPES_ENUM_ENTRY) };
#undef VARTYPES_ENUM_ENTRY

// The kinds a record can hold, vtNone to vtObj; vtArray and vtRecord only
// have names.
using TKivSimpleType = TKivType;
inline constexpr TKivType LastSimpleType = vtObj;
inline constexpr std::size_t KindCount = vtRecord + 1;
inline constexpr std::size_t StorableKindCount = static_cast<std::size_t>(LastSimpleType) + 1;

#define VARTYPES_NAME_ENTRY(Name) u"" #Name,
inline constexpr std::array<std::u16string_view, KindCount> VarTypeNames{
    {VARTYPES_KINDS(VARTYPES_NAME_ENTRY)}};
#undef VARTYPES_NAME_ENTRY

constexpr std::size_t KindIndex(TKivType kind) { return static_cast<std::size_t>(kind); }

// A set of storable kinds in the order they were added; a single kind
// converts to a set of one.  A kind outside vtNone..vtObj is in no set.
class TKindSet {
 public:
  constexpr TKindSet() = default;
  constexpr TKindSet(TKivType kind) { Add(kind); }  // NOLINT: a kind is a set of one
  constexpr TKindSet(std::initializer_list<TKivType> kinds) {
    for (TKivType kind : kinds) Add(kind);
  }

  // This set's kinds, then the other's that are not in it yet.
  constexpr TKindSet operator|(const TKindSet& other) const {
    TKindSet out = *this;
    for (TKivType kind : other) out.Add(kind);
    return out;
  }
  constexpr bool Contains(TKivType kind) const {
    return KindIndex(kind) < StorableKindCount && ((FMask >> KindIndex(kind)) & 1) != 0;
  }
  constexpr const TKivType* begin() const { return FKinds.data(); }
  constexpr const TKivType* end() const { return FKinds.data() + FCount; }
  constexpr std::size_t size() const { return FCount; }

 private:
  constexpr void Add(TKivType kind) {
    if (KindIndex(kind) >= StorableKindCount) throw std::logic_error("a kind no value can hold");
    if (Contains(kind)) return;
    FKinds[FCount++] = kind;
    FMask |= std::uint32_t{1} << KindIndex(kind);
  }

  std::array<TKivType, StorableKindCount> FKinds{};
  std::size_t FCount = 0;
  std::uint32_t FMask = 0;
};
static_assert(StorableKindCount <= 32, "a set is one 32-bit mask");

// Every storable kind, in ordinal order.
inline constexpr TKindSet AllKinds = [] {
  TKindSet all;
  for (std::size_t k = 0; k < StorableKindCount; ++k) all = all | static_cast<TKivType>(k);
  return all;
}();

// The groups of kinds, each in ordinal order.
inline constexpr TKindSet IntegerKinds = {vtByte,   vtSmallint, vtWord,  vtInt32,
                                          vtUInt32, vtInt64,    vtUInt64};
inline constexpr TKindSet UnsignedKinds = {vtByte, vtWord, vtUInt32, vtUInt64};
inline constexpr TKindSet FloatKinds = {vtDouble, vtExtended};
inline constexpr TKindSet TextKinds = {vtChar, vtString, vtANSIChar, vtANSIString};
inline constexpr TKindSet AnsiKinds = {vtANSIChar, vtANSIString};
inline constexpr TKindSet BooleanKinds = {vtBoolean, vtWordBool};
// The day number and the time of day count as signed 32-bit integers where
// they meet integers.
inline constexpr TKindSet DayAndTimeKinds = {vtSysDate, vtSysTime};

}  // namespace variant
