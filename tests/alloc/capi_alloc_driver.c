/* Runs one function of libsystemid and prints what it returned, for the
 * allocation-failure test: under fail_alloc.so only the call itself is
 * counted (the shim's sysid_alloc_arm and sysid_alloc_disarm are found at
 * run time; without the shim everything is counted by nobody).
 *
 * Usage: capi_alloc_driver count
 *        capi_alloc_driver compose INDEX
 *        capi_alloc_driver find ID
 *        capi_alloc_driver read
 * Prints one line "RESULT" or "RESULT TEXT" (for read: the cause, then one
 * line per entry when it succeeded). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "systemid.h"

static void call_hook(const char *name) {
  void (*hook)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, name);
  if (hook != NULL) hook();
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "count") == 0) {
    call_hook("sysid_alloc_arm");
    const int64_t count = systemid_count();
    call_hook("sysid_alloc_disarm");
    printf("%" PRId64 "\n", count);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "compose") == 0) {
    const int64_t index = strtoll(argv[2], NULL, 10);
    /* Filled with a mark, so that a text left unwritten shows. */
    char buffer[256];
    memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    call_hook("sysid_alloc_arm");
    const int64_t length = systemid_compose(index, buffer, sizeof buffer);
    call_hook("sysid_alloc_disarm");
    printf("%" PRId64 " [%s]\n", length, buffer);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "find") == 0) {
    call_hook("sysid_alloc_arm");
    const int64_t index = systemid_find(argv[2]);
    call_hook("sysid_alloc_disarm");
    printf("%" PRId64 "\n", index);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "read") == 0) {
    systemid_reading *reading = (systemid_reading *)&reading; /* not NULL: must be set */
    call_hook("sysid_alloc_arm");
    const int cause = systemid_read(&reading);
    call_hook("sysid_alloc_disarm");
    if (cause != SYSTEMID_READ_OK) {
      printf("%d %s\n", cause, reading == NULL ? "null" : "NOT-NULL");
      return 0;
    }
    printf("%d %" PRId64 " %s\n", cause, reading->count, reading->computer_name);
    for (int64_t i = 0; i < reading->count; ++i) {
      printf("%" PRId64 "\t%s\t%s\n", i, reading->addresses[i], reading->ids[i]);
    }
    systemid_free(reading);
    return 0;
  }
  fputs("usage: capi_alloc_driver count | compose INDEX | find ID | read\n", stderr);
  return 64;
}
