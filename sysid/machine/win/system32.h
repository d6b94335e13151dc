// Functions of Windows' own DLLs that are not KnownDLLs (bcrypt.dll,
// crypt32.dll), taken from the copies in System32 alone. Imported the usual
// way, such a DLL is looked for in the program's folder first, where anyone
// can put one of the same name that calls every signature good; so these
// DLLs are not imported at all, and LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32 loads them where they belong. It is part of
// the platform layer, not of crypto/, because the licence tool loads
// winsqlite3.dll the same way.
#pragma once

#include <windows.h>

namespace sysid::win {

// The function `name` of the DLL `dll` in System32 (loaded by its full
// path), or nullptr when either cannot be had. The DLL stays loaded for the
// life of the process.
FARPROC System32Function(const wchar_t* dll, const char* name) noexcept;

}  // namespace sysid::win

// SYSID_FROM_SYSTEM32(DLL, NAME, FAILED): defines NAME, in the namespace
// where it stands, as a function that calls NAME of DLL (in System32), found
// on the first call, with the arguments it is given; FAILED is its result
// when the function cannot be had. Calls of NAME in that namespace then go
// there rather than to an import. (decltype names the function's type
// without referring to the imported function itself; the cast goes through
// void (*)(), the type that stands for any function.)
#define SYSID_FROM_SYSTEM32(dll, name, failed)                                                    \
  template <typename... Args>                                                                    \
  auto name(Args... args) {                                                                      \
    static const auto function = reinterpret_cast<decltype(&::name)>(                           \
        reinterpret_cast<void (*)()>(::sysid::win::System32Function(dll, #name)));               \
    return function != nullptr ? function(args...) : (failed);                                   \
  }
