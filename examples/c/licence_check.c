/* Checks a node-locked licence with libsystemid.
 *
 * Prints this computer's System Id (of its first physical network adapter),
 * then, given the System Id that a licence names, tells whether this
 * computer is the licensed one.
 *
 * Build:  cc licence_check.c $(pkg-config --cflags --libs systemid)
 * Run:    ./a.out [LICENSED-SYSTEM-ID]
 * Exit:   0 licensed (or no Id given), 1 not this computer, 2 the network
 *         adapters could not be listed. */
#include <stdio.h>
#include <systemid.h>

int main(int argc, char **argv) {
  if (systemid_count() == 0) {
    fputs("The network adapters of this computer could not be listed.\n", stderr);
    return 2;
  }
  char id[256];
  int64_t length = systemid_compose(1, id, sizeof id);
  if (length < 0 || (size_t)length >= sizeof id) {
    fputs("The System Id could not be composed.\n", stderr);
    return 2;
  }
  printf("System Id: %s\n", id);
  if (argc < 2) return 0;

  int64_t entry = systemid_find(argv[1]);
  if (entry == -2) {
    fputs("The network adapters of this computer could not be listed.\n", stderr);
    return 2;
  }
  if (entry < 0) {
    printf("Not licensed: no adapter of this computer gives %s\n", argv[1]);
    return 1;
  }
  printf("Licensed: entry %lld gives this System Id\n", (long long)entry);
  return 0;
}
