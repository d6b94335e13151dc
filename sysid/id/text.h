// Text rules of the System Id. All text is UTF-16, but for the white space
// around a text, which is the same in UTF-8.
//
// The functions named ...Into and ...InPlace write into storage the caller
// gives and never allocate, for the library's C functions, which must not
// need memory to report that memory ran out; the others return new strings
// made by them (so each rule is written once) and throw std::bad_alloc only.
#pragma once

#include <cstddef>

#include <string>
#include <string_view>

namespace sysid {

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The white space around a text a person copied or typed (a System Id from
// an e-mail, say): what C's isspace() takes in the "C" locale, so that a
// vertical tab or form feed that an e-mail program leaves is forgiven too.
// The same rule for matching an Id and for reading one into a licence, so
// that what one accepts the other does.
template <class Unit>
constexpr bool IsSpaceAround(Unit c) {
  return c == Unit(' ') || c == Unit('\t') || c == Unit('\n') || c == Unit('\r') ||
         c == Unit('\v') || c == Unit('\f');
}
template <class Unit>
constexpr std::basic_string_view<Unit> TrimSpaceOf(std::basic_string_view<Unit> text) {
  while (!text.empty() && IsSpaceAround(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAround(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view TrimSpace(std::string_view text) { return TrimSpaceOf(text); }
constexpr std::u16string_view TrimSpace(std::u16string_view text) { return TrimSpaceOf(text); }

// The blanks within a line of a licence or a request: space and tab. (Any
// other control character makes such a line malformed.)
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A line without the blanks and the CR of a CR LF at its end.
constexpr std::string_view TrimRight(std::string_view line) {
  while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// a-z upper-cased; every other unit as it is. Windows reports computer names
// so, and the window's type-ahead compares so.
constexpr char16_t ToUpperAscii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}
std::u16string ToUpperAscii(std::u16string_view text);

// Each UTF-16 code unit as uppercase hexadecimal, at least two digits:
// "A" -> "41", U+00E9 -> "E9", U+0416 -> "416".
std::u16string HexEncodeText(std::u16string_view text);
std::size_t HexEncodedLength(std::u16string_view text) noexcept;
// Writes HexEncodedLength(text) units at `out`; returns their end.
char16_t* HexEncodeInto(std::u16string_view text, char16_t* out) noexcept;

// A copy of `text` with `insertion` placed so that it starts at 1-based
// position `position`; appended when the text is shorter than that.
std::u16string InsertIntoCopy(std::u16string_view text, std::u16string_view insertion,
                              std::size_t position);

// Removes every non-overlapping "--" in one left-to-right pass, so a run of
// k dashes keeps k mod 2 of them.
std::u16string RemoveDoubledSeparators(std::u16string_view text);
// The same on `length` units at `text`; returns the length kept.
std::size_t RemoveDoubledSeparatorsInPlace(char16_t* text, std::size_t length) noexcept;

// Groups a payload for display: a "-" inserted at positions 5, 10, ..., 40
// in turn, then doubled separators removed.
std::u16string ApplySeparators(std::u16string_view payload);
// The same on the `length` units at `text`, which has room for
// kSeparatorRoom more; returns the grouped length.
inline constexpr std::size_t kSeparatorRoom = 8;
std::size_t ApplySeparatorsInPlace(char16_t* text, std::size_t length) noexcept;

// The entry with every ':' removed.
std::u16string RemoveColons(std::u16string_view entry);
// Writes it at `out` (room for entry.size() units); returns its end.
char16_t* RemoveColonsInto(std::u16string_view entry, char16_t* out) noexcept;

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::size_t Utf8Length(std::u16string_view text) noexcept;
// Writes Utf8Length(text) bytes at `out`; returns their end.
char* ToUtf8Into(std::u16string_view text, char* out) noexcept;

// UTF-8 to UTF-16; every byte that does not start a well-formed sequence
// becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);
// Writes it at `out`, which has room for text.size() units (never more are
// needed); returns the number written.
std::size_t FromUtf8Into(std::string_view text, char16_t* out) noexcept;

// True when `text` is well-formed UTF-8 (no byte becomes U+FFFD on the way
// to UTF-16 and back).
bool IsUtf8(std::string_view text);

// `value` in decimal. (Not std::to_string: its digit table would be a
// unique global symbol in the static library's object, which must show
// the public functions alone.)
std::string DecimalText(long long value);

// UTF-8 text from outside (a command line, an e-mail) made safe to print on
// a terminal: control characters, DEL and invalid bytes as \xNN, C1 and
// bidirectional controls as \uNNNN, a backslash doubled; cut after about
// `maxBytes` bytes, with "..." to say so.
inline constexpr std::size_t kEscapedEchoBytes = 120;
std::string EscapedForTerminal(std::string_view text, std::size_t maxBytes = kEscapedEchoBytes);
// Whether `name` (UTF-8) is one Windows keeps for a device, in any case
// and with any extension or spaces before it: CON, PRN, AUX, NUL, COM0-9,
// LPT0-9 and COM/LPT with a superscript 1-3 ("nul .txt" is NUL). Such a
// file or folder cannot be made there.
bool IsWindowsDeviceName(std::string_view name);

// The same for a file's path, shown as its user types it: a backslash (the
// folder separator on Windows) stays single; control characters and invalid
// bytes are escaped all the same.
std::string EscapedPathForTerminal(std::string_view path,
                                   std::size_t maxBytes = kEscapedEchoBytes);

}  // namespace sysid
