/* What licence_call.c and verify_call.c share: reading a file whole, a
 * monotonic clock in microseconds, and the median of a set of times. Built
 * for Linux and, by scripts/benchmark.sh, for Windows (run under Wine). */
#ifndef SYSID_BENCH_CALL_TIMING_H
#define SYSID_BENCH_CALL_TIMING_H

#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

/* The file's first 64 KiB less one byte, NUL-terminated; NULL when it cannot
 * be read. */
static char *ReadText(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char *text = calloc(1, 65536);
  if (text != NULL) fread(text, 1, 65535, file);
  fclose(file);
  return text;
}

static double Microseconds(void) {
#ifdef _WIN32
  /* (clock_gettime is winpthreads', a DLL more beside the program.) */
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (double)now.QuadPart * 1e6 / (double)frequency.QuadPart;
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
#endif
}

static int Compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* Sorts `values`. */
static double Median(double *values, int count) {
  qsort(values, count, sizeof *values, Compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

#endif
