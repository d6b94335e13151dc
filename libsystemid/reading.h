// What the library's C functions share: one reading of this machine, and
// texts handed out as snprintf does. Nothing on their way reports running
// short of memory by throwing: an exception needs memory of its own, and a
// program short of it would end instead of being told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sysid/machine/reading.h"

namespace sysid::capi {

// One reading of the machine into `reading`, with the calling thread
// prepared for the platform's adapter query while it is made. Never throws:
// running short of memory is told by `reading.failure`.
void ReadThisMachine(FlatReading& reading) noexcept;

// Copies `text` into `buffer` (`size` bytes, NUL included) as snprintf does
// and returns the text's whole length.
std::int64_t CopyOut(std::string_view text, char* buffer, std::size_t size) noexcept;

}  // namespace sysid::capi
