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
 * Exit: 0 when the call was made, 64 for a wrong command line, 66 when a
 * file could not be read. Files are read as bytes, CR LF line ends kept. */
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
    } else if (strcmp(word, "plain") != 0) {
      flags |= (unsigned)strtoul(word, NULL, 0);
    }
  }
  return flags;
}

int main(int argc, char **argv) {
  if (argc < 6) {
    fputs("usage: licence_driver check LICENCE KEY PRODUCT NOW [any]\n"
          "       licence_driver field LICENCE KEY NAME INDEX\n",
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
