#include "sysid/linux/kernel_origin.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace sysid::sysfs {
namespace {

bool OnFileSystem(int fd, long magic) noexcept {
  struct statfs status {};
  return ::fstatfs(fd, &status) == 0 && status.f_type == magic;
}

}  // namespace

bool OnSysfs(int fd) noexcept { return OnFileSystem(fd, SYSFS_MAGIC); }

bool InInitialUserNamespace() noexcept {
  const int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[256];
  ssize_t length = -1;
  if (OnFileSystem(fd, PROC_SUPER_MAGIC)) {
    do {
      length = ::read(fd, buffer, sizeof buffer - 1);
    } while (length < 0 && errno == EINTR);
  }
  ::close(fd);
  if (length <= 0) return false;
  buffer[length] = '\0';
  // The initial namespace holds the one line "0 0 4294967295", in columns.
  unsigned long long inside = 1, outside = 1, count = 0;
  int consumed = 0;
  if (std::sscanf(buffer, "%llu %llu %llu %n", &inside, &outside, &count, &consumed) != 3) {
    return false;
  }
  return inside == 0 && outside == 0 && count == 4294967295ULL && consumed == length;
}

}  // namespace sysid::sysfs
