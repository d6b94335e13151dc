#include "sysid/system_id.h"

#include <algorithm>
#include <new>

#include "sysid/text.h"

namespace sysid {
namespace {

// Appends the empty entry and the adapters' addresses to `list`, and says how
// the query ended, with what the system said in `error`. What was appended
// before a failure stays.
ReadingFailure AppendAdapters(AdapterAddressList& list, SystemSource& source,
                              SystemError& error) noexcept {
  bool started = false;
  std::unique_ptr<AdapterEnumeration> adapters;  // kept for what it says when it runs short
  try {
    adapters = source.OpenAdapters();
    if (!adapters) {
      error = source.LastError();
      return ReadingFailure::kQueryFailed;
    }
    started = true;
    list.emplace_back();
    std::optional<std::u16string> address;
    for (;;) {
      switch (adapters->Next(address)) {
        case NextAdapter::kFound:
          list.push_back(address ? std::move(*address) : std::u16string());
          address.reset();
          break;
        case NextAdapter::kEnd:
          return ReadingFailure::kNone;
        case NextAdapter::kFailed:
          error = adapters->LastError();
          return ReadingFailure::kFailedPartWay;
      }
    }
  } catch (const std::bad_alloc&) {
    return ReadingFailure::kShortOfResources;
  } catch (const ShortOfResources&) {
    error = adapters ? adapters->LastError() : source.LastError();
    return ReadingFailure::kShortOfResources;
  } catch (...) {
    return started ? ReadingFailure::kFailedPartWay : ReadingFailure::kQueryFailed;
  }
}

// The computer name into `name`, and how reading it ended, with what the
// system said in `error`.
ReadingFailure ReadName(SystemSource& source, std::u16string& name, SystemError& error) noexcept {
  try {
    std::optional<std::u16string> read = source.ComputerName();
    if (!read) {
      error = source.LastError();
      return ReadingFailure::kNameUnreadable;
    }
    name = std::move(*read);
    return ReadingFailure::kNone;
  } catch (const std::bad_alloc&) {
    return ReadingFailure::kShortOfResources;
  } catch (const ShortOfResources&) {
    return ReadingFailure::kShortOfResources;
  } catch (...) {
    return ReadingFailure::kNameUnreadable;
  }
}

// Negative indexes, such as the -1 of FindSystemId, are refused before the unsigned comparison.
// With three entries, 0 to 2 pass and 3 does not.
bool HasEntry(const AdapterAddressList& adapters, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < adapters.size();
}

}  // namespace

MachineReading ReadMachine(SystemSource& source) noexcept {
  MachineReading reading;
  reading.failure = AppendAdapters(reading.adapters, source, reading.error);
  // The name is read even after a failed query: the window composes from
  // what was listed, and a caller that needs a complete reading looks at the
  // first failure only.
  SystemError nameError;
  const ReadingFailure name = ReadName(source, reading.computerName, nameError);
  if (reading.complete()) {
    reading.failure = name;
    reading.error = nameError;
  }
  reading.fromOperatingSystem = source.ReadFromOperatingSystem();
  return reading;
}

// An entry runs from the end of the one before it to its own end. With two addresses of 17 units,
// ends_ holds 0, 17, 34, and entry 2 is the 17 units from offset 17. `entry` must be below
// entries(), as nothing here checks it.
std::u16string_view FlatReading::address(std::size_t entry) const noexcept {
  const std::size_t start = entry == 0 ? 0 : ends_[entry - 1];
  return {addresses_.data() + start, ends_[entry] - start};
}

bool FlatReading::StartList() noexcept { return ends_.Push(addresses_.size()); }

// Gets all the memory an address will need before anything is recorded. The slot in ends_ is
// reserved first, so that the Push in EndAddress cannot run short; the text is extended and cut
// back at once, which leaves room behind the last entry without changing the sizes. An address
// that is begun but not ended therefore adds no entry.
char16_t* FlatReading::BeginAddress(std::size_t room) noexcept {
  if (!ends_.Reserve(ends_.size() + 1)) return nullptr;
  char16_t* const start = addresses_.Extend(room);
  if (start != nullptr) addresses_.Truncate(addresses_.size() - room);
  return start;
}

// `length` may be less than the room asked for, but not more. The text is extended before its end
// is pushed, since the new size is that end.
void FlatReading::EndAddress(std::size_t length) noexcept {
  addresses_.Extend(length);  // within the room BeginAddress reserved
  ends_.Push(addresses_.size());
}

bool FlatReading::AddAddress(std::u16string_view address) noexcept {
  char16_t* const start = BeginAddress(address.size());
  if (start == nullptr) return false;
  std::copy(address.begin(), address.end(), start);
  EndAddress(address.size());
  return true;
}

bool FlatReading::SetComputerName(std::u16string_view name) noexcept {
  name_.Clear();
  return name_.Append(name.data(), name.size());
}

bool FlatReading::CopyFrom(const FlatReading& other) noexcept {
  if (&other == this) return true;
  FlatReading copy;
  copy.failure = other.failure;
  copy.fromOperatingSystem = other.fromOperatingSystem;
  for (std::size_t entry = 0; entry < other.entries(); ++entry) {
    if (!(entry == 0 ? copy.StartList() : copy.AddAddress(other.address(entry)))) return false;
  }
  if (!copy.SetComputerName(other.computerName())) return false;
  *this = std::move(copy);
  return true;
}

bool Flatten(const MachineReading& reading, FlatReading& flat) noexcept {
  flat.failure = reading.failure;
  flat.error = reading.error;
  flat.fromOperatingSystem = reading.fromOperatingSystem;
  for (std::size_t entry = 0; entry < reading.adapters.size(); ++entry) {
    if (!(entry == 0 ? flat.StartList() : flat.AddAddress(reading.adapters[entry]))) return false;
  }
  return flat.SetComputerName(reading.computerName);
}

std::string_view ReadingFailureText(ReadingFailure failure) noexcept {
  switch (failure) {
    case ReadingFailure::kNone:
      return {};
    case ReadingFailure::kQueryFailed:
      return "The network adapters could not be listed: the adapter query could not be made.";
    case ReadingFailure::kFailedPartWay:
      return "The network adapters could not be listed: the adapter query failed part-way.";
    case ReadingFailure::kNameUnreadable:
      return "The computer name could not be read.";
    case ReadingFailure::kShortOfResources:
      return "The network adapters could not be read: the program ran short of memory or "
             "file descriptors.";
  }
  // Reached for a value that is none of the enumerators.
  return "The network adapters could not be read.";
}

void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept {
  // A failed query is told by the list alone: what was appended stays.
  SystemError error;
  AppendAdapters(list, source, error);
}

// An upper bound, since colons are counted though they are dropped: "00:1A:2B:3C:4D:5E" with "PC"
// gives 17 + 4 + 8 = 29 units, of which at most 12 + 4 + 8 = 24 are written.
std::size_t SystemIdRoom(std::u16string_view address, std::u16string_view computerName) noexcept {
  return address.size() + HexEncodedLength(computerName) + kSeparatorRoom;
}

// The name's hexadecimal digits follow straight on the colon-free address, and the dashes are put
// in last, across both. "00:1A:2B:3C:4D:5E" with "PC" becomes "001A2B3C4D5E5043" and then
// "001A-2B3C-4D5E-5043-".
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
    // After IsHexDigit, a character from 'a' up can be a to f alone, so this leaves 0-9 and A-F as
    // they are.
    digits += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Keeps "" and "--" from counting as equal to each other.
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
  // `at` stays at the end, so further calls keep answering '\0'.
  if (at == text.size()) return '\0';
  const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[at++]));
  // Tested before narrowing to char: U+0141 would otherwise lose its high byte and pass for 'A'
  // (0x41).
  if (unit >= 0x80 || !IsHexDigit(static_cast<char>(unit))) return '?';
  const char c = static_cast<char>(unit);
  return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks both texts in step, each with its own position, so dashes may stand in different places:
