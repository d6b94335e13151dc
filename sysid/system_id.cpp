#include "sysid/system_id.h"

#include <algorithm>

#include "sysid/text.h"

namespace sysid {

void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept {
  try {
    std::unique_ptr<AdapterEnumeration> adapters = source.OpenAdapters();
    if (!adapters) return;
    list.emplace_back();
    std::optional<std::u16string> address;
    while (adapters->Next(address)) {
      list.push_back(address.value_or(std::u16string()));
      address.reset();
    }
  } catch (...) {
    // A failed query is told by the list alone: what was appended stays.
  }
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool HasEntry(const AdapterAddressList& adapters, std::int64_t index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < adapters.size();
}

}  // namespace

std::u16string ReadComputerName(SystemSource& source) noexcept {
  try {
    return source.ComputerNameText();
  } catch (...) {
    return {};  // an unreadable name leaves the address alone
  }
}

std::u16string ComposeSystemIdFromList(const AdapterAddressList& adapters, std::int64_t index,
                                       std::u16string_view computerName) noexcept {
  try {
    if (!HasEntry(adapters, index)) return std::u16string(kSystemIdInvalid);
    std::u16string payload = RemoveColons(adapters[static_cast<std::size_t>(index)]);
    payload += HexEncodeText(computerName);
    return ApplySeparators(payload);
  } catch (...) {
    return std::u16string(kSystemIdInvalid);
  }
}

bool CanMatchSystemId(std::string_view id) noexcept {
  const std::string_view wanted = Trimmed(id);
  const bool isMarker = std::equal(wanted.begin(), wanted.end(), kSystemIdInvalid.begin(),
                                   kSystemIdInvalid.end(), [](char byte, char16_t unit) {
                                     return static_cast<unsigned char>(byte) == unit;
                                   });
  return !wanted.empty() && !isMarker;
}

std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id) noexcept {
  try {
    if (!CanMatchSystemId(id)) return -1;
    const std::string_view wanted = Trimmed(id);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
      const auto index = static_cast<std::int64_t>(i);
      if (ToUtf8(ComposeSystemIdFromList(adapters, index, computerName)) == wanted) return index;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

std::u16string ComposeSystemId(std::int64_t index, SystemSource& source) noexcept {
  try {
    AdapterAddressList adapters;
    ListAdapterAddresses(adapters, source);
    if (!HasEntry(adapters, index)) return std::u16string(kSystemIdInvalid);
    return ComposeSystemIdFromList(adapters, index, ReadComputerName(source));
  } catch (...) {
    return std::u16string(kSystemIdInvalid);
  }
}

}  // namespace sysid
