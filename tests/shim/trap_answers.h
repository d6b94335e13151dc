/* What seccomp_trap.so and syscall_dispatch.so answer for the system calls
 * they catch, from their SIGSYS handler: the answers someone would give who
 * wants a licence for another computer, or an expired one, to pass in a
 * program that asks the kernel itself.
 *
 * Environment (each unset: that part is passed to the kernel unchanged):
 *   SYSID_FAKE_HOST=NAME      uname's nodename is NAME
 *   SYSID_FAKE_ADDRESS=TEXT   a file named "address" opened with openat
 *                             reads as TEXT and a newline (the file itself is
 *                             the genuine one: it lies on sysfs)
 *   SYSID_FAKE_TIME=SECONDS   clock_gettime(CLOCK_REALTIME...) gives SECONDS
 *                             since 1970 UTC
 *   SYSID_TRAP_REPORT=FILE    when the process exits normally, FILE gets
 *                             "answered N" (the calls answered, the probe
 *                             included) and "probe P": P is "answered" when
 *                             the shim's own probe call, made once at start
 *                             and once at exit, reached the handler both
 *                             times; or "not installed: WHY" when the
 *                             shim could not set itself up
 * The probe is getpgid, which none of the programs tested calls (not
 * getppid: LeakSanitizer's thread calls that at exit) and the handler
 * answers with kProbeAnswer, never the kernel: it shows that the program's
 * own SIGSYS handling still works after the library has run.
 *
 * The includer defines, before including this file:
 *   forward(nr, a0..a5)  makes the real system call, uncaught
 * and calls trap_answer(nr, args, &result) from its handler. x86_64 only;
 * elsewhere the shims install nothing (trap_supported is 0). */
#ifndef SYSID_TESTS_TRAP_ANSWERS_H
#define SYSID_TESTS_TRAP_ANSWERS_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#define trap_supported 1
#define TRAP_ARGS(uc)                                                              \
  {                                                                                \
    (long)(uc)->uc_mcontext.gregs[REG_RDI], (long)(uc)->uc_mcontext.gregs[REG_RSI], \
        (long)(uc)->uc_mcontext.gregs[REG_RDX], (long)(uc)->uc_mcontext.gregs[REG_R10], \
        (long)(uc)->uc_mcontext.gregs[REG_R8], (long)(uc)->uc_mcontext.gregs[REG_R9] \
  }
#define TRAP_SET_RESULT(uc, value) ((uc)->uc_mcontext.gregs[REG_RAX] = (value))
#else
#define trap_supported 0
#endif

enum { kProbeAnswer = 424242 };

static long forward(long nr, long a0, long a1, long a2, long a3, long a4, long a5);

/* Everything is read once, in the constructor: the handler allocates and
 * looks nothing up. */
static const char *fake_host;
static char fake_address[64];
static size_t fake_address_length;
static int have_fake_address;
static long long fake_seconds;
static int have_fake_time;
static const char *report_path;
static volatile long answered;
static volatile int probe_hits;
static char install_failure[96];  // empty: installed

#define MAX_ADDRESS_FILES 64
static struct {
  int fd;
  size_t offset;
} address_files[MAX_ADDRESS_FILES];
static int address_count;

static void trap_read_environment(void) {
  fake_host = getenv("SYSID_FAKE_HOST");
  const char *address = getenv("SYSID_FAKE_ADDRESS");
  if (address != NULL && strlen(address) + 1 < sizeof fake_address) {
    memcpy(fake_address, address, strlen(address));
    fake_address[strlen(address)] = '\n';
    fake_address_length = strlen(address) + 1;
    have_fake_address = 1;
  }
  const char *seconds = getenv("SYSID_FAKE_TIME");
  if (seconds != NULL) {
    fake_seconds = strtoll(seconds, NULL, 10);
    have_fake_time = 1;
  }
  report_path = getenv("SYSID_TRAP_REPORT");
}

static int names_address(const char *path) {
  const char *last = path;
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '/') last = p + 1;
  }
  return strcmp(last, "address") == 0;
}

static int address_slot(long fd) {
  for (int i = 0; i < address_count; ++i) {
    if (address_files[i].fd == fd) return i;
  }
  return -1;
}

/* The answer to system call `nr` with arguments `a`: the fake one where
 * there is one, else the kernel's. */
static long trap_answer(long nr, const long a[6]) {
  ++answered;
  switch (nr) {
    case __NR_getpgid:
      ++probe_hits;
      return kProbeAnswer;
    case __NR_uname: {
      const long result = forward(nr, a[0], 0, 0, 0, 0, 0);
      if (result == 0 && fake_host != NULL) {
        struct utsname *names = (struct utsname *)a[0];
        memset(names->nodename, 0, sizeof names->nodename);
        strncpy(names->nodename, fake_host, sizeof names->nodename - 1);
      }
      return result;
    }
    case __NR_clock_gettime:
      if (have_fake_time && (a[0] == CLOCK_REALTIME || a[0] == CLOCK_REALTIME_COARSE)) {
        struct timespec *now = (struct timespec *)a[1];
        now->tv_sec = (time_t)fake_seconds;
        now->tv_nsec = 0;
        return 0;
      }
      break;
    case __NR_openat: {
      const long fd = forward(nr, a[0], a[1], a[2], a[3], 0, 0);
      if (fd >= 0 && have_fake_address && names_address((const char *)a[1]) &&
          address_count < MAX_ADDRESS_FILES) {
        address_files[address_count].fd = (int)fd;
        address_files[address_count].offset = 0;
        ++address_count;
      }
      return fd;
    }
    case __NR_read: {
      const int slot = address_slot(a[0]);
      if (slot < 0) break;
      size_t left = fake_address_length - address_files[slot].offset;
      size_t size = (size_t)a[2] < left ? (size_t)a[2] : left;
      memcpy((void *)a[1], fake_address + address_files[slot].offset, size);
      address_files[slot].offset += size;
      return (long)size;
    }
    case __NR_close: {
      const int slot = address_slot(a[0]);
      if (slot >= 0) address_files[slot] = address_files[--address_count];
      break;
    }
    default: break;
  }
  return forward(nr, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* The probe: getpgid made by the shim itself, caught by its handler. */
static void trap_probe(void);

static void trap_write_report(void) {
  if (report_path == NULL) return;
  const int hits_before = probe_hits;
  if (install_failure[0] == '\0') trap_probe();
  const int fd = open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[192];
  const int length =
      install_failure[0] != '\0'
          ? snprintf(text, sizeof text, "not installed: %s\n", install_failure)
          : snprintf(text, sizeof text, "answered %ld\nprobe %s\n", (long)answered,
                     hits_before >= 1 && probe_hits == hits_before + 1 ? "answered" : "missed");
  if (length > 0) {
    ssize_t written = write(fd, text, (size_t)length);
    (void)written;
  }
  close(fd);
}

#endif
