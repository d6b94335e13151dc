#include "licence_tool/cli/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace fs = std::filesystem;

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += EscapedForTerminal(text);
  quoted += '"';
  return quoted;
}

fs::path PathOf(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {

constexpr std::size_t kReadChunk = 4096;

// An input file opened for reading, refused when it is not a regular file.
enum class Opened { kOk, kUnreadable, kNotRegular };

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
#ifdef _WIN32
  ~InputFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Opened Open(std::string_view name) {
    file_ = CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_ACCESS_DENIED && fs::is_directory(PathOf(name))
                 ? Opened::kNotRegular
                 : Opened::kUnreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file_) != FILE_TYPE_DISK || !GetFileInformationByHandle(file_, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Opened::kNotRegular;
    }
    size_ = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return Opened::kOk;
  }
  // Bytes read into `buffer`, 0 at the end, -1 when reading failed.
  long long Read(char* buffer, std::size_t size) {
    DWORD done = 0;
    if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &done, nullptr)) return -1;
    return done;
  }
  bool Shared() const { return false; }
#else
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  Opened Open(std::string_view name) {
    // Without waiting: a FIFO opens at once, and is then refused.
    fd_ = open(std::string(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return errno == ENXIO ? Opened::kNotRegular : Opened::kUnreadable;
    struct stat info {};
    if (fstat(fd_, &info) != 0) return Opened::kUnreadable;
    if (!S_ISREG(info.st_mode)) return Opened::kNotRegular;
    size_ = static_cast<std::uintmax_t>(info.st_size);
    mode_ = info.st_mode;
    return Opened::kOk;
  }
  long long Read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  bool Shared() const { return (mode_ & 077) != 0; }
  unsigned Mode() const { return mode_ & 07777; }
#endif
  std::uintmax_t Size() const { return size_; }

 private:
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
  mode_t mode_ = 0;
#endif
  std::uintmax_t size_ = 0;
};

// Reads the file into `text` (a std::string or a SecretString, through
// `room` and `commit`); false, with the message, when it could not be.
template <typename Room, typename Commit, typename Size>
bool ReadInto(InputFile& file, Opened opened, std::string_view name, std::string_view what,
              std::ostream& err, std::optional<std::size_t> cutAfter, Room room, Commit commit,
              Size size) {
  if (opened == Opened::kNotRegular) {
    err << "The " << what << " " << Quoted(name)
        << " is not a regular file (a folder, a FIFO or a device); it was not read.\n";
    return false;
  }
  bool ok = opened == Opened::kOk;
  bool large = false;
  while (ok) {
    const long long n = file.Read(room(kReadChunk), kReadChunk);
    // Every room is committed, to what was read into it.
    commit(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (cutAfter && size() > *cutAfter) return true;
    if (size() > kMaxInputBytes) {
      large = true;
      ok = false;
    }
  }
  if (!ok) {
    err << "The " << what << " " << Quoted(name) << " could not be read"
        << (large ? " (it is too large)" : "") << ".\n";
  }
  return ok;
}

}  // namespace

std::optional<std::string> ReadInput(std::string_view name, std::string_view what,
                                     std::ostream& err, std::optional<std::size_t> cutAfter) {
  InputFile file;
  const Opened opened = file.Open(name);
  std::string text;
  const bool ok = ReadInto(
      file, opened, name, what, err, cutAfter,
      [&text](std::size_t n) {
        text.resize(text.size() + n);
        return text.data() + text.size() - n;
      },
      [&text](std::size_t n) { text.resize(text.size() - kReadChunk + n); },
      [&text] { return text.size(); });
  if (!ok) return std::nullopt;
  return text;
}

std::optional<SecretString> ReadSecretInput(std::string_view name, std::string_view what,
                                            std::ostream& err, bool warnShared,
                                            unsigned* mode) {
  InputFile file;
  const Opened opened = file.Open(name);
  SecretString text;
  // Room for the whole file at once, so that the text is never moved while
  // it is read.
  if (opened == Opened::kOk) {
    text.Reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(file.Size(), kMaxInputBytes)) +
                 kReadChunk + 1);
  }
  if (!ReadInto(
          file, opened, name, what, err, std::nullopt, [&text](std::size_t n) { return text.Room(n); },
          [&text](std::size_t n) { text.Commit(n); }, [&text] { return text.size(); })) {
    return std::nullopt;
  }
#ifndef _WIN32
  if (mode != nullptr) *mode = file.Mode();
  if (warnShared && file.Shared()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", file.Mode());
    err << "Warning: the " << what << " " << Quoted(name) << " may be read by others than its "
        << "owner (mode " << mode << "); make it readable by its owner alone (chmod 600).\n";
  }
#else
  (void)warnShared;
  if (mode != nullptr) *mode = 0;
#endif
  return text;
}

namespace {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Windows: Ctrl+C and Ctrl+Break) wait
// while it lives; one that came meanwhile does what it does when it ends.
class SignalHold {
 public:
#ifdef _WIN32
  SignalHold() { SetConsoleCtrlHandler(nullptr, TRUE); }
  ~SignalHold() { SetConsoleCtrlHandler(nullptr, FALSE); }
#else
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
#endif
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_;
#endif
};

std::string TemporaryName(const fs::path& folder) {
  std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, ".systemid-%08x%08x.tmp", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  return (folder / name).string();
}

