#include "sysid/machine/win/system32.h"

#include <cwchar>

namespace sysid::win {

FARPROC System32Function(const wchar_t* dll, const char* name) noexcept {
  // By its full path: a module of the same name loaded from elsewhere before
  // (by the program itself, say) is not taken for it.
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length + 1 + std::wcslen(dll) >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  std::wcscpy(path + length + 1, dll);
  const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

}  // namespace sysid::win
