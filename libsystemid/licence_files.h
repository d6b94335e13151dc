// Where systemid_licence_load() looks for the licence file, and how a file
// is read: the places in order, and each platform's folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sysid::capi {

struct Place {
  std::string path;  // UTF-8
  std::string what;  // for people: "the environment variable X", "the program's folder", ...
};

// The places for `fileName`, in the order they are tried (see
// systemid_licence_load in systemid.h). Places that cannot be made (a
// variable not set, no home folder) are left out; a `fileName` that is not
// a plain file name has none.
std::vector<Place> LicencePlaces(const char* fileName, const char* environmentVariable);

// Whether `name` is a file name alone: not empty, no folder separator, not
// "." or "..".
bool IsPlainFileName(std::string_view name);

enum class FileRead { kRead, kMissing, kNotRegular, kTooLarge, kUnreadable };

// Reads the licence file at `path` into `text`: regular files only, at most
// SYSTEMID_LICENCE_MAX_SIZE bytes (kTooLarge, unread, when longer).
FileRead ReadLicenceFile(const std::string& path, std::string& text);

// Each platform's (unix/licence_folders.cpp, win/licence_folders.cpp):
// the value of an environment variable ("" when not set), the running
// program's folder, the per-user and the per-machine licence folder ("" when
// there is none), and the folder separator.
std::string EnvironmentValue(const char* name);
std::string ProgramFolder();
std::string UserLicenceFolder();
std::string MachineLicenceFolder();
extern const char kFolderSeparator;

}  // namespace sysid::capi
