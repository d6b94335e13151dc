/* A program that uses libsystemid's System Id functions as a vendor's would
 * (systemid_read, systemid_reading_find, systemid_find), for
 * tests/e2e/library_e2e.sh, which
 * compares what it prints with systemid on made-up machines.
 *
 * Prints this computer's System Id (of its first physical network adapter,
 * or of its name alone when it has none), then, given a System Id, tells
 * whether this computer gives it.
 *
 * Run:    ids_driver [SYSTEM-ID]
 * Exit:   0 this computer gives it (or no Id given), 1 it does not, 2 the
 *         network adapters could not be read, 3 the reading's answer and a
 *         fresh reading's differ. */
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
  if (argc < 2) {
    systemid_free(reading);
    return 0;
  }

  /* The Id looked for in the same reading; a fresh reading (systemid_find)
   * of the same machine must agree. */
  int64_t entry = systemid_reading_find(reading, argv[1]);
  systemid_free(reading);
  int64_t again = systemid_find(argv[1]);
  if (again != entry) {
    fprintf(stderr, "systemid_find gave %lld, systemid_reading_find %lld\n", (long long)again,
            (long long)entry);
    return 3;
  }
  if (entry == SYSTEMID_UNREADABLE) {
    fputs("The network adapters of this computer could not be read.\n", stderr);
    return 2;
  }
  if (entry == SYSTEMID_NO_MATCH) {
    puts("Not licensed: no adapter of this computer gives that System Id");
    return 1;
  }
  printf("Licensed: entry %lld gives this System Id\n", (long long)entry);
  return 0;
}
