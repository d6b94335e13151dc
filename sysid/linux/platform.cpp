// The calling thread needs no preparation on Linux: sysfs and the host name
// are read with plain system calls.
#include "sysid/platform.h"

namespace sysid {

CallScope::CallScope() = default;
CallScope::~CallScope() = default;

}  // namespace sysid
