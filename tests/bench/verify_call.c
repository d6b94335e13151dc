/* A verification through the library alone: systemid_licence_field of a
 * valid licence, which reads the key and the licence and verifies its
 * signature, and reads no machine. Each call timed on its own, N of them;
 * prints their median and the first call's time in microseconds ("MEDIAN
 * FIRST"): the first pays the verifier's self-test and loading P-256, once
 * per process. The Windows build has no Google Benchmark, so this is the
 * verification that scripts/benchmark.sh times under Wine, and natively too
 * to set it beside verify_benchmark's BM_Verify.
 * Usage: verify_call LICENCE-FILE KEY-FILE [N] */
#include <stdio.h>
#include <stdlib.h>
#include <systemid.h>

#include "call_timing.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: verify_call LICENCE KEY [N]\n", stderr);
    return 64;
  }
  char *licence = ReadText(argv[1]);
  char *key = ReadText(argv[2]);
  int count = argc > 3 ? atoi(argv[3]) : 200;
  double *times = malloc(sizeof(double) * (count > 0 ? count : 1));
  if (licence == NULL || key == NULL || times == NULL || count < 1) return 66;
  char product[256];
  for (int i = 0; i < count; ++i) {
    double start = Microseconds();
    int64_t length = systemid_licence_field(licence, key, "Product", 0, product, sizeof product);
    times[i] = Microseconds() - start;
    if (length <= 0) {
      fprintf(stderr, "the licence does not verify with the key: %lld\n", (long long)length);
      return 1;
    }
  }
  double first = times[0];
  printf("%.1f %.1f\n", Median(times, count), first);
  return 0;
}
