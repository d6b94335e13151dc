/* Starts a window program on the X display and reports how long it took from
 * start until its first window was first drawn (an XDamage report on it), and
 * the program's peak resident memory once it has settled. Then ends it.
 *
 * Usage: first_paint PROGRAM [ARGUMENTS...]
 * Prints: <milliseconds> <peak RSS in KiB>
 * Run it with no window manager, so the program's window is mapped straight
 * onto the root window. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long peak_rss_kib(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  }
  fclose(f);
  return kib;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: first_paint PROGRAM [ARGUMENTS...]\n");
    return 64;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "first_paint: no X display\n");
    return 69;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    fprintf(stderr, "first_paint: the X server has no DAMAGE extension\n");
    return 69;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);

  const double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }

  double painted = -1;
  const double deadline = start + 15000;
  struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
  while (painted < 0 && now_ms() < deadline) {
    if (!XPending(dpy)) {
      poll(&pfd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == MapNotify) {
      XDamageCreate(dpy, event.xmap.window, XDamageReportNonEmpty);
      XFlush(dpy);
    } else if (event.type == damage_event + XDamageNotify) {
      painted = now_ms() - start;
    }
  }
  const struct timespec settle = {0, 500 * 1000 * 1000};
  nanosleep(&settle, NULL); /* let it settle before reading the peak */
  const long rss = peak_rss_kib(pid);
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  XCloseDisplay(dpy);
  if (painted < 0) {
    fprintf(stderr, "first_paint: %s drew no window\n", argv[1]);
    return 1;
  }
  printf("%.1f %ld\n", painted, rss);
  return 0;
}
