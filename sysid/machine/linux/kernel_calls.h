// The system calls through which the library learns about the machine
// (adapters, host name, user namespace, clock), made directly with the
// processor's system-call instruction. A library preloaded into the program
// (LD_PRELOAD) can replace any function of the C library, syscall(2)
// included, but not these: they go to the kernel without calling any
// function at all.
//
// Each returns what the kernel returns: a value >= 0 on success, or a
// negative errno value (-ENOENT, ...) on failure. No errno is set.
#pragma once

#include <fcntl.h>  // O_* and AT_* flags
#include <signal.h>  // SIGSYS, SIG_BLOCK, SIG_UNBLOCK (constants)
#include <sys/stat.h>  // struct statx (the kernel's layout) and STATX_*
#include <sys/syscall.h>  // __NR_* numbers (constants, not functions)
#include <sys/utsname.h>  // struct utsname (the kernel's new_utsname)
#include <sys/vfs.h>  // struct statfs / statfs64 (the kernel's layouts)
#include <time.h>  // clockid_t, CLOCK_REALTIME

#include <cstddef>
#include <cstdint>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U  // Linux 5.8
#endif

namespace sysid::kernel {

// One system call with up to five arguments (the unused ones passed as 0,
// which the kernel ignores). The registers are those of each
// architecture's system-call convention.
#if defined(__x86_64__)
inline long Call(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0,
                 long a5 = 0) noexcept {
  register long r10 __asm__("r10") = a4;
  register long r8 __asm__("r8") = a5;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
inline long Call(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0,
                 long a5 = 0) noexcept {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a1;
  register long x1 __asm__("x1") = a2;
  register long x2 __asm__("x2") = a3;
  register long x3 __asm__("x3") = a4;
  register long x4 __asm__("x4") = a5;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
}
#elif defined(__i386__)
inline long Call(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0,
                 long a5 = 0) noexcept {
  long result;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "a"(number), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5)
                   : "memory");
  return result;
}
#else
#error "sysid/machine/linux/kernel_calls.h: no system-call wrapper for this architecture"
#endif

inline long Arg(const void* pointer) noexcept { return reinterpret_cast<long>(pointer); }

inline int OpenAt(int folder, const char* path, int flags) noexcept {
  return static_cast<int>(Call(__NR_openat, folder, Arg(path), flags, 0));
}

inline long Read(int fd, void* buffer, std::size_t size) noexcept {
  return Call(__NR_read, fd, Arg(buffer), static_cast<long>(size));
}

// The target of the symbolic link `path`; its length, or a negative errno.
inline long ReadLinkAt(int folder, const char* path, char* buffer, std::size_t size) noexcept {
  return Call(__NR_readlinkat, folder, Arg(path), Arg(buffer), static_cast<long>(size));
}

inline int Close(int fd) noexcept { return static_cast<int>(Call(__NR_close, fd)); }

// Entries of the folder open as `fd` as struct linux_dirent64 records.
inline long GetDents64(int fd, void* buffer, std::size_t size) noexcept {
  return Call(__NR_getdents64, fd, Arg(buffer), static_cast<long>(size));
}

// One record of GetDents64 (the kernel's struct linux_dirent64).
struct DirEntry64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;  // of the whole record
  unsigned char type;
  char name[1];  // NUL-terminated, padded to the record's length
};

// The magic number of the file system `fd` lies on, in `magic`.
inline int FileSystemMagic(int fd, unsigned long& magic) noexcept {
#if defined(__i386__)
  struct statfs64 status {};
  const long result = Call(__NR_fstatfs64, fd, sizeof status, Arg(&status));
#else
  struct statfs status {};
  const long result = Call(__NR_fstatfs, fd, Arg(&status));
#endif
  if (result == 0) magic = static_cast<unsigned long>(status.f_type);
  return static_cast<int>(result);
}

inline int Statx(int folder, const char* path, int flags, unsigned mask,
                 struct statx& status) noexcept {
  return static_cast<int>(Call(__NR_statx, folder, Arg(path), flags, mask, Arg(&status)));
}

