/* Runs the library's licence functions on files, so the same cases run
 * through libsystemid.so on Linux and through systemid.dll under Wine.
 *
 * Usage: licence_driver check LICENCE-FILE KEY-FILE PRODUCT NOW [FLAGS]
 *          prints the outcome number and its text, tab-separated; NOW is
 *          seconds since 1970 UTC or "now"; FLAGS is a comma-separated
 *          list of "any" (SYSTEMID_LICENCE_ANY_SOURCE), "name"
 *          (SYSTEMID_LICENCE_ALLOW_NAME_ONLY), "plain" (none) and numbers
 *          (those bits as they are).
 *        licence_driver field LICENCE-FILE KEY-FILE NAME INDEX
 *          prints what systemid_licence_field returns, a tab, and the value.
 *        licence_driver open LICENCE-FILE KEY-FILE PRODUCT NOW RELEASE [FLAGS [LIST-FILE]]
 *        licence_driver load FILE-NAME VARIABLE KEY-FILE PRODUCT NOW RELEASE [FLAGS [LIST-FILE]]
 *          opens a licence handle (systemid_licence_open, or _load with
 *          FILE-NAME and the environment variable VARIABLE, "-" for none);
 *          RELEASE is the program's release, seconds since 1970 UTC (0: not
 *          checked); LIST-FILE the vendor's revocation list (the options'
 *          revocations; "-" or none: NULL); FLAGS as above, and these words
 *          give the options as programs built with other headers do:
 *            "old"    the struct of a header before release_date and flags
 *                     (size, product, now), bytes of 0xFF after it (which
 *                     the library must not read);
 *            "v1.4"   the struct of the 1.4 header (up to flags), its
 *                     padding and the bytes after it 0xFF;
 *            "tiny"   a size short of the least struct (size and product);
 *            "cut"    a size that ends inside release_date;
 *            "cut-list" a size that ends inside revocations;
 *            "newer"  a newer header's larger struct, its unknown tail 1;
 *            "newer0" the same with the tail 0 (a newer option unset).
 *          Prints the outcome, the matched entry, what
 *          get("Licensee") returns and its text, and the path, tab-separated,
 *          then the reason's lines.
 * Exit: 0 when the call was made, 64 for a wrong command line, 66 when a
 * file could not be read. Files are read as bytes, CR LF line ends kept. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemid.h>

/* The whole of `path` as a NUL-terminated text, or NULL. */
static char *ReadFile(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t size = 0, capacity = 4096;
  char *text = malloc(capacity);
  for (;;) {
    if (text == NULL) break;
    size += fread(text + size, 1, capacity - 1 - size, file);
    if (size < capacity - 1) break;
    capacity *= 2;
    char *larger = realloc(text, capacity);
    if (larger == NULL) free(text);
    text = larger;
  }
  int failed = ferror(file);
  fclose(file);
  if (text == NULL || failed) {
    free(text);
    return NULL;
  }
  text[size] = '\0';
  return text;
}

/* The flags of a FLAGS argument. */
static unsigned FlagsOf(const char *list) {
  unsigned flags = 0;
  char copy[256];
  snprintf(copy, sizeof copy, "%s", list);
  for (char *word = strtok(copy, ","); word != NULL; word = strtok(NULL, ",")) {
    if (strcmp(word, "any") == 0) {
      flags |= SYSTEMID_LICENCE_ANY_SOURCE;
    } else if (strcmp(word, "name") == 0) {
      flags |= SYSTEMID_LICENCE_ALLOW_NAME_ONLY;
    } else if (word[0] >= '0' && word[0] <= '9') {
      flags |= (unsigned)strtoul(word, NULL, 0);
    }
  }
  return flags;
}

/* Prints what the handle holds and closes it; 0, or 70 when the call gave
 * no handle (memory ran out, or a handle missing for an outcome: a fault). */
static int PrintHandle(int outcome, systemid_licence *handle) {
  if (handle == NULL) {
    printf("%d\tno handle\n", outcome);
    return 70;
  }
  char licensee[256], path[4096];
  int64_t got = systemid_licence_get(handle, "Licensee", 0, licensee, sizeof licensee);
  systemid_licence_path(handle, path, sizeof path);
  printf("%d\t%lld\t%lld\t%s\t%s\n", outcome, (long long)systemid_licence_matched_entry(handle),
         (long long)got, licensee, path);
  if (systemid_licence_outcome(handle) != outcome) puts("the handle holds another outcome");
  int64_t length = systemid_licence_reason(handle, NULL, 0);
  char *reason = malloc((size_t)length + 1);
  if (reason == NULL) return 70;
  systemid_licence_reason(handle, reason, (size_t)length + 1);
  fputs(reason, stdout);
  free(reason);
  systemid_licence_close(handle);
  return 0;
}

/* The options struct of a header that ended before release_date. */
struct old_options {
  size_t size;
  const char *product;
  int64_t now;
};

/* The options struct of the 1.4 header, which ended with flags. */
struct options_1_4 {
  size_t size;
  const char *product;
  int64_t now;
  int64_t release_date;
  unsigned flags;
};

/* A newer header's struct: this one's and an option after it. */
struct newer_options {
  systemid_licence_options known;
  uint64_t later;
};

/* Room for every form of the options, as the program passes them. */
typedef union {
  systemid_licence_options options;
  struct old_options old;
  struct options_1_4 v1_4;
  struct newer_options newer;
  unsigned char bytes[sizeof(struct newer_options) + 16];
} any_options;

