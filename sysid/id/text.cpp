#include "sysid/id/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace sysid {

std::size_t HexEncodedLength(std::u16string_view text) noexcept {
  std::size_t length = 0;
  for (const char16_t unit : text) length += unit < 0x100 ? 2 : unit < 0x1000 ? 3 : 4;
  return length;
}

char16_t* HexEncodeInto(std::u16string_view text, char16_t* out) noexcept {
  static constexpr std::u16string_view kDigits = u"0123456789ABCDEF";
  for (const char16_t unit : text) {
    std::array<char16_t, 4> digits{};
    std::size_t count = 0;
    for (unsigned value = unit; value != 0 || count < 2; value >>= 4) {
      digits[count++] = kDigits[value & 0xF];
    }
    while (count > 0) *out++ = digits[--count];
  }
  return out;
}

std::u16string HexEncodeText(std::u16string_view text) {
  std::u16string out(HexEncodedLength(text), u'0');
  HexEncodeInto(text, out.data());
  return out;
}

std::u16string InsertIntoCopy(std::u16string_view text, std::u16string_view insertion,
                              std::size_t position) {
  std::u16string out(text);
  const std::size_t at = position == 0 ? 0 : position - 1;
  out.insert(at < out.size() ? at : out.size(), insertion);
  return out;
}

std::size_t RemoveDoubledSeparatorsInPlace(char16_t* text, std::size_t length) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == u'-' && i + 1 < length && text[i + 1] == u'-') {
      ++i;  // drop the pair and go on after it
      continue;
    }
    text[kept++] = text[i];
  }
  return kept;
}

std::u16string RemoveDoubledSeparators(std::u16string_view text) {
  std::u16string out(text);
  out.resize(RemoveDoubledSeparatorsInPlace(out.data(), out.size()));
  return out;
}

std::size_t ApplySeparatorsInPlace(char16_t* text, std::size_t length) noexcept {
  for (std::size_t position = 5; position <= 40; position += 5) {
    // As InsertIntoCopy: at the 1-based position, or at the end.
    const std::size_t at = position - 1 < length ? position - 1 : length;
    std::memmove(text + at + 1, text + at, (length - at) * sizeof(char16_t));
    text[at] = u'-';
    ++length;
  }
  return RemoveDoubledSeparatorsInPlace(text, length);
}

std::u16string ApplySeparators(std::u16string_view payload) {
  std::u16string text(payload);
  text.resize(payload.size() + kSeparatorRoom);
  text.resize(ApplySeparatorsInPlace(text.data(), payload.size()));
  return text;
}

char16_t* RemoveColonsInto(std::u16string_view entry, char16_t* out) noexcept {
  for (const char16_t unit : entry) {
    if (unit != u':') *out++ = unit;
  }
  return out;
}

std::u16string RemoveColons(std::u16string_view entry) {
  std::u16string out(entry.size(), u'\0');
  out.resize(static_cast<std::size_t>(RemoveColonsInto(entry, out.data()) - out.data()));
  return out;
}

std::u16string ToUpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) unit = ToUpperAscii(unit);
  return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The UTF-8 bytes of `cp` into `out` (room for 4); their number.
std::size_t EncodeUtf8(char32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The code points of UTF-16 `text`, an unpaired surrogate as U+FFFD, each
// given to `take`.
template <class Take>
void EachCodePoint(std::u16string_view text, Take take) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      cp = kReplacement;
    }
    take(cp);
  }
}

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 if none.
std::size_t WellFormedLength(std::string_view s, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    const bool ok = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!ok) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

std::size_t Utf8Length(std::u16string_view text) noexcept {
  std::size_t length = 0;
  EachCodePoint(text, [&length](char32_t cp) {
    length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  });
  return length;
}

char* ToUtf8Into(std::u16string_view text, char* out) noexcept {
  EachCodePoint(text, [&out](char32_t cp) { out += EncodeUtf8(cp, out); });
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out(Utf8Length(text), '\0');
  ToUtf8Into(text, out.data());
  return out;
}

std::size_t FromUtf8Into(std::string_view text, char16_t* out) noexcept {
  std::size_t written = 0;
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t length = WellFormedLength(text, cp);
    if (length == 0) {
      cp = kReplacement;
      length = 1;
    }
    if (cp < 0x10000) {
      out[written++] = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    text.remove_prefix(length);
  }
  return written;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  out.resize(FromUtf8Into(text, out.data()));
  return out;
}

namespace {

// Characters that steer a terminal or the direction of text rather than
// showing: C0 and C1 controls, DEL, and the bidirectional overrides and
// isolates.
bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

void AppendHexEscape(std::string& out, char prefix, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string DecimalText(long long value) {
  char buffer[24];
  const int length = std::snprintf(buffer, sizeof buffer, "%lld", value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

namespace {

std::string Escaped(std::string_view text, std::size_t maxBytes, bool doubleBackslash) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 8);
  while (!text.empty()) {
    if (out.size() >= maxBytes) {
      out += "...";
      break;
    }
    char32_t cp = 0;
    const std::size_t length = WellFormedLength(text, cp);
    if (length == 0) {
      AppendHexEscape(out, 'x', static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    if (cp == U'\\' && doubleBackslash) {
      out += "\\\\";
    } else if (cp < 0x80 && IsControl(cp)) {
      AppendHexEscape(out, 'x', cp, 2);
    } else if (IsControl(cp)) {
      AppendHexEscape(out, 'u', cp, 4);
    } else {
      out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string EscapedForTerminal(std::string_view text, std::size_t maxBytes) {
  return Escaped(text, maxBytes, true);
}

std::string EscapedPathForTerminal(std::string_view path, std::size_t maxBytes) {
  return Escaped(path, maxBytes, false);
}

bool IsUtf8(std::string_view text) { return ToUtf8(FromUtf8(text)) == text; }

bool IsWindowsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string lower(stem);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kDevices[] = {
      "con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3", "com4", "com5", "com6",
      "com7", "com8", "com9", "lpt0", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",
      "lpt8", "lpt9", "com\xC2\xB9", "com\xC2\xB2", "com\xC2\xB3", "lpt\xC2\xB9",
      "lpt\xC2\xB2", "lpt\xC2\xB3"};
  return std::find(std::begin(kDevices), std::end(kDevices), lower) != std::end(kDevices);
}

}  // namespace sysid
