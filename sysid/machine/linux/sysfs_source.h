// Physical network adapters from sysfs and the computer name from the host
// name, shaped as the Windows management service and GetComputerNameW give
// them, so a machine's System Id reads the same on both systems.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/machine/linux/kernel_origin.h"
#include "sysid/machine/reading.h"

namespace sysid::sysfs {

inline constexpr const char* kNetClassRoot = "/sys/class/net";

// The host name, or std::nullopt when it cannot be read.
using HostNameReader = std::function<std::optional<std::string>()>;

// The host name the kernel reports (uname's nodename).
std::optional<std::string> ReadHostName();

// Whether the process runs in the machine's initial user namespace.
using UserNamespaceCheck = std::function<bool()>;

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
//
// Every file is read through system calls made directly (the folders listed
// with getdents64, the attributes with openat and read), not through the C
// library, so that a preloaded library cannot stand in for the kernel;
// `checks` and `userNamespace` are the kernel's own unless a test gives
// others.
class SysfsSystemSource final : public SystemSource {
 public:
  SysfsSystemSource(std::filesystem::path netRoot, HostNameReader hostName,
                    FileChecks checks = {},
                    UserNamespaceCheck userNamespace = InInitialUserNamespace);

  std::unique_ptr<AdapterEnumeration> OpenAdapters() override;
  std::optional<std::u16string> ComputerName() override;
  // True when the last OpenAdapters read the class folder and every adapter
  // it listed from sysfs, each adapter's folder, attributes and device link
  // on the mount of the class folder (no file bind-mounted over them from
  // elsewhere), and the process runs in the machine's initial user
  // namespace (where only the administrator sets the host name).
  bool ReadFromOperatingSystem() const override;
  // kByMountedFiles when the files were not all the kernel's own, and
  // kByUserNamespace outside the machine's initial user namespace;
  // MountedOver: the class folder, or the first adapter's folder in it
  // whose files were not.
  unsigned UntrustedBy() const override;
  std::string MountedOver() const override { return mountedOver_; }
  SystemError LastError() const override { return lastError_; }
  // Each adapter's interface name (its folder's) and kind: wireless when
  // the folder holds `wireless` or `phy80211`, USB when its device's
  // subsystem is usb, otherwise wired (every adapter listed has a device).
  void DescribeAdapters(bool describe) override { describe_ = describe; }
  std::vector<AdapterDescription> AdapterDescriptions() const override { return descriptions_; }

 private:
  std::filesystem::path netRoot_;
  HostNameReader hostName_;
  FileChecks checks_;
  UserNamespaceCheck userNamespace_;
  bool fromKernel_ = false;
  std::string mountedOver_;
  SystemError lastError_;
  bool describe_ = false;
  std::vector<AdapterDescription> descriptions_;
};

// One reading of the machine as a SysfsSystemSource on `netRoot` with these
// checks makes it, read by ReadMachine, but kept in a FlatReading and never
// throwing: running short of memory or descriptors is told as
// kShortOfResources. The host name is the kernel's (uname). (`netRoot` is a
// plain C string: a std::filesystem::path allocates.)
void ReadMachineFlat(const char* netRoot, const FileChecks& checks,
                     const UserNamespaceCheck& userNamespace, FlatReading& reading) noexcept;

}  // namespace sysid::sysfs
