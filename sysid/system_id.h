// System Id derivation: the adapter address list and the System Id composed
// from one of its entries and the computer's name.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/checked_array.h"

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

// Thrown by a source when this process runs short of memory or file
// descriptors: that says nothing about the machine, so the whole reading
// fails. (std::bad_alloc means the same.) Allocates nothing.
class ShortOfResources : public std::exception {
 public:
  const char* what() const noexcept override { return "short of memory or file descriptors"; }
};

// The operating system's own word on a failed step of a reading: the call
// that failed and the code it gave (errno on Linux; an HRESULT on Windows,
// where a Win32 error code is given as its HRESULT). Allocates nothing.
struct SystemError {
  const char* call = nullptr;  // a static text naming the call; nullptr: none known
  std::int64_t code = 0;

  bool known() const noexcept { return call != nullptr; }
};

// What one step of the adapter query found.
enum class NextAdapter {
  kFound,   // the next adapter
  kEnd,     // there are no more adapters
  kFailed,  // the query failed part-way
};

// One run of the adapter query, positioned before its first adapter.
class AdapterEnumeration {
 public:
  virtual ~AdapterEnumeration() = default;
  // Fetches the next adapter's hardware address into `address` (std::nullopt
  // when the adapter has none). May throw; ShortOfResources and
  // std::bad_alloc mean the process ran short, anything else that the query
  // failed part-way.
  virtual NextAdapter Next(std::optional<std::u16string>& address) = 0;
  // What the system said when the last Next gave kFailed or ran short; none
  // known by default.
  virtual SystemError LastError() const { return {}; }
};

// What the system says of one adapter, for people (the customer's request):
// never part of a reading, never part of a System Id.
enum class AdapterKind { kUnknown, kWired, kWireless, kUsb };
struct AdapterDescription {
  std::u16string name;  // the interface's name ("eth0", "Wi-Fi"); empty: not known
  AdapterKind kind = AdapterKind::kUnknown;
  friend bool operator==(const AdapterDescription&, const AdapterDescription&) = default;
};

// The two things the operating system supplies.
class SystemSource {
 public:
  virtual ~SystemSource() = default;
  // Starts the physical-adapter query; nullptr when it cannot be made.
  virtual std::unique_ptr<AdapterEnumeration> OpenAdapters() = 0;
  // The computer's short name; std::nullopt when it cannot be read.
  virtual std::optional<std::u16string> ComputerName() = 0;
  // Whether what the last OpenAdapters and ComputerName read came from the
  // operating system itself, rather than from files or a namespace that a
  // user without the machine's administrator rights can make up. A source
  // that cannot tell says true.
  virtual bool ReadFromOperatingSystem() const { return true; }
  // What the system said when the last OpenAdapters gave nullptr or ran
  // short, or the last ComputerName gave std::nullopt; none known by
  // default.
  virtual SystemError LastError() const { return {}; }

  // Asks the following OpenAdapters to note what the system says of each
  // adapter, for AdapterDescriptions. Off by default: a reading for a
  // licence needs none of it. A source that can say nothing ignores it.
  virtual void DescribeAdapters(bool /*describe*/) {}
  // One description per adapter the last OpenAdapters gave, in the order
  // given, once its enumeration reached its end; empty when the source says
  // nothing (by default) or was not asked to.
  virtual std::vector<AdapterDescription> AdapterDescriptions() const { return {}; }
};

// Why a reading of the machine is not complete.
enum class ReadingFailure {
  kNone,              // complete
  kQueryFailed,       // the adapter query could not be made
  kFailedPartWay,     // the adapter query failed after it had started
  kNameUnreadable,    // the computer name could not be read
  kShortOfResources,  // the process ran short of memory or file descriptors
};

// One reading of the machine: its adapter address list and its name, read
// together. When the reading failed, `failure` says why; `adapters` then
// holds what was read before the failure (nothing when the query could not
// be made) and `computerName` is empty unless it was read.
struct MachineReading {
  AdapterAddressList adapters;
  std::u16string computerName;
  ReadingFailure failure = ReadingFailure::kNone;
  // With a failure: what the system said, when it said something.
  SystemError error;
  // See SystemSource::ReadFromOperatingSystem.
  bool fromOperatingSystem = true;

  bool complete() const noexcept { return failure == ReadingFailure::kNone; }
  // Whether a licence may be checked against this reading.
  bool trusted() const noexcept { return fromOperatingSystem; }
};

// One reading of the machine as MachineReading holds it, kept in storage
// grown without throwing (CheckedArray): what the library's C functions
// read and compose from, so that running short of memory is told by
// `failure` and never needs an exception, which itself needs memory to be
// thrown. Entry 0 is empty, as in AdapterAddressList.
class FlatReading {
 public:
  ReadingFailure failure = ReadingFailure::kNone;
  SystemError error;                // as in MachineReading
  bool fromOperatingSystem = true;  // see SystemSource::ReadFromOperatingSystem

  bool complete() const noexcept { return failure == ReadingFailure::kNone; }
  bool trusted() const noexcept { return fromOperatingSystem; }

  // The entries of the adapter address list: entry 0 and one per adapter
  // (none when the query could not be made).
  std::size_t entries() const noexcept { return ends_.size(); }
  std::u16string_view address(std::size_t entry) const noexcept;
  std::u16string_view computerName() const noexcept { return {name_.data(), name_.size()}; }

