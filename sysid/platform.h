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

// One reading of this machine, as ReadMachine(*MakePlatformSource()) gives
// it, made without throwing: what the library's C functions answer from.
// Running short of memory is told by `reading.failure`.
void ReadPlatformMachine(FlatReading& reading) noexcept;

// The system clock, in seconds since 1970 UTC: what a licence is checked
// at when the program names no time. On Linux it is asked of the kernel
// itself, so that a preloaded library cannot move it.
std::int64_t SystemClockNow() noexcept;

}  // namespace sysid
