// Physical network adapters from sysfs and the computer name from the host
// name, shaped as the Windows management service and GetComputerNameW give
// them, so a machine's System Id reads the same on both systems.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sysid/system_id.h"

namespace sysid::sysfs {

inline constexpr const char* kNetClassRoot = "/sys/class/net";

// The host name, or std::nullopt when it cannot be read.
using HostNameReader = std::function<std::optional<std::string>()>;

std::optional<std::string> ReadHostName();

// The name GetComputerNameW reports for a host name: the part before the
// first '.', a-z upper-cased, decoded from UTF-8, at most 15 UTF-16 units.
std::u16string ComputerNameFromHostName(std::string_view hostName);

// Adapters are the entries of `netRoot` that have a `device` link (backed by
// a bus device), in ascending ifindex order (those whose ifindex cannot be
// read last, by name); addresses are upper-cased. An interface whose
// `ifindex` or `address` does not exist is not all there yet (being added or
// removed) and is left out; one whose address exists but cannot be read is
// listed with none. Each interface's attributes are read from its folder
// opened once, and the listing is read again when interfaces were renamed
// meanwhile, so each adapter is listed once with its own attributes; when
// they never hold still the query fails part-way.
class SysfsSystemSource final : public SystemSource {
 public:
  SysfsSystemSource(std::filesystem::path netRoot, HostNameReader hostName);

  std::unique_ptr<AdapterEnumeration> OpenAdapters() override;
  std::optional<std::u16string> ComputerName() override;
  // True when the last OpenAdapters read the class folder and every adapter
  // it listed from the kernel's own sysfs, and the process runs in the
  // machine's initial user namespace (where only the administrator sets the
  // host name).
  bool ReadFromOperatingSystem() const override;

 private:
  std::filesystem::path netRoot_;
  HostNameReader hostName_;
  bool fromKernel_ = false;
};

}  // namespace sysid::sysfs
