/* syscall_dispatch.so: the answers of seccomp_trap.so (trap_answers.h)
 * behind Syscall User Dispatch instead of a seccomp filter (Linux 5.11):
 * the constructor turns dispatch on for the process with the C library's
 * code as the one region whose system calls go to the kernel, so every
 * system call made anywhere else (the program, its other libraries, the
 * dynamic linker) raises SIGSYS, and the handler answers it or makes it
 * through the C library's syscall(), but for rt_sigprocmask, which it
 * applies to the mask of the code it interrupted, as the call would have.
 * Any user may do this; it leaves "Seccomp: 0" in /proc/self/status.
 *
 * With none of SYSID_FAKE_HOST, SYSID_FAKE_ADDRESS and SYSID_FAKE_TIME set
 * dispatch is switched on but left open (its selector allows every call)
 * except for the probe. When prctl refuses (a kernel without it), nothing
 * is installed and SYSID_TRAP_REPORT says so. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <sys/prctl.h>

#include "trap_answers.h"

#ifndef PR_SET_SYSCALL_USER_DISPATCH
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
#define SYSCALL_DISPATCH_FILTER_ALLOW 0
#define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

#if trap_supported

static volatile char selector = SYSCALL_DISPATCH_FILTER_ALLOW;
static char open_selector = SYSCALL_DISPATCH_FILTER_ALLOW;  // what the probe goes back to

static long forward(long nr, long a0, long a1, long a2, long a3, long a4, long a5) {
  return syscall(nr, a0, a1, a2, a3, a4, a5);  // from the C library's region: not caught
}

static void trap_probe(void) {
  selector = SYSCALL_DISPATCH_FILTER_BLOCK;
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"((long)__NR_getpgid) : "rcx", "r11", "memory");
  (void)result;
  selector = open_selector;
}

/* rt_sigprocmask as the interrupted code asked for it: on the mask it goes
 * back to (the context's), not the handler's own, which returning from the
 * handler discards. (A handler that made the call itself, or answered it
 * with anything it liked, would keep its signal unblocked: no mask set with
 * a system call holds against one that answers system calls.) */
static long emulate_sigprocmask(ucontext_t *uc, const long a[6]) {
  if ((size_t)a[3] != sizeof(uint64_t)) return -EINVAL;
  uint64_t *mask = (uint64_t *)&uc->uc_sigmask;  // the kernel's 64 bits come first
  const uint64_t *set = (const uint64_t *)a[1];
  uint64_t *old = (uint64_t *)a[2];
  const uint64_t previous = *mask;
  if (set != NULL) {
    const uint64_t unblockable = (1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1));
    switch (a[0]) {
      case SIG_BLOCK: *mask |= *set & ~unblockable; break;
      case SIG_UNBLOCK: *mask &= ~*set; break;
      case SIG_SETMASK: *mask = *set & ~unblockable; break;
      default: return -EINVAL;
    }
  }
  if (old != NULL) *old = previous;
  return 0;
}

static void on_sigsys(int signal, siginfo_t *info, void *context) {
  (void)signal;
  ucontext_t *uc = context;
  const long args[6] = TRAP_ARGS(uc);
  TRAP_SET_RESULT(uc, info->si_syscall == __NR_rt_sigprocmask ? emulate_sigprocmask(uc, args)
                                                               : trap_answer(info->si_syscall, args));
}

/* The executable segment of the object holding `address`. */
struct Region {
  uintptr_t address;
  uintptr_t start;
  uintptr_t length;
};

static int find_region(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct Region *region = data;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    if (segment->p_type != PT_LOAD || !(segment->p_flags & PF_X)) continue;
    const uintptr_t start = info->dlpi_addr + segment->p_vaddr;
    if (region->address >= start && region->address < start + segment->p_memsz) {
      region->start = start;
      region->length = segment->p_memsz;
      return 1;
    }
  }
  return 0;
}

__attribute__((constructor)) static void install(void) {
  trap_read_environment();
  if (fake_host != NULL || have_fake_time || have_fake_address) {
    open_selector = SYSCALL_DISPATCH_FILTER_BLOCK;
  }
  struct Region libc = {(uintptr_t)&syscall, 0, 0};
  if (dl_iterate_phdr(find_region, &libc) != 1) {
    snprintf(install_failure, sizeof install_failure, "the C library's code was not found");
    return;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_sigsys;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  if (sigaction(SIGSYS, &action, NULL) != 0) abort();
  if (prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, libc.start, libc.length,
            &selector) != 0) {
    snprintf(install_failure, sizeof install_failure, "prctl(PR_SET_SYSCALL_USER_DISPATCH): %s",
             strerrorname_np(errno));
    return;
  }
  trap_probe();
  selector = open_selector;
}

__attribute__((destructor)) static void report(void) { trap_write_report(); }

#endif
