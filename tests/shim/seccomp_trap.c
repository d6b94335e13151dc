/* seccomp_trap.so: an LD_PRELOAD library whose constructor installs a
 * seccomp filter that traps (SECCOMP_RET_TRAP) the system calls a program
 * asks about the machine and the clock with, and a SIGSYS handler that
 * answers them (trap_answers.h: another host name, another adapter address
 * read from the genuine sysfs file, a clock years back). Any user may do
 * this to a program of their own (PR_SET_NO_NEW_PRIVS first): it catches
 * system calls made directly with the processor's instruction, which no
 * replaced C library function does.
 *
 * Trapped: uname with SYSID_FAKE_HOST, clock_gettime with SYSID_FAKE_TIME,
 * openat, read and close with SYSID_FAKE_ADDRESS, and always getpgid (the
 * probe). The handler makes its own calls with a mark in the sixth
 * argument register, which the filter lets through. */
#define _GNU_SOURCE
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>

#include "trap_answers.h"

#if trap_supported

/* The mark the handler's own calls carry in the sixth argument. */
#define MARK_LOW 0x5e1f5e1fU
#define MARK_HIGH 0x0badcafeU
#define MARK ((long)(((unsigned long)MARK_HIGH << 32) | MARK_LOW))

static long raw_call(long nr, long a0, long a1, long a2, long a3, long a4, long a5) {
  register long r10 __asm__("r10") = a3;
  register long r8 __asm__("r8") = a4;
  register long r9 __asm__("r9") = a5;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(nr), "D"(a0), "S"(a1), "d"(a2), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

static long forward(long nr, long a0, long a1, long a2, long a3, long a4, long a5) {
  (void)a5;  // the sixth carries the mark: none of the calls trapped has one
  return raw_call(nr, a0, a1, a2, a3, a4, MARK);
}

static void trap_probe(void) { raw_call(__NR_getpgid, 0, 0, 0, 0, 0, 0); }

static void on_sigsys(int signal, siginfo_t *info, void *context) {
  (void)signal;
  ucontext_t *uc = context;
  const long args[6] = TRAP_ARGS(uc);
  TRAP_SET_RESULT(uc, trap_answer(info->si_syscall, args));
}

__attribute__((constructor)) static void install(void) {
  trap_read_environment();
  long trapped[8];
  int count = 0;
  if (fake_host != NULL) trapped[count++] = __NR_uname;
  if (have_fake_time) trapped[count++] = __NR_clock_gettime;
  if (have_fake_address) {
    trapped[count++] = __NR_openat;
    trapped[count++] = __NR_read;
    trapped[count++] = __NR_close;
  }

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_sigsys;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  if (sigaction(SIGSYS, &action, NULL) != 0) abort();

  /* [arch] [nr] getpgid -> TRAP; each trapped nr -> MARKED; ALLOW;
   * MARKED: the sixth argument is the mark -> ALLOW, else TRAP. */
  struct sock_filter program[32];
  int n = 0;
  const int marked = 4 + count + 1;  // index of the first instruction of MARKED
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                              offsetof(struct seccomp_data, arch));
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0,
                                              (unsigned char)(marked - 1 - 2));  // to ALLOW
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                              offsetof(struct seccomp_data, nr));
  const int trap = marked + 4;
  program[n] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getpgid,
                                            (unsigned char)(trap - n - 1), 0);
  ++n;
  for (int i = 0; i < count; ++i) {
    program[n] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)trapped[i],
                                              (unsigned char)(marked - n - 1), 0);
    ++n;
  }
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);  // allow
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                              offsetof(struct seccomp_data, args[5]));
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MARK_LOW, 0, 2);
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                              offsetof(struct seccomp_data, args[5]) + 4);
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MARK_HIGH, 1, 0);
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP);  // trap
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog filter = {(unsigned short)n, program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    abort();
  }
  trap_probe();
}

__attribute__((destructor)) static void report(void) { trap_write_report(); }

#endif
