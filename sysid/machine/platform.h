// The operating system behind the System Id. Part of the platform layer (the
// sysid_platform library): each platform provides it in its own folder. What
// a thread needs around the query is in sysid/machine/thread_scope.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sysid/machine/reading.h"

namespace sysid {

// The adapters and the computer name of the machine this runs on.
std::unique_ptr<SystemSource> MakePlatformSource();

// One reading of this machine, as ReadMachine(*MakePlatformSource()) gives
// it, made without throwing: what the library's C functions answer from.
// Running short of memory is told by `reading.failure`.
void ReadPlatformMachine(FlatReading& reading) noexcept;

// What the system said about a failed step, for a person: "CALL failed",
// then its code as the platform writes it (Linux: "errno 13, EACCES:
// Permission denied"; Windows: "HRESULT 0x80070005" and the system's
// message for it, when it has one); empty when nothing is known. Throws
// std::bad_alloc only.
std::string SystemErrorText(const SystemError& error);

// The system clock, in seconds since 1970 UTC: what a licence is checked
// at when the program names no time. On Linux it is asked of the kernel
// itself, so that a preloaded library cannot move it.
std::int64_t SystemClockNow() noexcept;

}  // namespace sysid
