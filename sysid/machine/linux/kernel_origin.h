// Whether what the adapter source reads comes from the kernel itself: the
// adapters from its own sysfs, every file on the mount of the folder it is
// read from, the host name in the machine's own user namespace. A made-up
// tree mounted over /sys/class/net, a file of another sysfs or procfs
// bind-mounted over one of these, or a user namespace in which an
// unprivileged user may set any host name, would fake a machine.
//
// Everything here asks the kernel directly (sysid/machine/linux/kernel_calls.h), so
// that a library preloaded into the program cannot answer instead.
#pragma once

#include <cstdint>
#include <functional>
#include <cstddef>
#include <string_view>

namespace sysid::sysfs {

// Where a file lies: its mount, and the device and inode of its file system.
struct FileOrigin {
  bool hasMountId = false;  // the kernel told the mount (Linux 5.8 and later)
  std::uint64_t mountId = 0;
  std::uint32_t deviceMajor = 0;
  std::uint32_t deviceMinor = 0;
  std::uint64_t inode = 0;
};

// Whether two files lie on one mount: by mount ID where the kernel told
// both, else (older kernels) by the device of their file system.
bool SameMount(const FileOrigin& a, const FileOrigin& b) noexcept;

// The origin of `name` relative to the folder open as `folder` (`name` ""
// for `folder` itself), not following a last symbolic link when
// `noFollow`: 0, or a negative errno value.
int OriginOf(int folder, const char* name, bool noFollow, FileOrigin& origin) noexcept;

// Whether the open descriptor `fd` lies on a file system whose magic number
// (statfs f_type) is `magic`.
bool OnFileSystem(int fd, unsigned long magic) noexcept;

// What the checks ask about the files read: the kernel's answers, unless a
// test gives others.
struct FileChecks {
  std::function<bool(int fd, unsigned long magic)> onFileSystem = OnFileSystem;
  std::function<int(int folder, const char* name, bool noFollow, FileOrigin& origin)> originOf =
      OriginOf;
};

// One of the files under /proc/self that tell the user namespace.
// Held in the structure itself: reading it allocates nothing.
struct ProcFile {
  // The files read here are a line or two; anything longer is not theirs.
  static constexpr std::size_t kMaxBytes = 4096;

  int error = 0;  // 0: read; ENOENT: no such file; else: unreadable or borrowed
  std::size_t length = 0;
  char bytes[kMaxBytes];  // what was read: the first `length`

  std::string_view text() const noexcept { return {bytes, length}; }
  // A file read as `text` (for tests); EFBIG when it is too long to hold.
  static ProcFile Of(int error, std::string_view text) noexcept;
};

// Whether uid_map, gid_map and setgroups are those of the machine's initial
// user namespace, judged as systemd's running_in_userns() does: both maps
// the one line "0 0 4294967295" (in columns), setgroups "allow" or missing
// (before Linux 3.19). A kernel without user namespaces has none of the
// three. Anything else, an empty map (a namespace not set up yet) included,
// is another user namespace.
bool IsInitialUserNamespace(const ProcFile& uidMap, const ProcFile& gidMap,
                            const ProcFile& setgroups) noexcept;

// Whether this process runs in the machine's initial user namespace, read
// from `procRoot`: a procfs whose "self" (this process's folder) lies on
// the mount of `procRoot`, as do uid_map, gid_map and setgroups in it. A
// /proc of another process namespace, in which this process has no "self",
// does not tell.
bool InInitialUserNamespaceAt(const char* procRoot, const FileChecks& checks);

// The same, from the kernel's /proc.
bool InInitialUserNamespace() noexcept;

}  // namespace sysid::sysfs
