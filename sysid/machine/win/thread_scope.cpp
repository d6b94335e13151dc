// Windows: the COM library for the threads that query the management
// service, and the process's one query at a time.
#include "sysid/machine/thread_scope.h"

#include <objbase.h>
#include <windows.h>

namespace sysid {

MainThreadScope::MainThreadScope() {
  // Every DLL the program loads from here on comes from System32 (or by its
  // full path), never from the program's folder or the current one, where
  // anyone could put a bcrypt.dll of their own.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

MainThreadScope::~MainThreadScope() {
  if (initialized_) CoUninitialize();
}

// A thread with no COM library gets a single-threaded apartment for the call:
// the scripting objects, which are apartment-threaded, then live in the
// calling thread itself, and the calls to them need no message loop. (Under
// Wine, a multithreaded apartment made and ended for each call left the
// next call waiting for ever while its objects were handed to the host
// apartment.) S_FALSE means the thread already was in a single-threaded
// apartment: the call counted one more initialisation, which the destructor
// gives back. RPC_E_CHANGED_MODE means the thread has a multithreaded
// apartment: the query runs in it, and it is left alone.
//
// The library's queries are made one at a time within the process: Wine's
// management provider crashes when several threads query it at once, and
// on Windows the queries are served one after another anyway.
namespace {
std::mutex& QueryMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

CallScope::CallScope() : query_(QueryMutex()) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  initialized_ = hr == S_OK || hr == S_FALSE;
}

CallScope::~CallScope() {
  if (initialized_) CoUninitialize();
}

}  // namespace sysid
