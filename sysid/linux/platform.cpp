// Linux: adapters from sysfs and the computer name from the host name.
#include "sysid/platform.h"

#include "sysid/linux/kernel_calls.h"
#include "sysid/linux/sysfs_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<sysfs::SysfsSystemSource>(sysfs::kNetClassRoot, sysfs::ReadHostName);
}

void ReadPlatformMachine(FlatReading& reading) noexcept {
  sysfs::ReadMachineFlat(sysfs::kNetClassRoot, sysfs::FileChecks{},
                         sysfs::InInitialUserNamespace, reading);
}

std::int64_t SystemClockNow() noexcept {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  // CLOCK_REALTIME cannot fail; should it, 1970 is before any licence.
  if (kernel::ClockGetTime(CLOCK_REALTIME, seconds, nanoseconds) != 0) return 0;
  return seconds;
}

}  // namespace sysid
