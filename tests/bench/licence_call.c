/* systemid_licence_check against systemid_find, in one process: each call
 * timed on its own, N of each, alternating; prints the two medians in
 * microseconds ("FIND CHECK"). Both read the machine once per call, so the
 * difference is what the licence adds: parsing it and checking its signature.
 * Usage: licence_call LICENCE-FILE KEY-FILE PRODUCT SYSTEM-ID [N]
 * (the licence is checked with SYSTEMID_LICENCE_ANY_SOURCE, for made-up
 * trees; it must be valid here, or the timing would stop short of the
 * machine). */
#include <stdio.h>
#include <stdlib.h>
#include <systemid.h>
#include <time.h>

static char *ReadFile(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char *text = calloc(1, 65536);
  if (text != NULL) fread(text, 1, 65535, file);
  fclose(file);
  return text;
}

static double Microseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

static int Compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double Median(double *values, int count) {
  qsort(values, count, sizeof *values, Compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fputs("usage: licence_call LICENCE KEY PRODUCT SYSTEM-ID [N]\n", stderr);
    return 64;
  }
  char *licence = ReadFile(argv[1]);
  char *key = ReadFile(argv[2]);
  int count = argc > 5 ? atoi(argv[5]) : 200;
  double *find = malloc(sizeof(double) * count);
  double *check = malloc(sizeof(double) * count);
  if (licence == NULL || key == NULL || find == NULL || check == NULL || count < 1) return 66;
  for (int i = 0; i < count; ++i) {
    double start = Microseconds();
    int64_t entry = systemid_find(argv[4]);
    find[i] = Microseconds() - start;
    start = Microseconds();
    int outcome = systemid_licence_check(licence, key, argv[3], SYSTEMID_NOW,
                                         SYSTEMID_LICENCE_ANY_SOURCE);
    check[i] = Microseconds() - start;
    if (entry < 0 || outcome != SYSTEMID_LICENCE_VALID) {
      fprintf(stderr, "not valid here: entry %lld, outcome %d\n", (long long)entry, outcome);
      return 1;
    }
  }
  printf("%.1f %.1f\n", Median(find, count), Median(check, count));
  return 0;
}
