// The COM library for one call of the System Id library.
#include <objbase.h>
#include <windows.h>

#include "sysid/platform.h"

namespace sysid {

// A thread with no COM library gets a multithreaded apartment for the call,
// which needs no message loop. S_FALSE means the thread already was in a
// multithreaded apartment: the call counted one more initialisation, which
// the destructor gives back. RPC_E_CHANGED_MODE means the thread has a
// single-threaded apartment: the query runs in it, and it is left alone.
CallScope::CallScope() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  initialized_ = hr == S_OK || hr == S_FALSE;
}

CallScope::~CallScope() {
  if (initialized_) CoUninitialize();
}

}  // namespace sysid