/* Whether the FLAGS word list holds WORD. */
static int HasWord(const char *list, const char *word) {
  char copy[256];
  snprintf(copy, sizeof copy, "%s", list);
  for (char *each = strtok(copy, ","); each != NULL; each = strtok(NULL, ",")) {
    if (strcmp(each, word) == 0) return 1;
  }
  return 0;
}

/* The options of PRODUCT NOW RELEASE [FLAGS] and the revocation list's
 * text `list` (NULL: none), in `room`. */
static const systemid_licence_options *OptionsOf(char **args, int count, const char *list,
                                                 any_options *room) {
  const char *words = count > 3 ? args[3] : "";
  int64_t now = strcmp(args[1], "now") == 0 ? SYSTEMID_NOW : strtoll(args[1], NULL, 10);
  if (HasWord(words, "old")) {
    memset(room->bytes, 0xFF, sizeof room->bytes);
    room->old.size = sizeof room->old;
    room->old.product = args[0];
    room->old.now = now;
    return &room->options;
  }
  if (HasWord(words, "v1.4")) {
    memset(room->bytes, 0xFF, sizeof room->bytes);
    room->v1_4.size = sizeof room->v1_4;
    room->v1_4.product = args[0];
    room->v1_4.now = now;
    room->v1_4.release_date = strtoll(args[2], NULL, 10);
    room->v1_4.flags = FlagsOf(words);
    return &room->options;
  }
  memset(room->bytes, 0, sizeof room->bytes);
  systemid_licence_options *options = &room->options;
  options->size = sizeof *options;
  options->product = args[0];
  options->now = now;
  options->release_date = strtoll(args[2], NULL, 10);
  options->flags = FlagsOf(words);
  options->revocations = list;
  if (HasWord(words, "tiny")) options->size = offsetof(systemid_licence_options, now);
  if (HasWord(words, "cut")) options->size = offsetof(systemid_licence_options, release_date) + 4;
  if (HasWord(words, "cut-list")) options->size = offsetof(systemid_licence_options, revocations) + 1;
  if (HasWord(words, "newer") || HasWord(words, "newer0")) {
    options->size = sizeof room->newer;
    room->newer.later = HasWord(words, "newer") ? 1 : 0;
  }
  return options;
}

/* Sets *list to the revocation list of LIST-FILE, argument `at` of the
 * command line (none, or "-": NULL). Returns 0, or 66 when it could not be
 * read. */
static int ReadList(int argc, char **argv, int at, char **list) {
  *list = NULL;
  if (argc <= at || strcmp(argv[at], "-") == 0) return 0;
  *list = ReadFile(argv[at]);
  if (*list != NULL) return 0;
  fprintf(stderr, "could not read %s\n", argv[at]);
  return 66;
}

int main(int argc, char **argv) {
  char *list = NULL;
  if (argc >= 8 && strcmp(argv[1], "load") == 0) {
    char *key = ReadFile(argv[4]);
    if (key == NULL) {
      fprintf(stderr, "could not read %s\n", argv[4]);
      return 66;
    }
    if (ReadList(argc, argv, 9, &list) != 0) return 66;
    any_options room;
    const systemid_licence_options *options = OptionsOf(argv + 5, argc - 5, list, &room);
    systemid_licence *handle = NULL;
    int outcome = systemid_licence_load(argv[2], strcmp(argv[3], "-") == 0 ? NULL : argv[3], key,
                                        options, &handle);
    free(key);
    free(list);
    return PrintHandle(outcome, handle);
  }
  if (argc < 6) {
    fputs("usage: licence_driver check LICENCE KEY PRODUCT NOW [any]\n"
          "       licence_driver field LICENCE KEY NAME INDEX\n"
          "       licence_driver open LICENCE KEY PRODUCT NOW RELEASE [FLAGS [LIST]]\n"
          "       licence_driver load FILE-NAME VARIABLE KEY PRODUCT NOW RELEASE [FLAGS [LIST]]\n",
          stderr);
    return 64;
  }
  char *licence = ReadFile(argv[2]);
  char *key = ReadFile(argv[3]);
  if (licence == NULL || key == NULL) {
    fprintf(stderr, "could not read %s\n", licence == NULL ? argv[2] : argv[3]);
    return 66;
  }
  if (strcmp(argv[1], "check") == 0) {
    int64_t now = strcmp(argv[5], "now") == 0 ? SYSTEMID_NOW : strtoll(argv[5], NULL, 10);
    unsigned flags = argc > 6 ? FlagsOf(argv[6]) : 0u;
    int outcome = systemid_licence_check(licence, key, argv[4], now, flags);
    printf("%d\t%s\n", outcome, systemid_licence_outcome_text(outcome));
  } else if (strcmp(argv[1], "open") == 0 && argc >= 7) {
    if (ReadList(argc, argv, 8, &list) != 0) return 66;
    any_options room;
    const systemid_licence_options *options = OptionsOf(argv + 4, argc - 4, list, &room);
    systemid_licence *handle = NULL;
    int outcome = systemid_licence_open(licence, key, options, &handle);
    free(licence);
    free(key);
    free(list);
    return PrintHandle(outcome, handle);
  } else if (strcmp(argv[1], "field") == 0) {
    char value[256];
    int64_t length = systemid_licence_field(licence, key, argv[4], strtoll(argv[5], NULL, 10),
                                            value, sizeof value);
    printf("%lld\t%s\n", (long long)length, value);
  } else {
    fprintf(stderr, "unknown command %s\n", argv[1]);
    return 64;
  }
  free(licence);
  free(key);
  return 0;
}
