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

// Where the program asked load to look, beside the file's name: the
// licence folders' name (nullptr: the platform's "systemid"), the
// program's folder (nullptr: the running executable's).
struct Folders {
  const char* folder = nullptr;
  const char* programFolder = nullptr;
};

// The places for `fileName`, in the order they are tried (see
// systemid_licence_load in systemid.h). Places that cannot be made (a
// variable not set, no home folder) are left out; a `fileName` that is not
// a plain file name, or folders that FoldersFault refuses, have none.
std::vector<Place> LicencePlaces(const char* fileName, const char* environmentVariable,
                                 const Folders& folders);

// Whether `name` is a file name alone: not empty, no folder separator, not
// "." or "..".
bool IsPlainFileName(std::string_view name);

// Whether `name` may name the licence folders on every platform: not
// empty, not "." or "..", at most 255 bytes of valid UTF-8, no control
// character, none of / \ : * ? " < > |, no space or dot at its end.
bool IsPlainFolderName(std::string_view name);

// What is wrong with `folders`, a sentence for the reason; "" when nothing.
std::string FoldersFault(const Folders& folders);

enum class FileRead { kRead, kMissing, kNotRegular, kTooLarge, kUnreadable };

// Reads the licence file at `path` into `text`: regular files only, at most
// SYSTEMID_LICENCE_MAX_SIZE bytes (kTooLarge, unread, when longer).
FileRead ReadLicenceFile(const std::string& path, std::string& text);

// Each platform's (linux/licence_folders.cpp, win/licence_folders.cpp):
// the value of an environment variable ("" when not set), the running
// program's folder, the per-user and the per-machine licence folder of the
// name `name` ("" for the platform's own; the result "" when there is
// none), whether a path is absolute, the folder separator and the default
// folder name.
std::string EnvironmentValue(const char* name);
std::string ProgramFolder();
std::string UserLicenceFolder(std::string_view name);
std::string MachineLicenceFolder(std::string_view name);
bool IsAbsolutePath(std::string_view path);
extern const char kFolderSeparator;
extern const char kDefaultFolderName[];

}  // namespace sysid::capi
