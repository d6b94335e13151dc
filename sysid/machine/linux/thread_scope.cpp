// Linux: the calling thread needs no preparation. The adapters and the host
// name are read with plain system calls, which any number of threads may
// make at once.
#include "sysid/machine/thread_scope.h"

namespace sysid {

MainThreadScope::MainThreadScope() = default;
MainThreadScope::~MainThreadScope() = default;
CallScope::CallScope() = default;
CallScope::~CallScope() = default;

}  // namespace sysid
