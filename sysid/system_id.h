// System Id derivation: the adapter address list and the System Id composed
// from one of its entries and the computer's name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysid {

// Entry 0 is always empty; entries 1..n are the address texts of the physical
// adapters in the order the operating system lists them. Not sorted, may hold
// duplicates.
using AdapterAddressList = std::vector<std::u16string>;

// What ComposeSystemId returns whenever it cannot compose a System Id.
inline constexpr std::u16string_view kSystemIdInvalid = u"SystemIdInvalid";

// What is shown when the adapter query fails.
inline constexpr std::u16string_view kNoAdaptersText =
    u"Error - No Network Adapters were detected in this system !!!";

// One run of the adapter query, positioned before its first adapter.
class AdapterEnumeration {
 public:
  virtual ~AdapterEnumeration() = default;
  // Fetches the next adapter's hardware address (std::nullopt when the
  // adapter has none). Returns false at the end of the sequence or when the
  // query fails part-way.
  virtual bool Next(std::optional<std::u16string>& address) = 0;
};

// The two things the operating system supplies.
class SystemSource {
 public:
  virtual ~SystemSource() = default;
  // Starts the physical-adapter query; nullptr when it cannot be made.
  virtual std::unique_ptr<AdapterEnumeration> OpenAdapters() = 0;
  // The computer's short name; empty when it cannot be read.
  virtual std::u16string ComputerNameText() = 0;
};

// What an adapter address list of `count` entries offers: nothing when the
// query failed (no entries); with one or no physical adapter (one or two
// entries), the System Id of entry kSingleEntry; with more, a choice of
// adapter.
enum class AdapterChoice { kNothing, kSingle, kChoose };
inline constexpr std::int64_t kSingleEntry = 1;
constexpr AdapterChoice ChoiceFor(std::size_t count) noexcept {
  return count == 0 ? AdapterChoice::kNothing
                    : count <= 2 ? AdapterChoice::kSingle : AdapterChoice::kChoose;
}

// Appends the empty entry and then every physical adapter's address text to
// `list`. When the query cannot be made the list is left untouched; when it
// fails part-way the entries read so far stay. Never throws.
void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept;

// The computer name from `source`; empty when it cannot be read.
std::u16string ReadComputerName(SystemSource& source) noexcept;

// The System Id of entry `index` of `adapters`, a list the caller already
// holds, with `computerName`; kSystemIdInvalid when there is no such entry or
// anything fails. Entries of one list composed with one name always agree
// with that list, however the adapters change meanwhile.
std::u16string ComposeSystemIdFromList(const AdapterAddressList& adapters, std::int64_t index,
                                       std::u16string_view computerName) noexcept;

// Whether `id` (UTF-8, white space around it ignored) can match any entry at
// all: an empty text and kSystemIdInvalid never do.
bool CanMatchSystemId(std::string_view id) noexcept;

// The index of the first entry of `adapters` whose System Id, composed with
// `computerName`, is exactly `id` (UTF-8; white space around it is ignored);
// -1 when none is. An empty text and kSystemIdInvalid never match.
std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id) noexcept;

// The System Id of entry `index` of a freshly queried adapter address list,
// or kSystemIdInvalid when there is no such entry or anything fails.
std::u16string ComposeSystemId(std::int64_t index, SystemSource& source) noexcept;

}  // namespace sysid