#ifdef _WIN32
// Security attributes that give the current user alone access, and nobody
// by inheritance from the folder (a protected DACL with one entry).
class OwnerOnly {
 public:
  bool Make() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.assign(size / sizeof(DWORD) + 1, 0);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return false;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.assign(aclSize / sizeof(DWORD) + 1, 0);
    const auto acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return false;
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return true;
  }
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  std::vector<DWORD> user_;
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};
#endif

// One new file: written whole first, then given its name.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }

  // Writes `data` to a file in the folder of `name` that has no name yet.
  Written Prepare(std::string_view name, std::string_view data, bool privateKey) {
    name_ = PathOf(name);
    fs::path folder = name_.parent_path();
    if (folder.empty()) folder = ".";
    // Kept, so that nothing is allocated once the name is given.
    folder_ = folder.string();
#ifdef _WIN32
    OwnerOnly owner;
    if (privateKey && !owner.Make()) return Written::kFailed;
    temporary_ = TemporaryName(folder);
    const HANDLE file =
        CreateFileW(PathOf(temporary_).c_str(), GENERIC_WRITE, 0, privateKey ? owner.get() : nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      temporary_.clear();
      return Written::kFailed;
    }
    DWORD done = 0;
    bool ok = data.size() <= MAXDWORD &&
              WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
              done == data.size();
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    return ok ? Written::kOk : Written::kFailed;
#else
    const mode_t mode = privateKey ? 0600 : 0644;
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // A file system without unnamed files: a temporary name, taken away
      // again before the signals held meanwhile are let through.
      temporary_ = TemporaryName(folder);
      fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd_ < 0) temporary_.clear();
    }
    if (fd_ < 0) return Written::kFailed;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
      const ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd_) == 0;
    return ok ? Written::kOk : Written::kFailed;
#endif
  }

  // Gives the file its name, which must be free.
  Written Publish() {
#ifdef _WIN32
    if (!MoveFileExW(PathOf(temporary_).c_str(), name_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Written::kExists
                                                                         : Written::kFailed;
    }
    temporary_.clear();
#else
    int linked = -1;
    if (!temporary_.empty()) {
      linked = link(temporary_.c_str(), name_.c_str());
    } else {
      linked = linkat(fd_, "", AT_FDCWD, name_.c_str(), AT_EMPTY_PATH);
      if (linked != 0 && errno != EEXIST && errno != ENAMETOOLONG) {
        // Without CAP_DAC_READ_SEARCH: through /proc.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW);
      }
    }
    if (linked != 0) return errno == EEXIST ? Written::kExists : Written::kFailed;
    const int directory = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
#endif
    published_ = true;
    return Written::kOk;
  }

  // Takes the name given away again.
  void Withdraw() {
    if (!published_) return;
#ifdef _WIN32
    DeleteFileW(name_.c_str());
#else
    unlink(name_.c_str());
#endif
    published_ = false;
  }

 private:
  void Discard() {
#ifdef _WIN32
    if (!temporary_.empty()) DeleteFileW(PathOf(temporary_).c_str());
#else
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
#endif
    temporary_.clear();
  }

  fs::path name_;
  std::string folder_;
  std::string temporary_;
#ifndef _WIN32
  int fd_ = -1;
#endif
  bool published_ = false;
};

}  // namespace

Written WriteNewFile(std::string_view name, std::string_view data, bool privateKey) {
  const SignalHold hold;
  NewFile file;
  const Written prepared = file.Prepare(name, data, privateKey);
  if (prepared != Written::kOk) return Exists(name) ? Written::kExists : prepared;
  return file.Publish();
}

Written WriteNewPair(const NewFileData& first, const NewFileData& second,
                     std::string_view& failed) {
  const SignalHold hold;
  NewFile files[2];
  const NewFileData* data[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    const Written prepared = files[i].Prepare(data[i]->name, data[i]->data, data[i]->privateKey);
    if (prepared != Written::kOk) {
      failed = data[i]->name;
      return Exists(data[i]->name) ? Written::kExists : prepared;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const Written published = files[i].Publish();
    if (published != Written::kOk) {
      failed = data[i]->name;
      files[0].Withdraw();
      return published;
    }
  }
  return Written::kOk;
}

bool Exists(std::string_view name) {
  std::error_code error;
  // Nothing can be at a name too long, or under a file that is no folder.
  const fs::file_status status = fs::symlink_status(PathOf(name), error);
  if (error) {
    return error != std::errc::no_such_file_or_directory &&
           error != std::errc::filename_too_long && error != std::errc::not_a_directory;
  }
  return status.type() != fs::file_type::not_found;
}

std::optional<std::string> FolderProblem(std::string_view folder, std::string_view option) {
  if (folder.empty()) return std::nullopt;
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(folder), error);
  if (fs::is_directory(status)) return std::nullopt;
  const std::string named = "The folder " + Quoted(folder) + " given by " + std::string(option);
  if (status.type() == fs::file_type::not_found || error == std::errc::not_a_directory ||
      error == std::errc::no_such_file_or_directory) {
    return named + " does not exist: make it first, or name a folder that does";
  }
  if (error) return named + " cannot be reached (" + EscapedForTerminal(error.message()) + ")";
  return named + " is not a folder";
}

std::optional<std::string> FolderOfFileProblem(std::string_view file, std::string_view option) {
  const fs::path parent = PathOf(file).parent_path();
  const std::u8string text = parent.u8string();
  return FolderProblem(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                       option);
}

}  // namespace sysid::licence_tool
