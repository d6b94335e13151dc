// Linux: the licence folders of the XDG base directories and /etc.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "libsystemid/licence_files.h"
#include "libsystemid/systemid.h"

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
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UserLicenceFolder() {
  // XDG: a relative XDG_CONFIG_HOME is ignored.
  const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/systemid/";
  const std::string home = EnvironmentValue("HOME");
  if (home.empty() || home.front() != '/') return {};
  return home + "/.config/systemid/";
}

std::string MachineLicenceFolder() { return "/etc/systemid/"; }

FileRead ReadLicenceFile(const std::string& path, std::string& text) {
  // O_NONBLOCK: a FIFO put where the file should be does not hang the
  // program; it is refused as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kUnreadable;
  }
  struct stat status {};
  FileRead result = FileRead::kRead;
  if (::fstat(fd, &status) != 0) {
    result = FileRead::kUnreadable;
  } else if (!S_ISREG(status.st_mode)) {
    result = FileRead::kNotRegular;
  } else if (status.st_size > SYSTEMID_LICENCE_MAX_SIZE) {
    result = FileRead::kTooLarge;
  } else {
    text.assign(SYSTEMID_LICENCE_MAX_SIZE + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        result = FileRead::kUnreadable;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (result == FileRead::kRead && got > SYSTEMID_LICENCE_MAX_SIZE) result = FileRead::kTooLarge;
    text.resize(result == FileRead::kRead ? got : 0);
  }
  ::close(fd);
  return result;
}

}  // namespace sysid::capi
