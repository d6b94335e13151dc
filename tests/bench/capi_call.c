/* One call of libsystemid, for timing whole processes with hyperfine.
 * Usage: capi_call read      every entry's System Id from one reading
 *        capi_call compose   the System Id of entry 1
 *        capi_call compose-all   every entry's System Id, one call per entry */
#include <stdio.h>
#include <string.h>
#include <systemid.h>

int main(int argc, char **argv) {
  const char *what = argc > 1 ? argv[1] : "";
  char id[256];
  if (strcmp(what, "read") == 0) {
    systemid_reading *reading;
    if (systemid_read(&reading) != SYSTEMID_READ_OK) return 2;
    int64_t count = reading->count;
    systemid_free(reading);
    return count > 0 ? 0 : 1;
  }
  if (strcmp(what, "compose") == 0) return systemid_compose(1, id, sizeof id) > 0 ? 0 : 1;
  if (strcmp(what, "compose-all") == 0) {
    int64_t count = systemid_count();
    for (int64_t i = 0; i < count; ++i) systemid_compose(i, id, sizeof id);
    return count > 0 ? 0 : 1;
  }
  fputs("usage: capi_call read|compose|compose-all\n", stderr);
  return 64;
}
