// One reading of the machine: the adapter address list and the computer's
// name, read together from a SystemSource, and kept as the programs and the
// vendors' library use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sysid/id/checked_array.h"
#include "sysid/id/system_id.h"
#include "sysid/machine/source.h"

namespace sysid {

// Why a reading of the machine is not complete.
enum class ReadingFailure {
  kNone,              // complete
  kQueryFailed,       // the adapter query could not be made
  kFailedPartWay,     // the adapter query failed after it had started
  kNameUnreadable,    // the computer name could not be read
  kShortOfResources,  // the process ran short of memory or file descriptors
};

// What showed that a reading did not come from the operating system itself,
// as far as its source could tell (or-ed; none when it could not say):
// what a person is told to get out of.
enum UntrustedBy : unsigned {
  kByWine = 1u << 0,           // a Windows program run under Wine
  kByUserNamespace = 1u << 1,  // a user namespace not the machine's own (a container)
  kByMountedFiles = 1u << 2,   // files not the kernel's own, or mounted over its own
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
  // When not: see SystemSource::UntrustedBy and MountedOver.
  unsigned untrustedBy = 0;
  std::string mountedOver;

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
  unsigned untrustedBy = 0;         // as in MachineReading

  bool complete() const noexcept { return failure == ReadingFailure::kNone; }
  bool trusted() const noexcept { return fromOperatingSystem; }
  // As MachineReading::mountedOver: UTF-8 bytes as read, empty when not known.
  std::string_view mountedOver() const noexcept { return {mounted_.data(), mounted_.size()}; }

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
  // `folder`, then "/" and `name` when it is not empty.
  bool SetMountedOver(std::string_view folder, std::string_view name = {}) noexcept;
  // Becomes a copy of `other`; false when memory ran out, and changes
  // nothing then.
  bool CopyFrom(const FlatReading& other) noexcept;

 private:
  CheckedArray<char16_t> addresses_;  // every entry's text, one after another
  CheckedArray<std::size_t> ends_;    // where each entry's text ends
  CheckedArray<char16_t> name_;
  CheckedArray<char> mounted_;
};

// `reading` flattened; false when memory ran out.
bool Flatten(const MachineReading& reading, FlatReading& flat) noexcept;

// Reads the adapters, then the computer name. Never throws: every failure
// is told by `failure`.
MachineReading ReadMachine(SystemSource& source) noexcept;

// One English sentence saying why a reading failed (empty for kNone); a
// static text.
std::string_view ReadingFailureText(ReadingFailure failure) noexcept;

// Appends the empty entry and then every physical adapter's address text to
// `list`. When the query cannot be made the list is left untouched; when it
// fails part-way the entries read so far stay. Never throws.
void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept;

// The System Id of entry `index` of a freshly queried adapter address list,
// or kSystemIdInvalid when there is no such entry or anything fails. An
// unreadable computer name leaves the address alone.
SystemIdText ComposeSystemId(std::int64_t index, SystemSource& source) noexcept;

}  // namespace sysid
