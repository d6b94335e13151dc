#include "libsystemid/licence_files.h"

#include "sysid/id/text.h"

namespace sysid::capi {

bool IsPlainFileName(std::string_view name) {
  // Both slashes are refused whatever the platform, so "a\b" fails on Unix too.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

namespace {

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool IsPlainFolderName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         !HasControlCharacter(name) && name.find_first_of("/\\:*?\"<>|") == std::string_view::npos &&
         name.back() != ' ' && name.back() != '.' && IsUtf8(name) && !IsWindowsDeviceName(name);
}

std::string FoldersFault(const Folders& folders) {
  if (folders.folder != nullptr && !IsPlainFolderName(folders.folder)) {
    return "The licence folder's name (the option folder) must be a plain folder name: not "
           "empty, not \".\" or \"..\", at most 255 bytes of UTF-8, without control "
           "characters, without any of / \\ : * ? \" < > |, not ending in a space or a dot, "
           "and not a name Windows keeps for a device (CON, NUL, COM1, ...).\n";
  }
  if (folders.programFolder != nullptr &&
      (!IsAbsolutePath(folders.programFolder) || HasControlCharacter(folders.programFolder) ||
       !IsUtf8(folders.programFolder))) {
    return "The program's folder (the option program_folder) must be an absolute path in "
           "UTF-8, without control characters.\n";
  }
  return {};
}

std::vector<Place> LicencePlaces(const char* fileName, const char* environmentVariable,
                                 const Folders& folders) {
  std::vector<Place> places;
  // A name with a folder, or folders that cannot be, are the program's
  // mistake, which no variable set on one computer may hide: no place at
  // all.
  if (fileName == nullptr || !IsPlainFileName(fileName) || !FoldersFault(folders).empty()) {
    return places;
  }
  if (environmentVariable != nullptr) {
    std::string named = EnvironmentValue(environmentVariable);
    if (!named.empty()) {
      places.push_back({std::move(named),
                        std::string("named by the environment variable ") + environmentVariable});
    }
  }
  const auto in = [&](std::string folder, const char* what) {
    if (folder.empty()) return;
    if (folder.back() != kFolderSeparator) folder += kFolderSeparator;
    places.push_back({folder + fileName, what});
  };
  const std::string_view name = folders.folder == nullptr ? std::string_view() : folders.folder;
  in(folders.programFolder == nullptr ? ProgramFolder() : std::string(folders.programFolder),
     "the program's folder");
  in(UserLicenceFolder(name), "this user's licence folder");
  in(MachineLicenceFolder(name), "this computer's licence folder");
  return places;
}

}  // namespace sysid::capi