inline int Uname(struct utsname& names) noexcept {
  return static_cast<int>(Call(__NR_uname, Arg(&names)));
}

// The time of `clock` in whole seconds and nanoseconds.
inline int ClockGetTime(clockid_t clock, std::int64_t& seconds, std::int64_t& nanoseconds) noexcept {
#if defined(__i386__)
  // 64-bit seconds (Linux 5.1), else the older call's 32-bit ones.
  struct {
    std::int64_t seconds;
    std::int64_t nanoseconds;
  } wide{};
  long result = Call(__NR_clock_gettime64, clock, Arg(&wide));
  if (result == 0) {
    seconds = wide.seconds;
    nanoseconds = wide.nanoseconds;
    return 0;
  }
  struct {
    std::int32_t seconds;
    std::int32_t nanoseconds;
  } narrow{};
  result = Call(__NR_clock_gettime, clock, Arg(&narrow));
  if (result == 0) {
    seconds = narrow.seconds;
    nanoseconds = narrow.nanoseconds;
  }
  return static_cast<int>(result);
#else
  struct timespec now {};
  const long result = Call(__NR_clock_gettime, clock, Arg(&now));
  if (result == 0) {
    seconds = now.tv_sec;
    nanoseconds = now.tv_nsec;
  }
  return static_cast<int>(result);
#endif
}

// A descriptor, closed when it goes out of scope; negative: the errno value
// opening it failed with, negated.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) Close(fd_);
  }
  int get() const noexcept { return fd_; }
  int error() const noexcept { return fd_ < 0 ? -fd_ : 0; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

// SIGSYS blocked for the calling thread while it lives; on leaving, the
// thread's signal mask is as it was (SIGSYS unblocked again only when it was
// not blocked before; no other signal is touched). Held around every stretch
// in which the library asks the kernel about the machine or the clock.
//
// Why: a seccomp filter returning SECCOMP_RET_TRAP, and Syscall User
// Dispatch, turn a system call into a SIGSYS whose handler, installed by a
// preloaded library, may answer it with anything (another host name, the
// bytes of another adapter address, a clock years back). The kernel forces
// that signal: when the thread has it blocked (or ignored) it unblocks it and
// resets its action to the default, so the process is killed by SIGSYS
// instead of running the handler. The mask is set with the rt_sigprocmask
// system call itself, not the C library's sigprocmask or pthread_sigmask,
// which a preloaded library could replace.
//
// This raises the cost of those two cheap attacks; it is no defence against
// a process whose system calls are emulated: a filter can trap
// rt_sigprocmask itself and answer it, and a supervisor (seccomp user
// notification, ptrace) answers without any signal in this process.
//
// Two system calls at most, no allocation; nested guards are free but for
// the inner one's first call.
class SigsysBlocked {
 public:
  SigsysBlocked() noexcept {
    const std::uint64_t sigsys = kSigsysBit;
    std::uint64_t previous = 0;
    if (Call(__NR_rt_sigprocmask, SIG_BLOCK, Arg(&sigsys), Arg(&previous), sizeof sigsys) == 0) {
      unblock_ = (previous & kSigsysBit) == 0;
    }
  }
  SigsysBlocked(const SigsysBlocked&) = delete;
  SigsysBlocked& operator=(const SigsysBlocked&) = delete;
  ~SigsysBlocked() {
    if (!unblock_) return;
    const std::uint64_t sigsys = kSigsysBit;
    Call(__NR_rt_sigprocmask, SIG_UNBLOCK, Arg(&sigsys), 0, sizeof sigsys);
  }

 private:
  // The kernel's sigset_t is 64 bits on every architecture above (signal n
  // is bit n - 1, little-endian in two words on i386).
  static constexpr std::uint64_t kSigsysBit = std::uint64_t{1} << (SIGSYS - 1);
  bool unblock_ = false;
};

}  // namespace sysid::kernel
