/* Runs one function of libsystemid and prints what it returned, for the
 * allocation-failure test: under fail_alloc.so only the call itself is
 * counted (the shim's sysid_alloc_arm and sysid_alloc_disarm are found at
 * run time; without the shim everything is counted by nobody).
 *
 * Usage: capi_alloc_driver count
 *        capi_alloc_driver compose INDEX
 *        capi_alloc_driver find ID
 *        capi_alloc_driver read
 *        capi_alloc_driver sweep check LICENCE-FILE KEY-FILE PRODUCT NOW
 *        capi_alloc_driver sweep field LICENCE-FILE KEY-FILE NAME INDEX
 *        capi_alloc_driver sweep open LICENCE-FILE KEY-FILE PRODUCT NOW
 *        capi_alloc_driver sweep load FILE-NAME VARIABLE KEY-FILE PRODUCT NOW
 * Prints one line "RESULT" or "RESULT [TEXT]" (for read: the cause, then one
 * line per entry when it succeeded). open and load answer with what the
 * handle holds: "OUTCOME ENTRY FEATURE-LENGTH[FEATURE] [PATH] [REASON]", the
 * reason's newlines as '|', or "OUTCOME null" without a handle.
 *
 * sweep: the licence functions make tens of thousands of allocations (mbed
 * TLS's numbers), too many for a process each, so every failure point is
 * tried in this one process instead: a clean call counts them, then one call
 * with each allocation failing and one with every allocation from it on
 * failing (the shim's sysid_alloc_fail). The licence is checked with
 * SYSTEMID_LICENCE_ANY_SOURCE. Prints "CLEAN-RESULT COUNT WRONG": the clean
 * answer, the allocations counted and how many calls answered neither the
 * clean answer nor the documented one for running short (the first few are
 * described on stderr): ADAPTERS_UNREADABLE for check, -2 and "" for field,
 * and for open and load -1 without a handle or ADAPTERS_UNREADABLE with a
 * handle whose reason is not empty. SYSID_SWEEP_STRIDE=N tries every N-th point only
 * (the sanitizer build, where each call is slower; the plain build tries
 * them all). SYSID_SWEEP_SHARD=K/P shares the points among P processes run
 * side by side: this one tries every P-th of them (in the order above, after
 * the stride), from the K-th on (0 <= K < P); its line counts the wrong
 * answers among those only. SYSID_SWEEP_REVOCATIONS=FILE gives open and
 * load the vendor's revocation list in FILE (the options' revocations). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "systemid.h"

/* The whole of `path` as a NUL-terminated text, or NULL. */
static char *ReadFile(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char *text = calloc(1, 65536);
  size_t size = text == NULL ? 0 : fread(text, 1, 65535, file);
  const int failed = ferror(file) || !feof(file);
  fclose(file);
  if (text != NULL && failed) {
    free(text);
    return NULL;
  }
  if (text != NULL) text[size] = '\0';
  return text;
}

enum Call { kCheck, kField, kOpen, kLoad };

/* The revocation list open and load are given; NULL: none. */
static char *revocations;

static void call_hook(const char *name) {
  void (*hook)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, name);
  if (hook != NULL) hook();
}

/* What a handle holds, after the counted call: see the top. Returns whether
 * it is the documented answer for running short. */
static int HandleAnswer(int outcome, systemid_licence *licence, char *answer, size_t size) {
  if (licence == NULL) {
    snprintf(answer, size, "%d null", outcome);
    return outcome == -1;
  }
  static char feature[256], path[1024], reason[4096];
  const int64_t length = systemid_licence_get(licence, "Feature", 0, feature, sizeof feature);
  systemid_licence_path(licence, path, sizeof path);
  const int64_t reason_length = systemid_licence_reason(licence, reason, sizeof reason);
  for (char *c = reason; *c != '\0'; ++c) {
    if (*c == '\n') *c = '|';
  }
  snprintf(answer, size, "%d %" PRId64 " %" PRId64 "[%s] [%s] [%s]", outcome,
           systemid_licence_matched_entry(licence), length, feature, path, reason);
  const int documented = outcome == SYSTEMID_LICENCE_ADAPTERS_UNREADABLE &&
                         systemid_licence_outcome(licence) == outcome && reason_length > 0;
  systemid_licence_close(licence);
  return documented;
}

/* One call of the function `call` names on the files' texts (for load: on
 * the arguments), only the call counted; its answer written to `answer`.
 * Returns whether the answer is the documented one for running short. */
