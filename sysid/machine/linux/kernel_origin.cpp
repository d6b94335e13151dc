#include "sysid/machine/linux/kernel_origin.h"

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "sysid/machine/linux/kernel_calls.h"

namespace sysid::sysfs {
namespace {

using kernel::Descriptor;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Whether `text` is the one mapping of every id to itself, "0 0 4294967295",
// as the kernel writes it (each number right-aligned in ten columns, a
// newline after).
bool IsFullIdentityMap(std::string_view text) noexcept {
  constexpr std::uint64_t kExpected[] = {0, 0, 4294967295ULL};
  std::size_t at = 0;
  for (const std::uint64_t expected : kExpected) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::size_t start = at;
    std::uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at - start >= 10) return false;  // no id is that long
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    if (at == start || value != expected) return false;
    if (at < text.size() && !IsBlank(text[at])) return false;
  }
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at == text.size();
}

std::string_view Trimmed(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// File `name` of the folder open as `self`, which lies on `mount`: its text,
// or why it cannot be had (EXDEV: it lies on another mount or file system).
ProcFile ReadProcFile(int self, const char* name, const FileOrigin& mount,
                      const FileChecks& checks) {
  ProcFile file;
  const Descriptor fd(kernel::OpenAt(self, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    file.error = -fd.get();
    return file;
  }
  FileOrigin origin;
  if (!checks.onFileSystem(fd.get(), PROC_SUPER_MAGIC) ||
      checks.originOf(fd.get(), "", false, origin) != 0 || !SameMount(origin, mount)) {
    file.error = EXDEV;
    return file;
  }
  for (;;) {
    if (file.length == ProcFile::kMaxBytes) {
      file.error = EFBIG;
      return file;
    }
    const long n = kernel::Read(fd.get(), file.bytes + file.length, ProcFile::kMaxBytes - file.length);
    if (n > 0) {
      file.length += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return file;
    } else if (n != -EINTR) {
      file.error = static_cast<int>(-n);
      return file;
    }
  }
}

}  // namespace

ProcFile ProcFile::Of(int error, std::string_view text) noexcept {
  ProcFile file;
  file.error = error;
  file.length = std::min(text.size(), kMaxBytes);
  std::copy_n(text.data(), file.length, file.bytes);
  if (text.size() > kMaxBytes) file.error = EFBIG;
  return file;
}

bool SameMount(const FileOrigin& a, const FileOrigin& b) noexcept {
  if (a.hasMountId && b.hasMountId) return a.mountId == b.mountId;
  return a.deviceMajor == b.deviceMajor && a.deviceMinor == b.deviceMinor;
}

int OriginOf(int folder, const char* name, bool noFollow, FileOrigin& origin) noexcept {
  struct statx status {};
  int flags = AT_NO_AUTOMOUNT;
  if (name[0] == '\0') flags |= AT_EMPTY_PATH;
  if (noFollow) flags |= AT_SYMLINK_NOFOLLOW;
  const int result = kernel::Statx(folder, name, flags, STATX_INO | STATX_MNT_ID, status);
  if (result != 0) return result;
  origin.hasMountId = (status.stx_mask & STATX_MNT_ID) != 0;
  origin.mountId = origin.hasMountId ? status.stx_mnt_id : 0;
  origin.deviceMajor = status.stx_dev_major;
  origin.deviceMinor = status.stx_dev_minor;
  origin.inode = status.stx_ino;
  return 0;
}

bool OnFileSystem(int fd, unsigned long magic) noexcept {
  unsigned long found = 0;
  return kernel::FileSystemMagic(fd, found) == 0 && found == magic;
}

bool IsInitialUserNamespace(const ProcFile& uidMap, const ProcFile& gidMap,
                            const ProcFile& setgroups) noexcept {
  if (uidMap.error == ENOENT) {
    // A kernel built without user namespaces has none of the three.
    return gidMap.error == ENOENT && setgroups.error == ENOENT;
  }
  if (uidMap.error != 0 || !IsFullIdentityMap(uidMap.text())) return false;
  if (gidMap.error != 0 || !IsFullIdentityMap(gidMap.text())) return false;
  if (setgroups.error == ENOENT) return true;  // Linux before 3.19
  return setgroups.error == 0 && Trimmed(setgroups.text()) == "allow";
}

bool InInitialUserNamespaceAt(const char* procRoot, const FileChecks& checks) {
  const Descriptor proc(
      kernel::OpenAt(AT_FDCWD, procRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  FileOrigin mount;
  if (!proc || !checks.onFileSystem(proc.get(), PROC_SUPER_MAGIC) ||
      checks.originOf(proc.get(), "", false, mount) != 0) {
    return false;
  }
  // This process's own folder, on the same mount: in a /proc of another
  // process namespace "self" leads nowhere, and a folder mounted over it is
  // someone else's.
  const Descriptor self(kernel::OpenAt(proc.get(), "self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileOrigin selfOrigin;
  if (!self || checks.originOf(self.get(), "", false, selfOrigin) != 0 ||
      !SameMount(selfOrigin, mount)) {
    return false;
  }
  return IsInitialUserNamespace(ReadProcFile(self.get(), "uid_map", mount, checks),
                                ReadProcFile(self.get(), "gid_map", mount, checks),
                                ReadProcFile(self.get(), "setgroups", mount, checks));
}

bool InInitialUserNamespace() noexcept {
  const kernel::SigsysBlocked trapsKill;  // see kernel_calls.h
  try {
    return InInitialUserNamespaceAt("/proc", FileChecks{});
  } catch (...) {
    return false;  // memory ran out: not known
  }
}

}  // namespace sysid::sysfs
