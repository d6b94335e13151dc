/* systemid_licence_check against systemid_find, in one process: each call
 * timed on its own, N of each, alternating (a find first); prints the two
 * medians and the first check's time, in microseconds ("FIND CHECK FIRST").
 * Both read the machine once per call, so the difference is what the licence
 * adds: parsing it and checking its signature. The first check pays besides
 * what the library does once per process (the verifier's self-test, loading
 * P-256); the first find has already paid for the first reading.
 * Usage: licence_call LICENCE-FILE KEY-FILE PRODUCT SYSTEM-ID [N [name]]
 * (the licence is checked with SYSTEMID_LICENCE_ANY_SOURCE, for made-up
 * trees and Wine, and with SYSTEMID_LICENCE_ALLOW_NAME_ONLY too after
 * "name", for a machine without adapters; it must be valid here, or the
 * timing would stop short of the machine). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemid.h>

#include "call_timing.h"

int main(int argc, char **argv) {
  if (argc < 5) {
    fputs("usage: licence_call LICENCE KEY PRODUCT SYSTEM-ID [N [name]]\n", stderr);
    return 64;
  }
  char *licence = ReadText(argv[1]);
  char *key = ReadText(argv[2]);
  int count = argc > 5 ? atoi(argv[5]) : 200;
  unsigned flags = SYSTEMID_LICENCE_ANY_SOURCE;
  if (argc > 6 && strcmp(argv[6], "name") == 0) flags |= SYSTEMID_LICENCE_ALLOW_NAME_ONLY;
  double *find = malloc(sizeof(double) * (count > 0 ? count : 1));
  double *check = malloc(sizeof(double) * (count > 0 ? count : 1));
  if (licence == NULL || key == NULL || find == NULL || check == NULL || count < 1) return 66;
  for (int i = 0; i < count; ++i) {
    double start = Microseconds();
    int64_t entry = systemid_find(argv[4]);
    find[i] = Microseconds() - start;
    start = Microseconds();
    int outcome = systemid_licence_check(licence, key, argv[3], SYSTEMID_NOW, flags);
    check[i] = Microseconds() - start;
    if (entry < 0 || outcome != SYSTEMID_LICENCE_VALID) {
      fprintf(stderr, "not valid here: entry %lld, outcome %d\n", (long long)entry, outcome);
      return 1;
    }
  }
  double first = check[0];
  printf("%.1f %.1f %.1f\n", Median(find, count), Median(check, count), first);
  return 0;
}
