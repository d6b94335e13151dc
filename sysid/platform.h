// The operating system behind the System Id. Part of the platform layer (the
// sysid_platform library): each platform provides it in its own folder. What
// a thread needs around the query is in sysid/thread_scope.h.
#pragma once

#include <memory>

#include "sysid/system_id.h"

namespace sysid {

// The adapters and the computer name of the machine this runs on.
std::unique_ptr<SystemSource> MakePlatformSource();

}  // namespace sysid