  // Building it; each is false when memory ran out, and changes nothing then.
  bool StartList() noexcept;  // entry 0
  // Room for an address of up to `room` units, to be written and then ended
  // with EndAddress(its length); nullptr when memory ran out.
  char16_t* BeginAddress(std::size_t room) noexcept;
  void EndAddress(std::size_t length) noexcept;
  bool AddAddress(std::u16string_view address) noexcept;
  bool SetComputerName(std::u16string_view name) noexcept;
  // Becomes a copy of `other`; false when memory ran out, and changes
  // nothing then.
  bool CopyFrom(const FlatReading& other) noexcept;

 private:
  CheckedArray<char16_t> addresses_;  // every entry's text, one after another
  CheckedArray<std::size_t> ends_;    // where each entry's text ends
  CheckedArray<char16_t> name_;
};

// `reading` flattened; false when memory ran out.
bool Flatten(const MachineReading& reading, FlatReading& flat) noexcept;

// Reads the adapters, then the computer name. Never throws: every failure
// is told by `failure`.
MachineReading ReadMachine(SystemSource& source) noexcept;

// One English sentence saying why a reading failed (empty for kNone); a
// static text.
std::string_view ReadingFailureText(ReadingFailure failure) noexcept;

// A composed System Id, or the marker kSystemIdInvalid. The marker takes no
// memory, so reporting a failure never needs any.
class SystemIdText {
 public:
  SystemIdText() noexcept = default;  // the marker
  explicit SystemIdText(std::u16string id) noexcept : id_(std::move(id)), valid_(true) {}

  bool valid() const noexcept { return valid_; }
  std::u16string_view view() const noexcept {
    return valid_ ? std::u16string_view(id_) : kSystemIdInvalid;
  }
  operator std::u16string_view() const noexcept { return view(); }
  friend bool operator==(const SystemIdText& a, std::u16string_view b) noexcept {
    return a.view() == b;
  }

 private:
  std::u16string id_;
  bool valid_ = false;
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

// The System Id of entry `index` of `adapters` with `computerName`;
// std::nullopt when there is no such entry. Throws std::bad_alloc only.
std::optional<std::u16string> SystemIdOfEntry(const AdapterAddressList& adapters,
                                              std::int64_t index,
                                              std::u16string_view computerName);

// Room, in UTF-16 units, that the System Id of `address` with
// `computerName` needs in ComposeSystemIdInto.
std::size_t SystemIdRoom(std::u16string_view address, std::u16string_view computerName) noexcept;
// Composes it at `out`, which has SystemIdRoom units; returns its length.
// Allocates nothing.
std::size_t ComposeSystemIdInto(std::u16string_view address, std::u16string_view computerName,
                                char16_t* out) noexcept;

// The same as a text that is the marker when there is no such entry or
// memory runs out. Entries of one list composed with one name always agree
// with that list, however the adapters change meanwhile.
SystemIdText ComposeSystemIdFromList(const AdapterAddressList& adapters, std::int64_t index,
                                     std::u16string_view computerName) noexcept;

// System Ids are compared by their hexadecimal digits alone: letter case,
// the dashes and white space around do not matter, so what copying from an
// e-mail does (a lost trailing '-', lower case) is forgiven. The grouping
// follows from the digits, so no other computer's Id is accepted.
//
// The digits of `utf8`, upper-cased; std::nullopt for a text with any other
// character (white space inside, or kSystemIdInvalid, included) or with no
// digit at all: such a text matches nothing. Throws std::bad_alloc only.
std::optional<std::string> SystemIdDigits(std::string_view utf8);
// True when both have the same digits (and both have some).
bool SameSystemId(std::string_view a, std::string_view b);

// SameSystemId of UTF-8 `id` and a composed Id, allocating nothing.
bool SameSystemIdAs(std::string_view id, std::u16string_view composed) noexcept;
// The same of two UTF-8 texts (a composed Id already made UTF-8).
bool SameSystemIdAs(std::string_view id, std::string_view composed) noexcept;

// The System Id of one entry of a FlatReading, composed into storage kept
// from one entry to the next and grown without throwing.
class ComposedId {
 public:
  // Composes entry `entry` (< reading.entries()); false when memory ran out.
  bool Compose(const FlatReading& reading, std::size_t entry) noexcept;
  // Its UTF-8 text too; false when memory ran out.
  bool MakeUtf8() noexcept;
  // Its digits too, as SystemIdDigits gives them (empty when it has none or
  // a character that is no digit); false when memory ran out.
  bool MakeDigits() noexcept;
  std::u16string_view utf16() const noexcept { return {units_.data(), units_.size()}; }
  std::string_view utf8() const noexcept { return {bytes_.data(), bytes_.size()}; }
  std::string_view digits() const noexcept { return {digits_.data(), digits_.size()}; }

 private:
  CheckedArray<char16_t> units_;
  CheckedArray<char> bytes_;
  CheckedArray<char> digits_;
};

// Whether `id` (UTF-8) can match any entry at all (see SystemIdDigits).
bool CanMatchSystemId(std::string_view id) noexcept;

// The index of the first entry of `adapters` whose System Id, composed with
// `computerName`, is the same System Id as `id` (UTF-8, compared by its
// digits); -1 when none is. Throws std::bad_alloc only.
std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id);

// The System Id of entry `index` of a freshly queried adapter address list,
// or kSystemIdInvalid when there is no such entry or anything fails. An
// unreadable computer name leaves the address alone.
SystemIdText ComposeSystemId(std::int64_t index, SystemSource& source) noexcept;

}  // namespace sysid
