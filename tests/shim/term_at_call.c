/* term_at_call.so: an LD_PRELOAD library that sends the process SIGTERM
 * inside one of the calls that create, write, flush, link or remove a file
 * (open, openat, write, fsync, link, linkat, unlink, rename, renameat2),
 * to test that a program interrupted at any of them leaves its files whole.
 *   SYSID_TERM_AT=N          the N-th such call (1-based) raises SIGTERM
 *                            before it is made (0 or unset: none)
 *   SYSID_TERM_AT_REPORT=F   the number of such calls made is written to F
 *                            when the process exits normally
 * Counting starts at the first call: the program's own start-up is counted
 * too, the same way on every run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static long calls;
static long term_at = -1;

static void counted(void) {
  if (term_at < 0) {
    const char *at = getenv("SYSID_TERM_AT");
    term_at = at != NULL ? atol(at) : 0;
  }
  if (++calls == term_at) raise(SIGTERM);
}

__attribute__((destructor)) static void report(void) {
  const char *file = getenv("SYSID_TERM_AT_REPORT");
  if (file == NULL) return;
  const long made = calls;
  FILE *out = fopen(file, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", made);
  fclose(out);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

EXPORT int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  counted();
  return NEXT(open)(path, flags, mode);
}
EXPORT int open64(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  counted();
  return NEXT(open64)(path, flags, mode);
}
EXPORT int openat(int dir, const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  counted();
  return NEXT(openat)(dir, path, flags, mode);
}
EXPORT ssize_t write(int fd, const void *data, size_t size) {
  counted();
  return NEXT(write)(fd, data, size);
}
EXPORT int fsync(int fd) {
  counted();
  return NEXT(fsync)(fd);
}
EXPORT int link(const char *from, const char *to) {
  counted();
  return NEXT(link)(from, to);
}
EXPORT int linkat(int fromdir, const char *from, int todir, const char *to, int flags) {
  counted();
  return NEXT(linkat)(fromdir, from, todir, to, flags);
}
EXPORT int unlink(const char *path) {
  counted();
  return NEXT(unlink)(path);
}
EXPORT int rename(const char *from, const char *to) {
  counted();
  return NEXT(rename)(from, to);
}
