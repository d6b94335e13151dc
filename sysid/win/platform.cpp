// Windows: adapters from the management service and the computer name from
// GetComputerNameW; the COM library for the threads that query them.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "sysid/platform.h"
#include "sysid/win/wmi_source.h"

namespace sysid {

std::unique_ptr<SystemSource> MakePlatformSource() {
  return std::make_unique<win::WmiSystemSource>();
}

std::optional<std::u16string> win::ReadComputerNameW() {
  constexpr DWORD kBufferUnits = 256;
  wchar_t buffer[kBufferUnits] = {};
  DWORD size = kBufferUnits;
  if (!GetComputerNameW(buffer, &size)) return std::nullopt;
  // On success `size` is the name's length without its NUL; the name still
  // ends at the first NUL should one come earlier.
  const wchar_t* const begin = buffer;
  const wchar_t* const end = std::find(begin, begin + std::min(size, kBufferUnits), L'\0');
  return std::u16string(begin, end);
}

std::u16string win::GetComputerNameText() noexcept {
  try {
    return ReadComputerNameW().value_or(std::u16string());
  } catch (...) {
    return {};
  }
}

MainThreadScope::MainThreadScope() {
  initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

MainThreadScope::~MainThreadScope() {
  if (initialized_) CoUninitialize();
}

// A thread with no COM library gets a multithreaded apartment for the call,
// which needs no message loop. S_FALSE means the thread already was in a
// multithreaded apartment: the call counted one more initialisation, which
// the destructor gives back. RPC_E_CHANGED_MODE means the thread has a
// single-threaded apartment: the query runs in it, and it is left alone.
//
// The library's queries are made one at a time within the process: Wine's
// management provider crashes when several threads query it at once, and
// on Windows the queries are served one after another anyway.
namespace {
std::mutex& QueryMutex() {
  static std::mutex mutex;
  return mutex;
}

// The process's multithreaded apartment is kept from the first query on
// (CoIncrementMTAUsage, Windows 8 and later; looked up, so that older
// systems run without it). Otherwise every call from a thread without COM
// makes the apartment and tears it down again, and 32-bit Wine hangs when
// calls from several threads do that in turn: the thread that hosts the
// management objects waits for the remote procedure call server of an
// apartment already gone.
void KeepMultithreadedApartment() {
  static const bool kept = [] {
    using Increment = HRESULT(WINAPI*)(HANDLE*);
    const HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    const auto increment = reinterpret_cast<Increment>(
        reinterpret_cast<void*>(GetProcAddress(ole32, "CoIncrementMTAUsage")));
    HANDLE cookie = nullptr;
    return increment != nullptr && SUCCEEDED(increment(&cookie));
  }();
  static_cast<void>(kept);
}
}  // namespace

CallScope::CallScope() : query_(QueryMutex()) {
  KeepMultithreadedApartment();
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  initialized_ = hr == S_OK || hr == S_FALSE;
}

CallScope::~CallScope() {
  if (initialized_) CoUninitialize();
}

}  // namespace sysid
