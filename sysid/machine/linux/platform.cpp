// Linux: adapters from sysfs and the computer name from the host name.
#include "sysid/machine/platform.h"

#include <cstring>

#include "sysid/id/text.h"

#include "sysid/machine/linux/kernel_calls.h"
#include "sysid/machine/linux/sysfs_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<sysfs::SysfsSystemSource>(sysfs::kNetClassRoot, sysfs::ReadHostName);
}

void ReadPlatformMachine(FlatReading& reading) noexcept {
  sysfs::ReadMachineFlat(sysfs::kNetClassRoot, sysfs::FileChecks{},
                         sysfs::InInitialUserNamespace, reading);
}

std::string SystemErrorText(const SystemError& error) {
  if (!error.known()) return {};
  std::string text = std::string(error.call) + " failed";
  if (error.code == 0) return text;
  text += ": errno " + DecimalText(error.code);
  // glibc's own English name and words for the number, whatever the locale.
  const int code = static_cast<int>(error.code);
  const char* const name = error.code == code ? ::strerrorname_np(code) : nullptr;
  const char* const words = error.code == code ? ::strerrordesc_np(code) : nullptr;
  if (name != nullptr) text += std::string(", ") + name;
  if (words != nullptr) text += std::string(name != nullptr ? ": " : ", ") + words;
  return text;
}

std::int64_t SystemClockNow() noexcept {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  const kernel::SigsysBlocked trapsKill;  // see kernel_calls.h
  // CLOCK_REALTIME cannot fail; should it, 1970 is before any licence.
  if (kernel::ClockGetTime(CLOCK_REALTIME, seconds, nanoseconds) != 0) return 0;
  return seconds;
}

}  // namespace sysid
