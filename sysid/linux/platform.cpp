// Linux: adapters from sysfs and the computer name from the host name. The
// calling thread needs no preparation: both are read with plain system calls.
#include "sysid/platform.h"

#include "sysid/linux/sysfs_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<sysfs::SysfsSystemSource>(sysfs::kNetClassRoot, sysfs::ReadHostName);
}

MainThreadScope::MainThreadScope() = default;
MainThreadScope::~MainThreadScope() = default;

// The adapters are read with plain system calls, which any number of threads
// may make at once.
CallScope::CallScope() = default;
CallScope::~CallScope() = default;

}  // namespace sysid