// "ab-c" equals "ABC", while "AB" fails against "ABC" when '\0' meets 'C'.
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
    // '?' is tested by itself because two bad characters would compare equal.
    if (x == '?' || y == '?' || x != y) return false;
    // Here y is '\0' as well, so both texts ended together; two texts without digits still do not
    // match.
    if (x == '\0') return anyDigit;
    anyDigit = true;
  }
}

}  // namespace

// The UTF-8 side needs no decoding, since a unit outside ASCII on either side ends the comparison
// with false.
bool SameSystemIdAs(std::string_view id, std::u16string_view composed) noexcept {
  return SameDigits(id, composed);
}

bool SameSystemIdAs(std::string_view id, std::string_view composed) noexcept {
  return SameDigits(id, composed);
}

// Writes into the full SystemIdRoom and then cuts to the composed length. MakeUtf8 and MakeDigits
// work on the Id composed last, so call them again after each Compose before reading utf8() or
// digits().
bool ComposedId::Compose(const FlatReading& reading, std::size_t entry) noexcept {
  const std::u16string_view address = reading.address(entry);
  units_.Clear();
  bytes_.Clear();
  char16_t* const out = units_.Extend(SystemIdRoom(address, reading.computerName()));
  if (out == nullptr) return false;
  units_.Truncate(ComposeSystemIdInto(address, reading.computerName(), out));
  return true;
}

bool ComposedId::MakeDigits() noexcept {
  digits_.Clear();
  const std::u16string_view id = TrimSpace(utf16());
  // Each digit comes from one unit of the Id, so its length is room enough for the pushes below.
  if (!digits_.Reserve(id.size())) return false;
  std::size_t at = 0;
  for (char digit = NextDigit(id, at); digit != '\0'; digit = NextDigit(id, at)) {
    if (digit == '?') {
      // Digits gathered before a bad character are dropped, as a partial run could match another
      // Id. The result is still true, which speaks of memory alone.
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

// Accepts the same texts as SystemIdDigits without building the digits. The first test is needed
// because all_of is true for an empty text and for "--"; the second refuses "12 34" for the space
// inside.
bool CanMatchSystemId(std::string_view id) noexcept {
  const std::string_view text = TrimSpace(id);
  return std::any_of(text.begin(), text.end(), IsHexDigit) &&
         std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || IsHexDigit(c); });
}

// Entry 0 is searched too, so the digits "5043" give index 0 on a computer named "PC". Where two
// entries have the same address, the lower index is returned.
std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id) {
  const std::optional<std::string> wanted = SystemIdDigits(id);
  if (!wanted) return -1;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const std::optional<std::string> digits =
        SystemIdDigits(ToUtf8(*SystemIdOfEntry(adapters, index, computerName)));
    // `wanted` holds a value here, so an entry whose Id has no usable digits (std::nullopt) cannot
    // equal it.
    if (digits == wanted) return index;
  }
  return -1;
}

// Runs a new query on each call, so two calls may see different adapters under one index. To
// compose several entries that belong together, read once and use ComposeSystemIdFromList.
SystemIdText ComposeSystemId(std::int64_t index, SystemSource& source) noexcept {
  const MachineReading reading = ReadMachine(source);
  // A name that could not be read is empty, which leaves the address alone.
  return ComposeSystemIdFromList(reading.adapters, index, reading.computerName);
}

}  // namespace sysid
