/*
 * Converts text between UTF-16 strings and UTF-8 bytes, and provides small UTF-16 helpers for
 * length, copying, ASCII case, trimming and integer text, plus number conversions that do not
 * depend on the process locale. FromUtf8 checks each byte sequence with SequenceAt and writes code
 * units through PutUtf16. A byte that starts no valid sequence is stored as EscapeBase plus the
 * byte, and ToUtf8 turns that unit back into the same byte, so invalid names survive a round trip.
 * DecimalToDouble and ScientificText15 share one "C" locale object, created on first use by
 * CLocale.
 */
#include "platform/text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Escapes for bytes that are not valid UTF-8 (only bytes 0x80..0xFF can be).
constexpr char16_t EscapeBase = 0xDC00;
// The escapes actually produced run from EscapeBase + 0x80 to EscapeBase + 0xFF, since bytes below
// 0x80 always decode.
constexpr char16_t EscapeFirst = 0xDC80;
constexpr char16_t EscapeLast = 0xDCFF;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Picks the 1- to 4-byte form by magnitude; U+00E9 gives 0xC0|(0xE9>>6) = C3, then 0x80|0x29 = A9.
// The caller keeps cp at or below 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Writes the code point's one or two units at `next`, which moves past them.
void PutUtf16(char16_t*& next, char32_t cp) {
  if (cp < 0x10000) {
    *next++ = static_cast<char16_t>(cp);
  } else {
    // U+1F600 becomes 0xF600, giving the pair D83D DE00.
    cp -= 0x10000;
    *next++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *next++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Length of the well-formed UTF-8 sequence at text[i], 0 when the byte there
// does not start one (overlong forms, encoded surrogates and values above
// U+10FFFF are not well formed).
std::size_t SequenceAt(std::string_view text, std::size_t i, char32_t& cp) {
  // Reads relative to i. Bytes after the first are read only after the length check below, so a
  // truncated tail is never read past the end.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b0 = byte(0);
  std::size_t length;
  char32_t lowest;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, lowest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, lowest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 decodes to 0, which is below the 0x800 minimum, so it is rejected and each of its
  // bytes is escaped on its own.
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::u16string WideFrom(const char16_t* text) {
  return text == nullptr ? std::u16string() : std::u16string(text, WideLength(text));
}

void WideCopy(char16_t* dest, std::u16string_view source, std::size_t maxChars) {
  if (dest == nullptr) return;
  // dest must have room for n + 1 units, counting the terminator.
  const std::size_t n = std::min(source.size(), maxChars);
  std::copy_n(source.data(), n, dest);
  dest[n] = 0;
}

void WideCopyAll(char16_t* dest, std::u16string_view source) {
  WideCopy(dest, source, source.size());
}

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

std::u16string AsciiUpper(std::u16string_view text) {
  std::u16string result(text);
  for (auto& c : result) c = AsciiUpper(c);
  return result;
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string result(text);
  for (auto& c : result) c = AsciiLower(c);
  return result;
}

// Codes 32 and below cover the space and every control character.
std::u16string Trim(std::u16string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] <= 32) ++first;
  return TrimRight(text.substr(first));
}

std::u16string TrimRight(std::u16string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] <= 32) --end;
  return std::u16string(text.substr(0, end));
}

std::u16string IntToStr(std::int64_t value) {
  // Work on the magnitude as unsigned so that the lowest value has one too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  // INT64_MIN needs 19 digits plus a sign, so 24 is enough; the do-while writes "0" for zero.
  char16_t digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = u'-';
  std::reverse(digits, digits + n);
  return std::u16string(digits, n);
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= EscapeFirst && c <= EscapeLast) {
      out += static_cast<char>(c - EscapeBase);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  FromUtf8(text, out);
  return out;
}

void FromUtf8(std::string_view text, std::u16string& out) {
  // Never more units than bytes: room first, then written in place.
  out.resize(text.size());
  char16_t* next = out.data();
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t length = SequenceAt(text, i, cp);
    if (length == 0) {
      *next++ = static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      PutUtf16(next, cp);
      i += length;
    }
  }
  // Shrinks to the units written: a 2-byte sequence gives 1 unit, a 4-byte sequence gives 2 units,
  // and an escaped byte gives 1 unit.
  out.resize(static_cast<std::size_t>(next - out.data()));
}

std::u16string FromLatin1(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  // Going through unsigned char makes byte 0xE9 become U+00E9 rather than a sign-extended value.
  std::transform(text.begin(), text.end(), out.begin(),
                 [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
  return out;
}

namespace {

// The C library's conversions rather than std::from_chars and to_chars,
// whose objects need the maths library, which a program would then load at
// every start.  For "C" the C library hands out its own built-in object,
// which nothing has to make.
locale_t CLocale() {
  // The function-local static is initialised once, on first call, and that initialisation is
  // thread-safe.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

}  // namespace

bool DecimalToDouble(const std::string& number, double& value, bool& overflow) {
  if (number.empty()) return false;
  char* end = nullptr;
  // errno is cleared so that only this call's ERANGE counts; ERANGE is also reported on underflow,
  // which is why the isinf check is needed.
  errno = 0;
  value = ::strtod_l(number.c_str(), &end, CLocale());
  overflow = errno == ERANGE && std::isinf(value);
  // Returns true only when the whole string was consumed; for "1.5x" parsing stops at the x, so
  // the result is false even though value is set.
  return end == number.c_str() + number.size();
}

std::string ScientificText15(double value) {
  char buffer[32];
  // snprintf takes no locale argument, so this thread's locale is switched only for the call and
  // then restored.
  const locale_t previous = ::uselocale(CLocale());
  const int length = std::snprintf(buffer, sizeof buffer, "%.14e", value);
  ::uselocale(previous);
  // A negative return, which signals an error, gives the empty string.
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace platform
