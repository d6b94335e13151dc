#include "licence_tool/keys/random.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include "sysid/machine/win/system32.h"
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sysid::licence_tool {

#ifdef _WIN32

namespace {
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000135L);  // STATUS_DLL_NOT_FOUND
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptGenRandom, kNotFound)
}  // namespace

bool SystemRandom(std::span<std::uint8_t> bytes) {
  return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

#else

namespace {

// Where getrandom is missing (a kernel before 3.17): the device.
bool DeviceRandom(std::span<std::uint8_t> bytes) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

}  // namespace

bool SystemRandom(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) return DeviceRandom(bytes);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

#endif

}  // namespace sysid::licence_tool
