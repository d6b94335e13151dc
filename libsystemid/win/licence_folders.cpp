// Windows: the licence folders under %APPDATA% and %PROGRAMDATA%.
#include <windows.h>

#include "libsystemid/licence_files.h"
#include "libsystemid/systemid.h"
#include "sysid/id/text.h"

namespace sysid::capi {

const char kFolderSeparator = '\\';

namespace {

// The cast relies on wchar_t being 16 bits wide on Windows, the size of char16_t. `length` counts
// units, so the text needs no terminator.
std::string Utf8(const wchar_t* text, std::size_t length) {
  return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::wstring Wide(const std::string& text) {
  const std::u16string units = FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace

std::string EnvironmentValue(const char* name) {
  const std::wstring wide = Wide(name);
  // The first call gives the size with the terminator, the second the length without it: for C:\A
  // they are 5 and 4. A second result of `needed` or more means the value grew in between, and
  // counts as no value.
  const DWORD needed = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return {};
  return Utf8(value.data(), length);
}

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  // For C:\App\x.exe the last separator is at 6, so 7 units are kept and the folder ends in its
  // separator.
  const std::size_t slash = path.find_last_of(L"\\/", length);
  return slash == std::wstring::npos ? std::string() : Utf8(path.data(), slash + 1);
}

const char kDefaultFolderName[] = "SystemId";

namespace {

std::string InFolder(const char* variable, std::string_view name) {
  const std::string folder = EnvironmentValue(variable);
  if (folder.empty()) return {};
  return folder + "\\" + (name.empty() ? std::string(kDefaultFolderName) : std::string(name)) +
         "\\";
}

}  // namespace

std::string UserLicenceFolder(std::string_view name) { return InFolder("APPDATA", name); }

std::string MachineLicenceFolder(std::string_view name) { return InFolder("PROGRAMDATA", name); }

// A drive's ("C:\...", "C:/...") or a share's ("\\server\..."): a path
// relative to a drive's current folder ("C:x") or to the current drive
// ("\x") is not.
bool IsAbsolutePath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2])) {
    return true;
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

FileRead ReadLicenceFile(const std::string& path, std::string& text) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    // Opening a directory this way is refused as access denied, so the attributes tell it from a
    // protected file. INVALID_FILE_ATTRIBUTES has the directory bit set too and must be ruled out
    // first.
    return error == ERROR_ACCESS_DENIED && GetFileAttributesW(Wide(path).c_str()) !=
                                               INVALID_FILE_ATTRIBUTES &&
                   (GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? FileRead::kNotRegular
               : FileRead::kUnreadable;
  }
  // The branches set `result` instead of returning, so that they meet at CloseHandle.
  FileRead result = FileRead::kRead;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result = FileRead::kNotRegular;
  } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > SYSTEMID_LICENCE_MAX_SIZE) {
    result = FileRead::kTooLarge;
  } else {
    // One byte beyond the limit: a full buffer proves the file too large without reading the rest
    // of it.
    text.assign(SYSTEMID_LICENCE_MAX_SIZE + 1, '\0');
    DWORD got = 0;
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
        result = FileRead::kUnreadable;
        break;
      }
      if (n == 0) break;
      got += n;
      if (got == text.size()) break;
    }
    if (result == FileRead::kRead && got > SYSTEMID_LICENCE_MAX_SIZE) result = FileRead::kTooLarge;
    text.resize(result == FileRead::kRead ? got : 0);
  }
  CloseHandle(file);
  return result;
}

}  // namespace sysid::capi
