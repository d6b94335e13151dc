#include "sysid/text.h"

#include <algorithm>
#include <array>

namespace sysid {

std::u16string HexEncodeText(std::u16string_view text) {
  static constexpr std::u16string_view kDigits = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    std::array<char16_t, 4> digits{};
    std::size_t count = 0;
    for (unsigned value = unit; value != 0 || count < 2; value >>= 4) {
      digits[count++] = kDigits[value & 0xF];
    }
    while (count > 0) out.push_back(digits[--count]);
  }
  return out;
}

std::u16string InsertIntoCopy(std::u16string_view text, std::u16string_view insertion,
                              std::size_t position) {
  std::u16string out(text);
  // Positions 0 and 1 both mean the start. "ABC" with "-" at position 2 gives "A-BC", and at
  // position 9 "ABC-"; the clamp below keeps insert from throwing for a position past the end.
  const std::size_t at = position == 0 ? 0 : position - 1;
  out.insert(at < out.size() ? at : out.size(), insertion);
  return out;
}

std::u16string RemoveDoubledSeparators(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'-' && i + 1 < text.size() && text[i + 1] == u'-') {
      ++i;  // drop the pair and go on after it
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u16string ApplySeparators(std::u16string_view payload) {
  std::u16string text(payload);
  for (std::size_t position = 5; position <= 40; position += 5) {
    text = InsertIntoCopy(text, u"-", position);
  }
  return RemoveDoubledSeparators(text);
}

std::u16string RemoveColons(std::u16string_view entry) {
  std::u16string out;
  out.reserve(entry.size());
  for (char16_t unit : entry) {
    if (unit != u':') out.push_back(unit);
  }
  return out;
}

std::u16string ToUpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) unit = ToUpperAscii(unit);
  return out;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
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
    // Narrower second-byte ranges refuse values that a shorter sequence could hold: after E0 those
    // below U+0800, after F0 those below U+10000. After F4 the limit 8F stops at U+10FFFF.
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
  // A sequence cut off by the end of the text is not well formed, and the check keeps the loop
  // inside `s`.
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

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t length = WellFormedLength(text, cp);
    if (length == 0) {
      cp = kReplacement;
      length = 1;
    }
    AppendUtf16(out, cp);
    text.remove_prefix(length);
  }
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
  // Highest digit first: 0x1B with two digits starts at shift 4 and gives "1b". A value too large
  // for `digits` would lose its upper part; the callers pass bytes with 2 and code points up to
  // U+2069 with 4.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string EscapedForTerminal(std::string_view text, std::size_t maxBytes) {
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
    // Doubled so that a typed \x1b cannot be mistaken for an escape made here.
    if (cp == U'\\') {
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

}  // namespace sysid
