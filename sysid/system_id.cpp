#include "sysid/system_id.h"

#include <algorithm>
#include <new>

#include "sysid/text.h"

namespace sysid {
namespace {

// Appends the empty entry and the adapters' addresses to `list`, and says how
// the query ended. What was appended before a failure stays.
ReadingFailure AppendAdapters(AdapterAddressList& list, SystemSource& source) noexcept {
  bool started = false;
  try {
    const std::unique_ptr<AdapterEnumeration> adapters = source.OpenAdapters();
    if (!adapters) return ReadingFailure::kQueryFailed;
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
          return ReadingFailure::kFailedPartWay;
      }
    }
  } catch (const std::bad_alloc&) {
    return ReadingFailure::kShortOfResources;
  } catch (const ShortOfResources&) {
    return ReadingFailure::kShortOfResources;
  } catch (...) {
    return started ? ReadingFailure::kFailedPartWay : ReadingFailure::kQueryFailed;
  }
}

// The computer name into `name`, and how reading it ended.
ReadingFailure ReadName(SystemSource& source, std::u16string& name) noexcept {
  try {
    std::optional<std::u16string> read = source.ComputerName();
    if (!read) return ReadingFailure::kNameUnreadable;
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

bool HasEntry(const AdapterAddressList& adapters, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < adapters.size();
}

}  // namespace

MachineReading ReadMachine(SystemSource& source) noexcept {
  MachineReading reading;
  reading.failure = AppendAdapters(reading.adapters, source);
  // The name is read even after a failed query: the window composes from
  // what was listed, and a caller that needs a complete reading looks at the
  // first failure only.
  const ReadingFailure name = ReadName(source, reading.computerName);
  if (reading.complete()) reading.failure = name;
  reading.fromOperatingSystem = source.ReadFromOperatingSystem();
  return reading;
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
  return "The network adapters could not be read.";
}

void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept {
  // A failed query is told by the list alone: what was appended stays.
  AppendAdapters(list, source);
}

std::optional<std::u16string> SystemIdOfEntry(const AdapterAddressList& adapters,
                                              std::int64_t index,
                                              std::u16string_view computerName) {
  if (!HasEntry(adapters, index)) return std::nullopt;
  std::u16string payload = RemoveColons(adapters[static_cast<std::size_t>(index)]);
  payload += HexEncodeText(computerName);
  return ApplySeparators(payload);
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

SystemIdText ComposeSystemId(std::int64_t index, SystemSource& source) noexcept {
  const MachineReading reading = ReadMachine(source);
  // A name that could not be read is empty, which leaves the address alone.
  return ComposeSystemIdFromList(reading.adapters, index, reading.computerName);
}

}  // namespace sysid
