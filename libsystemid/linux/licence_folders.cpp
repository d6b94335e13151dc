// Linux: the licence folders of the XDG base directories and /etc. Files
// are read by system calls made directly, as the machine is
// (sysid/machine/linux/kernel_calls.h): the library imports none of the C
// library's file functions, which a preloaded library could answer for.
#include <stdlib.h>

#include <cerrno>

#include "libsystemid/licence_files.h"
#include "libsystemid/systemid.h"
#include "sysid/machine/linux/kernel_calls.h"

namespace sysid::capi {

const char kFolderSeparator = '/';

// secure_getenv: a set-user-ID program does not take its file from the
// environment of whoever runs it.
std::string EnvironmentValue(const char* name) {
  const char* value = ::secure_getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ProgramFolder() {
  std::string path(4096, '\0');
  const long length = kernel::ReadLinkAt(AT_FDCWD, "/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char kDefaultFolderName[] = "systemid";

namespace {

std::string FolderName(std::string_view name) {
  return name.empty() ? std::string(kDefaultFolderName) : std::string(name);
}

}  // namespace

std::string UserLicenceFolder(std::string_view name) {
  // XDG: a relative XDG_CONFIG_HOME is ignored.
  const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/" + FolderName(name) + "/";
  const std::string home = EnvironmentValue("HOME");
  if (home.empty() || home.front() != '/') return {};
  return home + "/.config/" + FolderName(name) + "/";
}

std::string MachineLicenceFolder(std::string_view name) {
  return "/etc/" + FolderName(name) + "/";
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

FileRead ReadLicenceFile(const std::string& path, std::string& text) {
  // O_NONBLOCK: a FIFO put where the file should be does not hang the
  // program; it is refused as not a regular file.
  const kernel::Descriptor fd(
      kernel::OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    return fd.error() == ENOENT || fd.error() == ENOTDIR ? FileRead::kMissing
                                                         : FileRead::kUnreadable;
  }
  struct statx status {};
  if (kernel::Statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, status) != 0) {
    return FileRead::kUnreadable;
  }
  if (!S_ISREG(status.stx_mode)) return FileRead::kNotRegular;
  if (status.stx_size > SYSTEMID_LICENCE_MAX_SIZE) return FileRead::kTooLarge;
  text.assign(SYSTEMID_LICENCE_MAX_SIZE + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const long n = kernel::Read(fd.get(), text.data() + got, text.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (n == -EINTR) continue;
      text.clear();
      return FileRead::kUnreadable;
    }
    got += static_cast<std::size_t>(n);
  }
  // A file that grew meanwhile is read no further than the limit.
  if (got > SYSTEMID_LICENCE_MAX_SIZE) {
    text.clear();
    return FileRead::kTooLarge;
  }
  text.resize(got);
  return FileRead::kRead;
}

}  // namespace sysid::capi
