/* A licensed program: it runs only with a valid licence for this computer,
 * signed with the vendor's key. Start your own program from it.
 *
 * The licence is the file "example.licence", looked for (in this order) in
 * the file the environment variable SYSTEMID_EXAMPLE_LICENCE names, in this
 * program's own folder, in the user's licence folder of this vendor
 * ($XDG_CONFIG_HOME/systemid-example/ or ~/.config/systemid-example/; on
 * Windows %APPDATA%\systemid-example\) and in the computer's
 * (/etc/systemid-example/; on Windows %PROGRAMDATA%\systemid-example\).
 * Name the folder after yourself (LICENCE_FOLDER), so that no other
 * vendor's licence file of the same name is taken for yours.
 *
 * Your public key comes from vendor_key.h: put yours there. Issue licences
 * with "systemid-licence issue --product "System Id Example" ...".
 *
 * Your revocation list, when you have one, is the file "revocations.txt"
 * beside this program: ship the newest with each version (or fetch it from
 * your server and store it there). A licence it names is refused (REVOKED);
 * a list that does not verify with your key is refused too (TAMPERED), as
 * is a file that is there but cannot be read. No file: no list.
 *
 * Build:  cc licence_check.c $(pkg-config --cflags --libs systemid)
 *         (-DALLOW_NAME_ONLY, -DANY_SOURCE: see below)
 * Run:    ./a.out
 * Prints: with a valid licence, three lines on stdout: who it is licensed
 *         to, the licence file, and the licence's features; otherwise why
 *         not, on stderr, ending with what to do next (this computer's
 *         System Ids to send to the vendor, or the licence to have renewed).
 * Exit:   0 licensed, 1 not licensed, 2 out of memory. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* readlink */
#endif
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemid.h>
#ifdef _WIN32
#include <wchar.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "vendor_key.h" /* VENDOR_PUBLIC_KEY */

/* The parts of a licence the library gives as snprintf does. */
enum licence_part { LICENCE_FIELD, LICENCE_PATH, LICENCE_REASON };

static int64_t licence_part(const systemid_licence *licence, enum licence_part part,
                            const char *field, int64_t index, char *buffer, size_t size) {
  switch (part) {
    case LICENCE_FIELD: return systemid_licence_get(licence, field, index, buffer, size);
    case LICENCE_PATH: return systemid_licence_path(licence, buffer, size);
    default: return systemid_licence_reason(licence, buffer, size);
  }
}

/* Sets *text to a part of the licence (the `index`-th value of `field`, the
 * file's path or the reason), to be released with free(); NULL when there is
 * no such value. Returns -1 when memory ran out, else 0. */
static int licence_text(const systemid_licence *licence, enum licence_part part,
                        const char *field, int64_t index, char **text) {
  int64_t length = licence_part(licence, part, field, index, NULL, 0); /* the length first */
  *text = NULL;
  if (length < 0) return 0;
  *text = (char *)malloc((size_t)length + 1);
  if (*text == NULL) return -1;
  licence_part(licence, part, field, index, *text, (size_t)length + 1);
  return 0;
}

/* A valid licence: whom it is for, its file and its features. Returns the
 * exit status: 0, or 2 when memory ran out. */
static int print_licence(const systemid_licence *licence) {
  char *text;
  int64_t index;
  if (licence_text(licence, LICENCE_FIELD, "Licensee", 0, &text) != 0) return 2;
  if (text != NULL) printf("Licensed to %s.\n", text);
  else puts("Licensed.");
  free(text);

  if (licence_text(licence, LICENCE_PATH, NULL, 0, &text) != 0) return 2;
  printf("Licence file: %s\n", text != NULL ? text : "");
  free(text);

  fputs("Features:", stdout);
  for (index = 0;; ++index) { /* every Feature line, in order */
    if (licence_text(licence, LICENCE_FIELD, "Feature", index, &text) != 0) return 2;
    if (text == NULL) break;
    printf(" %s", text);
    free(text);
  }
  puts(index == 0 ? " none" : "");
  return 0;
}

/* Opens the file `name` (ASCII) in this program's own folder for reading.
 * NULL, with *missing set, when there is no such file; NULL alone when it
 * could not be opened (or the program's folder could not be told). */
