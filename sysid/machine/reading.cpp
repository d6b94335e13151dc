#include "sysid/machine/reading.h"

#include <new>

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
  if (!reading.fromOperatingSystem) {
    reading.untrustedBy = source.UntrustedBy();
    try {
      reading.mountedOver = source.MountedOver();
    } catch (...) {
      // Not known: the reason says less.
    }
  }
  return reading;
}

std::u16string_view FlatReading::address(std::size_t entry) const noexcept {
  const std::size_t start = entry == 0 ? 0 : ends_[entry - 1];
  return {addresses_.data() + start, ends_[entry] - start};
}

bool FlatReading::StartList() noexcept { return ends_.Push(addresses_.size()); }

char16_t* FlatReading::BeginAddress(std::size_t room) noexcept {
  if (!ends_.Reserve(ends_.size() + 1)) return nullptr;
  char16_t* const start = addresses_.Extend(room);
  if (start != nullptr) addresses_.Truncate(addresses_.size() - room);
  return start;
}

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

bool FlatReading::SetMountedOver(std::string_view folder, std::string_view name) noexcept {
  mounted_.Clear();
  if (mounted_.Append(folder.data(), folder.size()) &&
      (name.empty() || (mounted_.Push('/') && mounted_.Append(name.data(), name.size())))) {
    return true;
  }
  mounted_.Clear();
  return false;
}

bool FlatReading::CopyFrom(const FlatReading& other) noexcept {
  if (&other == this) return true;
  FlatReading copy;
  copy.failure = other.failure;
  copy.error = other.error;
  copy.fromOperatingSystem = other.fromOperatingSystem;
  copy.untrustedBy = other.untrustedBy;
  if (!copy.SetMountedOver(other.mountedOver())) return false;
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
  flat.untrustedBy = reading.untrustedBy;
  if (!flat.SetMountedOver(reading.mountedOver)) return false;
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
  return "The network adapters could not be read.";
}

void ListAdapterAddresses(AdapterAddressList& list, SystemSource& source) noexcept {
  // A failed query is told by the list alone: what was appended stays.
  SystemError error;
  AppendAdapters(list, source, error);
}

SystemIdText ComposeSystemId(std::int64_t index, SystemSource& source) noexcept {
  const MachineReading reading = ReadMachine(source);
  // A name that could not be read is empty, which leaves the address alone.
  return ComposeSystemIdFromList(reading.adapters, index, reading.computerName);
}

}  // namespace sysid
