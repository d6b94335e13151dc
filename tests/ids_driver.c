/* A program that uses libsystemid's System Id functions as a vendor's would
 * (systemid_read, systemid_find), for tests/e2e/library_e2e.sh, which
 * compares what it prints with systemid on made-up machines.
 *
 * Prints this computer's System Id (of its first physical network adapter,
 * or of its name alone when it has none), then, given a System Id, tells
 * whether this computer gives it.
 *
 * Run:    ids_driver [SYSTEM-ID]
 * Exit:   0 this computer gives it (or no Id given), 1 it does not, 2 the
 *         network adapters could not be read. */
#include <stdio.h>
#include <systemid.h>

int main(int argc, char **argv) {
  /* One reading of the machine gives every System Id it has. */
  systemid_reading *reading;
  int cause = systemid_read(&reading);
  if (cause != SYSTEMID_READ_OK) {
    fprintf(stderr, "%s\n", systemid_read_failure_text(cause));
    return 2;
  }
  if (reading->count > 1) {
    printf("System Id: %s\n", reading->ids[1]);
  } else {
    /* Entry 0 stands for the computer name alone: any computer of that name
     * gives it, so a licence for it does not tie the program to one machine. */
    printf("System Id: %s (no physical network adapter: the computer name alone)\n",
           reading->ids[0]);
  }
  systemid_free(reading);
  if (argc < 2) return 0;

  int64_t entry = systemid_find(argv[1]);
  if (entry == -2) {
    fputs("The network adapters of this computer could not be read.\n", stderr);
    return 2;
  }
  if (entry < 0) {
    puts("Not licensed: no adapter of this computer gives that System Id");
    return 1;
  }
  printf("Licensed: entry %lld gives this System Id\n", (long long)entry);
  return 0;
}