static FILE *open_beside_program(const char *name, int *missing) {
  FILE *file;
  size_t at, i;
#ifdef _WIN32
  static wchar_t path[32768];
  DWORD length = GetModuleFileNameW(NULL, path, 32768);
  wchar_t *slash;
  *missing = 0;
  if (length == 0 || length >= 32768) return NULL;
  slash = wcsrchr(path, L'\\');
  if (slash == NULL) return NULL;
  at = (size_t)(slash + 1 - path);
  if (at + strlen(name) >= 32768) return NULL;
  for (i = 0; name[i] != '\0'; ++i) path[at + i] = (wchar_t)name[i];
  path[at + i] = L'\0';
  file = _wfopen(path, L"rb");
#else
  static char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  char *slash;
  *missing = 0;
  if (length <= 0 || (size_t)length >= sizeof path) return NULL;
  path[length] = '\0';
  slash = strrchr(path, '/');
  if (slash == NULL) return NULL;
  at = (size_t)(slash + 1 - path);
  if (at + strlen(name) >= sizeof path) return NULL;
  for (i = 0; name[i] != '\0'; ++i) path[at + i] = name[i];
  path[at + i] = '\0';
  file = fopen(path, "rb");
#endif
  if (file == NULL && errno == ENOENT) *missing = 1;
  return file;
}

/* Sets *text to the whole of `file`, NUL-terminated, to be released with
 * free(), and closes it. Returns 0, -1 when memory ran out, 1 when it could
 * not be read. */
static int read_all(FILE *file, char **text) {
  size_t size = 0, capacity = 4096;
  int status = 0;
  *text = (char *)malloc(capacity);
  while (*text != NULL) {
    char *larger;
    size += fread(*text + size, 1, capacity - 1 - size, file);
    if (size < capacity - 1) break;
    capacity *= 2;
    larger = (char *)realloc(*text, capacity);
    if (larger == NULL) free(*text);
    *text = larger;
  }
  if (*text == NULL) status = -1;
  else if (ferror(file)) status = 1;
  if (fclose(file) != 0 && status == 0) status = 1;
  if (status != 0) {
    free(*text);
    *text = NULL;
  } else {
    (*text)[size] = '\0';
  }
  return status;
}

#define PRODUCT "System Id Example"                    /* the licence's Product */
#define LICENCE_FILE "example.licence"                 /* the licence file's name */
#define LICENCE_VARIABLE "SYSTEMID_EXAMPLE_LICENCE"    /* names another licence file */
#define LICENCE_FOLDER "systemid-example"              /* the vendor's own licence folder */
#define RELEASE_DATE INT64_C(1796083200)               /* this version's release: 2026-12-01 */
#define REVOCATIONS_FILE "revocations.txt"             /* the vendor's revocation list, beside the program */

/* -DALLOW_NAME_ONLY also accepts a licence for the computer name alone
 * (entry 0), which any computer can be given. */
#ifdef ALLOW_NAME_ONLY
#define NAME_ONLY_FLAG SYSTEMID_LICENCE_ALLOW_NAME_ONLY
#else
#define NAME_ONLY_FLAG 0u
#endif
/* -DANY_SOURCE accepts network adapters that were not read from the
 * operating system itself, as in the tests' made-up machines. A real
 * program leaves it off. */
#ifdef ANY_SOURCE
#define ANY_SOURCE_FLAG SYSTEMID_LICENCE_ANY_SOURCE
#else
#define ANY_SOURCE_FLAG 0u
#endif

int main(void) {
  systemid_licence_options options = {0};
  systemid_licence *licence = NULL;
  int outcome, status, missing;
  char *reason, *revocations = NULL;
  FILE *list;

  /* The vendor's revocation list: none without the file, but a file that
   * is there and cannot be read is no reason to run without it. */
  list = open_beside_program(REVOCATIONS_FILE, &missing);
  if (list != NULL) {
    status = read_all(list, &revocations);
    if (status == -1) {
      fputs("Out of memory.\n", stderr);
      return 2;
    }
  } else {
    status = missing ? 0 : 1;
  }
  if (status != 0) {
    fputs("The revocation list " REVOCATIONS_FILE " beside this program could not be read: "
          "reinstall the program.\n", stderr);
    return 1;
  }

  options.size = sizeof options;
  options.product = PRODUCT;
  options.now = SYSTEMID_NOW;
  options.release_date = RELEASE_DATE;
  options.flags = NAME_ONLY_FLAG | ANY_SOURCE_FLAG;
  options.revocations = revocations; /* NULL: no list */
  options.folder = LICENCE_FOLDER;
  /* Finds the licence file, checks its signature, the revocation list,
   * dates and product and reads this computer once. */
  outcome = systemid_licence_load(LICENCE_FILE, LICENCE_VARIABLE, VENDOR_PUBLIC_KEY, &options,
                                  &licence);
  free(revocations); /* read during the call alone */
  if (outcome == SYSTEMID_OUT_OF_MEMORY) {
    fputs("Out of memory.\n", stderr);
    return 2;
  }
  if (outcome == SYSTEMID_LICENCE_VALID) {
    status = print_licence(licence);
  } else if (licence_text(licence, LICENCE_REASON, NULL, 0, &reason) != 0) {
    status = 2;
  } else {
    if (reason != NULL) fputs(reason, stderr); /* why not, and what to do next */
    free(reason);
    status = 1;
  }
  systemid_licence_close(licence);
  if (status == 2) fputs("Out of memory.\n", stderr);
  return status;
}
