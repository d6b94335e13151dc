#include "licence_tool/files.h"

#include <cerrno>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sysid/text.h"

namespace sysid::licence_tool {

namespace fs = std::filesystem;

// Larger files are not licences, keys or passphrase files.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += EscapedForTerminal(text);
  quoted += '"';
  return quoted;
}

fs::path PathOf(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<std::string> ReadInput(std::string_view name, std::string_view what,
                                     std::ostream& err, std::optional<std::size_t> cutAfter) {
  std::ifstream in(PathOf(name), std::ios::binary);
  std::string text;
  if (in) {
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(in.gcount()));
      if (cutAfter && text.size() > *cutAfter) return text;
      if (text.size() > kMaxInputBytes) break;
    }
  }
  if (!in.is_open() || in.bad() || text.size() > kMaxInputBytes) {
    err << "The " << what << " " << Quoted(name) << " could not be read"
        << (text.size() > kMaxInputBytes ? " (it is too large)" : "") << ".\n";
    return std::nullopt;
  }
  return text;
}

Written WriteNewFile(std::string_view name, std::string_view data, bool privateKey) {
#ifdef _WIN32
  (void)privateKey;  // a new file takes the folder's access rights
  const HANDLE file = CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Written::kExists
                                                                       : Written::kFailed;
  }
  DWORD done = 0;
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
                  done == data.size();
  const bool closed = CloseHandle(file);
  if (ok && closed) return Written::kOk;
  DeleteFileW(PathOf(name).c_str());
  return Written::kFailed;
#else
  const std::string path(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      privateKey ? 0600 : 0644);
  if (fd < 0) return errno == EEXIST ? Written::kExists : Written::kFailed;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) return Written::kOk;
  unlink(path.c_str());
  return Written::kFailed;
#endif
}

bool Exists(std::string_view name) {
  std::error_code error;
  return fs::symlink_status(PathOf(name), error).type() != fs::file_type::not_found ||
         (error && error != std::errc::no_such_file_or_directory);
}

}  // namespace sysid::licence_tool
