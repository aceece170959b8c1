// The text parsers.
#include <string>

#include "installer/sys_utils.h"
#include "platform/text.h"
#include "runtime/str_to_int.h"
#include "variant/float_scope.h"
#include "variant/pel_variant.h"

namespace variant {

namespace {

[[noreturn]] void RaiseParse(std::u16string_view format, const string& text) {
  string message(format);
  message += text;
  throw ELVarConvertError(message);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The number's characters as ASCII when the whole text is one: blanks,
// a sign, digits with an optional "." and fraction digits (at least one digit
// in all), an optional exponent with at least one digit.  The sign is kept
// only when it is "-".
bool DecimalNumber(const string& text, std::string& number) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') number += '-';
    ++i;
  }
  std::size_t digits = 0;
  const auto takeDigits = [&] {
    std::size_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
      number += static_cast<char>(text[i++]);
      ++n;
    }
    return n;
  };
  digits += takeDigits();
  if (i < text.size() && text[i] == u'.') {
    number += '.';
    ++i;
    digits += takeDigits();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    number += 'e';
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) number += static_cast<char>(text[i++]);
    if (takeDigits() == 0) return false;
  }
  return i == text.size();
}

// The number of characters after a hexadecimal prefix ($, x, X, 0x, 0X),
// or 0 for a decimal text.
std::size_t HexadecimalLength(const string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) return text.size() - i - 1;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
    return text.size() - i - 2;
  return 0;
}

}  // namespace

std::int64_t _StrToInt64(const string& text) {
  // A 64-bit pattern is at most 16 digits, leading zeros included.
  constexpr std::size_t MaxHexadecimalDigits = 16;
  std::int64_t value = 0;
  if (HexadecimalLength(text) > MaxHexadecimalDigits || !rtl::TryStrToInt64(text, value)) RaiseParse(u"(113972) Error converting _StrToInt64. Val: ", text);
  return value;
}

std::uint64_t _StrToUInt64(const string& text) {
  Integer errorPos = 0;
  const std::uint64_t value = tarnwick::ParseUInt64(text, errorPos);
  if (errorPos != 0) RaiseParse(u"(436323) Error converting _StrToUInt64. Val: ", text);
  return value;
}

double _StrToDouble(const string& text) {
  constexpr std::u16string_view Failure = u"(733168) Error converting _StrToDouble. Val: ";
  std::string number;
  if (!DecimalNumber(text, number)) RaiseParse(Failure, text);
  // The exact decimal value rounded once, to nearest, also where that is a
  // subnormal or 0; in the scope, so that a host's rounding mode cannot
  // change it.
  TFloatScope fp;
  double value = 0;
  bool overflow = false;
  if (!platform::DecimalToDouble(number, value, overflow)) RaiseParse(Failure, text);
  if (overflow) throw rtl::EOverflow();
  return value;
}

bool _StrToBool(const string& text) {
  const string upper = platform::AsciiUpper(text);
  if (upper == u"TRUE") return true;
  if (upper == u"FALSE") return false;
  RaiseParse(u"(284519) Error converting _StrToBool. Val: ", text);
}

}  // namespace variant
