// Whether what the adapter source reads comes from the kernel itself: the
// adapters from its own sysfs, the host name in the machine's own user
// namespace. A made-up tree mounted over /sys/class/net, or a user namespace
// in which an unprivileged user may set any host name, would fake a machine.
#pragma once

namespace sysid::sysfs {

// Whether the open descriptor `fd` lies on the kernel's sysfs.
bool OnSysfs(int fd) noexcept;

// Whether this process runs in the machine's initial user namespace: its
// /proc/self/uid_map, read from the kernel's procfs, maps every user id to
// itself.
bool InInitialUserNamespace() noexcept;

}  // namespace sysid::sysfs
