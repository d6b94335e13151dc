// Linux: adapters from sysfs and the computer name from the host name.
#include "sysid/platform.h"

#include "sysid/linux/sysfs_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<sysfs::SysfsSystemSource>(sysfs::kNetClassRoot, sysfs::ReadHostName);
}

}  // namespace sysid
