// What the operating system supplies for a reading of the machine: the
// physical adapters' addresses, one enumeration at a time, and the
// computer's name. sysid/machine/linux/ and sysid/machine/win/ implement it;
// the tests give fakes.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysid {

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
  // When it did not: what showed it (UntrustedBy bits, reading.h), none
  // when the source cannot say; and with kByMountedFiles the folder or file
  // found mounted over the system's own (a path), when known.
  virtual unsigned UntrustedBy() const { return 0; }
  virtual std::string MountedOver() const { return {}; }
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

}  // namespace sysid
