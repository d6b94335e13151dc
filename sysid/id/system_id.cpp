#include "sysid/id/system_id.h"

#include <algorithm>
#include <new>

#include "sysid/id/text.h"

namespace sysid {
namespace {

bool HasEntry(const AdapterAddressList& adapters, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < adapters.size();
}

}  // namespace

std::size_t SystemIdRoom(std::u16string_view address, std::u16string_view computerName) noexcept {
  return address.size() + HexEncodedLength(computerName) + kSeparatorRoom;
}

std::size_t ComposeSystemIdInto(std::u16string_view address, std::u16string_view computerName,
                                char16_t* out) noexcept {
  char16_t* const end = HexEncodeInto(computerName, RemoveColonsInto(address, out));
  return ApplySeparatorsInPlace(out, static_cast<std::size_t>(end - out));
}

std::optional<std::u16string> SystemIdOfEntry(const AdapterAddressList& adapters,
                                              std::int64_t index,
                                              std::u16string_view computerName) {
  if (!HasEntry(adapters, index)) return std::nullopt;
  const std::u16string& address = adapters[static_cast<std::size_t>(index)];
  std::u16string id(SystemIdRoom(address, computerName), u'\0');
  id.resize(ComposeSystemIdInto(address, computerName, id.data()));
  return id;
}

SystemIdText ComposeSystemIdFromList(const AdapterAddressList& adapters, std::int64_t index,
                                     std::u16string_view computerName) noexcept {
  try {
    std::optional<std::u16string> id = SystemIdOfEntry(adapters, index, computerName);
    if (!id) return {};
    return SystemIdText(std::move(*id));
  } catch (...) {
    return {};
  }
}

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::optional<std::string> SystemIdDigits(std::string_view utf8) {
  std::string digits;
  for (const char c : TrimSpace(utf8)) {
    if (c == '-') continue;
    if (!IsHexDigit(c)) return std::nullopt;
    digits += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (digits.empty()) return std::nullopt;
  return digits;
}

bool SameSystemId(std::string_view a, std::string_view b) {
  const std::optional<std::string> left = SystemIdDigits(a);
  const std::optional<std::string> right = SystemIdDigits(b);
  return left && right && *left == *right;
}

namespace {

// The next hexadecimal digit of `text` at or after `at`, dashes skipped,
// upper-cased; '\0' at the end, and '?' for any other character.
template <class Unit>
char NextDigit(std::basic_string_view<Unit> text, std::size_t& at) noexcept {
  while (at < text.size() && text[at] == Unit('-')) ++at;
  if (at == text.size()) return '\0';
  const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[at++]));
  if (unit >= 0x80 || !IsHexDigit(static_cast<char>(unit))) return '?';
  const char c = static_cast<char>(unit);
  return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <class A, class B>
bool SameDigits(A a, B b) noexcept {
  const auto left = TrimSpace(a);
  const auto right = TrimSpace(b);
  std::size_t l = 0;
  std::size_t r = 0;
  bool anyDigit = false;
  for (;;) {
    const char x = NextDigit(left, l);
    const char y = NextDigit(right, r);
    if (x == '?' || y == '?' || x != y) return false;
    if (x == '\0') return anyDigit;
    anyDigit = true;
  }
}

}  // namespace

bool SameSystemIdAs(std::string_view id, std::u16string_view composed) noexcept {
  return SameDigits(id, composed);
}

bool SameSystemIdAs(std::string_view id, std::string_view composed) noexcept {
  return SameDigits(id, composed);
}

bool ComposedId::Compose(std::u16string_view address, std::u16string_view computerName) noexcept {
  units_.Clear();
  bytes_.Clear();
  char16_t* const out = units_.Extend(SystemIdRoom(address, computerName));
  if (out == nullptr) return false;
  units_.Truncate(ComposeSystemIdInto(address, computerName, out));
  return true;
}

bool ComposedId::MakeDigits() noexcept {
  digits_.Clear();
  const std::u16string_view id = TrimSpace(utf16());
  if (!digits_.Reserve(id.size())) return false;
  std::size_t at = 0;
  for (char digit = NextDigit(id, at); digit != '\0'; digit = NextDigit(id, at)) {
    if (digit == '?') {
      digits_.Clear();
      break;
    }
    digits_.Push(digit);  // within the room reserved
  }
  return true;
}

bool ComposedId::MakeUtf8() noexcept {
  bytes_.Clear();
  char* const out = bytes_.Extend(Utf8Length(utf16()));
  if (out == nullptr) return false;
  ToUtf8Into(utf16(), out);
  return true;
}

bool CanMatchSystemId(std::string_view id) noexcept {
  const std::string_view text = TrimSpace(id);
  return std::any_of(text.begin(), text.end(), IsHexDigit) &&
         std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || IsHexDigit(c); });
}

std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id) {
  const std::optional<std::string> wanted = SystemIdDigits(id);
  if (!wanted) return -1;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const std::optional<std::string> digits =
        SystemIdDigits(ToUtf8(*SystemIdOfEntry(adapters, index, computerName)));
    if (digits == wanted) return index;
  }
  return -1;
}

}  // namespace sysid