static int LicenceCall(enum Call call, char *const *args, const char *licence, const char *key,
                       char *answer, size_t size) {
  systemid_licence_options options = {0};
  options.size = sizeof options;
  options.flags = SYSTEMID_LICENCE_ANY_SOURCE;
  options.revocations = revocations;
  systemid_licence *handle = (systemid_licence *)&handle; /* not NULL: must be set */
  int outcome;
  switch (call) {
    case kCheck:
      call_hook("sysid_alloc_arm");
      outcome = systemid_licence_check(licence, key, args[2], strtoll(args[3], NULL, 10),
                                       SYSTEMID_LICENCE_ANY_SOURCE);
      call_hook("sysid_alloc_disarm");
      snprintf(answer, size, "%d", outcome);
      return outcome == SYSTEMID_LICENCE_ADAPTERS_UNREADABLE;
    case kField: {
      char value[256];
      memset(value, '#', sizeof value);
      value[sizeof value - 1] = '\0';
      call_hook("sysid_alloc_arm");
      const int64_t length = systemid_licence_field(licence, key, args[2],
                                                    strtoll(args[3], NULL, 10), value, sizeof value);
      call_hook("sysid_alloc_disarm");
      snprintf(answer, size, "%" PRId64 "[%s]", length, value);
      return length == -2 && value[0] == '\0';
    }
    case kOpen:
      options.product = args[2];
      options.now = strtoll(args[3], NULL, 10);
      call_hook("sysid_alloc_arm");
      outcome = systemid_licence_open(licence, key, &options, &handle);
      call_hook("sysid_alloc_disarm");
      if (handle == (systemid_licence *)&handle) {
        snprintf(answer, size, "%d unset", outcome);  /* *licence never written */
        return 0;
      }
      return HandleAnswer(outcome, handle, answer, size);
    case kLoad:
      options.product = args[3];
      options.now = strtoll(args[4], NULL, 10);
      call_hook("sysid_alloc_arm");
      outcome = systemid_licence_load(args[0], args[1], key, &options, &handle);
      call_hook("sysid_alloc_disarm");
      if (handle == (systemid_licence *)&handle) {
        snprintf(answer, size, "%d unset", outcome);  /* *licence never written */
        return 0;
      }
      return HandleAnswer(outcome, handle, answer, size);
  }
  return 0;
}

/* sweep: see the top. */
static int Sweep(enum Call call, char *const *args) {
  long shard = 0, shards = 1;
  const char *shard_text = getenv("SYSID_SWEEP_SHARD");
  char rest;
  if (shard_text != NULL && (sscanf(shard_text, "%ld/%ld%c", &shard, &shards, &rest) != 2 ||
                             shards < 1 || shard < 0 || shard >= shards)) {
    fputs("SYSID_SWEEP_SHARD must be K/P, with 0 <= K < P\n", stderr);
    return 64;
  }
  void (*fail)(long, int) = (void (*)(long, int))dlsym(RTLD_DEFAULT, "sysid_alloc_fail");
  long (*counted)(void) = (long (*)(void))dlsym(RTLD_DEFAULT, "sysid_alloc_counted");
  call_hook("sysid_alloc_disarm"); /* reading the files is not counted */
  char *licence = call == kLoad ? NULL : ReadFile(args[0]);
  char *key = ReadFile(args[call == kLoad ? 2 : 1]);
  const char *list_file = getenv("SYSID_SWEEP_REVOCATIONS");
  if (list_file != NULL) revocations = ReadFile(list_file);
  if (fail == NULL || counted == NULL || (call != kLoad && licence == NULL) || key == NULL ||
      (list_file != NULL && revocations == NULL)) {
    fputs("sweep needs fail_alloc.so and readable files\n", stderr);
    return 66;
  }
  static char clean[8192], answer[8192];
  fail(0, 0);
  LicenceCall(call, args, licence, key, clean, sizeof clean);
  const long count = counted();
  const char *stride_text = getenv("SYSID_SWEEP_STRIDE");
  const long stride = stride_text != NULL && atol(stride_text) > 1 ? atol(stride_text) : 1;
  long wrong = 0, point = 0;
  for (int from = 0; from <= 1; ++from) {
    for (long n = 1; n <= count; n += stride) {
      if (point++ % shards != shard) continue;
      fail(n, from);
      const int documented = LicenceCall(call, args, licence, key, answer, sizeof answer);
      fail(0, 0);
      if (strcmp(answer, clean) != 0 && !documented) {
        if (++wrong <= 5) {
          fprintf(stderr, "allocation %ld (%s) gave %s\n", n, from ? "from" : "once", answer);
        }
      }
    }
  }
  printf("%s %ld %ld\n", clean, count, wrong);
  free(licence);
  free(key);
  free(revocations);
  return 0;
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
  if (argc == 7 && strcmp(argv[1], "sweep") == 0) {
    if (strcmp(argv[2], "check") == 0) return Sweep(kCheck, argv + 3);
    if (strcmp(argv[2], "field") == 0) return Sweep(kField, argv + 3);
    if (strcmp(argv[2], "open") == 0) return Sweep(kOpen, argv + 3);
  }
  if (argc == 8 && strcmp(argv[1], "sweep") == 0 && strcmp(argv[2], "load") == 0) {
    return Sweep(kLoad, argv + 3);
  }
  fputs("usage: capi_alloc_driver count | compose INDEX | find ID | read\n"
        "       capi_alloc_driver sweep check LICENCE KEY PRODUCT NOW\n"
        "       capi_alloc_driver sweep field LICENCE KEY NAME INDEX\n"
        "       capi_alloc_driver sweep open LICENCE KEY PRODUCT NOW\n"
        "       capi_alloc_driver sweep load FILE-NAME VARIABLE KEY PRODUCT NOW\n",
        stderr);
  return 64;
}
