// The operating system behind the System Id. Part of the platform layer (the
// sysid_platform library): each platform provides it in its own folder. What
// a thread needs around the query is in sysid/thread_scope.h.
#pragma once

#include <cstdint>
#include <memory>

#include "sysid/system_id.h"

namespace sysid {

// The adapters and the computer name of the machine this runs on.
std::unique_ptr<SystemSource> MakePlatformSource();

// The system clock, in seconds since 1970 UTC: what a licence is checked
// at when the program names no time. On Linux it is asked of the kernel
// itself, so that a preloaded library cannot move it.
std::int64_t SystemClockNow() noexcept;

}  // namespace sysid
