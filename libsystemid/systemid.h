/* systemid.h: this computer's System Id, exactly as the System Id window and
 * the systemid program show it, for programs that check a licence issued for
 * one machine.
 *
 * A System Id belongs to one entry of the computer's adapter list: entry 0
 * stands for the computer name alone, entries 1 to n for its n physical
 * network adapters, in the order the system lists them. A licence names one
 * System Id; a program runs on the licensed machine when its licence, opened
 * with systemid_licence_load() or systemid_licence_open(), is
 * SYSTEMID_LICENCE_VALID (see "A licence as one value" below).
 *
 * Usable from C and C++. No function throws. The functions that read the
 * machine read it afresh on every call and keep nothing between calls; what
 * outlives a call is only what the caller is handed and releases: a reading
 * (systemid_read(), systemid_free()) and a licence handle
 * (systemid_licence_open() or _load(), systemid_licence_close()), which
 * keeps what its one check found. All texts are UTF-8.
 *
 * One reading: each call reads the adapters and the computer name once and
 * answers from that reading alone. A reading that failed, also one that
 * failed part-way or could not read the computer name, counts as "the
 * adapters could not be listed": never as a machine with fewer adapters, and
 * never as "not this computer". To list every System Id, read once with
 * systemid_read() rather than calling systemid_compose() per entry.
 *
 * Threads: every function may be called from any thread, also at once from
 * several; a reading or a licence handle may be read from several threads at
 * once, and is released once, when no other thread uses it. On Windows the
 * library's management-service queries are made one at a time within the
 * process (one lock, held while a call reads the machine): concurrent calls
 * wait for each other.
 *
 * Windows: reading the adapters needs the COM library on the calling thread.
 * When the thread has none, a function initialises a single-threaded
 * apartment for the call and uninitialises it before returning; the thread
 * needs no message loop for it. When the thread already has an apartment, of
 * either kind, the function uses it and leaves it as it was. */
#ifndef SYSTEMID_H
#define SYSTEMID_H

#include <stddef.h>
#include <stdint.h>

/* The interface this header describes: the newest symbol version of
 * libsystemid.so.1 (SYSTEMID_1.6), for programs that test at compile time
 * for what they use; systemid_interface_version() tells the library's at
 * run time. 1.1 added systemid_read() and the licence functions; 1.2
 * SYSTEMID_LICENCE_ALLOW_NAME_ONLY, SYSTEMID_LICENCE_TAMPERED,
 * SYSTEMID_LICENCE_UNKNOWN_FLAGS and SYSTEMID_LICENCE_MAX_SIZE; 1.3 the
 * licence as a handle (systemid_licence_open() and the functions on it),
 * SYSTEMID_LICENCE_UPDATES_ENDED and SYSTEMID_LICENCE_NOT_FOUND; 1.4
 * systemid_reading_find(), systemid_interface_version(),
 * systemid_licence_size_limit(), the names of the negative results (which
 * keep the values they always had) and options structs of other sizes; 1.5
 * the vendor's revocation list (the options' `revocations`) and
 * SYSTEMID_LICENCE_REVOKED, but no function: a 1.4 library refuses an
 * options struct that sets `revocations` as SYSTEMID_LICENCE_UNKNOWN_FLAGS
 * (see systemid_licence_open()), and so never checks without the list; 1.6
 * the vendor's own licence folder and the program's folder of a program run
 * by an interpreter (the options' `folder` and `program_folder`, read by
 * systemid_licence_load()), again without a function: a 1.5 library refuses
 * an options struct that sets either as SYSTEMID_LICENCE_UNKNOWN_FLAGS, so
 * a program never looks in another vendor's folder unawares. (The product's
 * own version is systemid_version().) */
#define SYSTEMID_INTERFACE_MAJOR 1
#define SYSTEMID_INTERFACE_MINOR 6

/* What systemid_interface_version() returns for the interface of this
 * header: a library that returns less is older than the program needs. */
#define SYSTEMID_INTERFACE_VERSION (SYSTEMID_INTERFACE_MAJOR * 1000 + SYSTEMID_INTERFACE_MINOR)

/* Windows: define SYSTEMID_STATIC when linking the static library
 * (libsystemid.a) rather than systemid.dll. Elsewhere the library is built
 * with every other name hidden, and these functions alone visible. */
#if defined(_WIN32) && !defined(SYSTEMID_STATIC) && !defined(SYSTEMID_BUILDING)
#define SYSTEMID_API __declspec(dllimport)
#elif !defined(_WIN32) && defined(SYSTEMID_BUILDING) && defined(__GNUC__)
#define SYSTEMID_API __attribute__((visibility("default")))
#else
#define SYSTEMID_API
#endif

/* Marks the functions whose result decides whether a licence holds: GCC and
 * clang warn (-Wunused-result, on by default) when a call ignores it. */
#if defined(__GNUC__) || defined(__clang__)
#define SYSTEMID_CHECK_RESULT __attribute__((warn_unused_result))
#else
#define SYSTEMID_CHECK_RESULT
#endif

/* The negative results, by name. Each function below says which it
 * returns; the values are those the interface has always had. */
#define SYSTEMID_OUT_OF_MEMORY (-1) /* ran short of memory (systemid_compose: or of file descriptors) */
#define SYSTEMID_NO_MATCH (-1)      /* no entry gives that System Id */
#define SYSTEMID_UNREADABLE (-2)    /* the machine could not be read completely */
#define SYSTEMID_NO_VALUE (-1)      /* the licence has no such value */
#define SYSTEMID_FAILED (-2)        /* memory ran out, or the signature library failed */
#define SYSTEMID_UNVERIFIED (-3)    /* the licence's signature did not verify: no field is given */

#ifdef __cplusplus
extern "C" {
#endif

/* The number of entries in this computer's adapter list:
 *   0      the adapters could not be listed (the reading failed);
 *   1      no physical network adapter was found (entry 0 only);
 *   n + 1  n physical network adapters. */
SYSTEMID_API int64_t systemid_count(void);

/* The System Id of entry `index` of a fresh reading of the adapter list, or
 * "SystemIdInvalid" when there is no such entry (a negative index, one past
 * the end) or the machine could not be read completely.
 *
 * Works like snprintf: returns the length of the whole text in bytes, without
 * its terminating NUL, and writes as much of it as fits into `buffer`
 * followed by a NUL when `size` > 0; a return value of `size` or more means
 * the text was cut. With `buffer` NULL (or `size` 0) nothing is written and
 * only the length is returned. Returns SYSTEMID_OUT_OF_MEMORY (-1), writing
 * an empty text when `size` > 0, when the process ran short of memory or
 * file descriptors (while reading the adapters or composing the text). */
SYSTEMID_API int64_t systemid_compose(int64_t index, char *buffer, size_t size);

/* The index of the first entry of a fresh reading of the adapter list whose
 * System Id is `id`. Ids are compared by their hexadecimal digits alone:
 * letter case, the dashes and white space around `id` do not matter (a lost
 * trailing '-' or lower case, as copying from an e-mail leaves them, still
 * match); a text with any other character matches nothing. The grouping
 * follows from the digits, so no other computer's Id is accepted.
 *   >= 0                 the index of that entry;
 *   SYSTEMID_NO_MATCH    (-1) no entry gives that System Id; also for NULL,
 *                        a text with no digit or another character, and
 *                        "SystemIdInvalid", which never match (told without
 *                        reading the machine);
 *   SYSTEMID_UNREADABLE  (-2) the machine could not be read completely (the
 *                        adapter query failed, also part-way; the computer
 *                        name could not be read; or the process ran short of
 *                        memory or file descriptors).
 * A licence is checked with the licence functions below, not with this:
 * they also check the licence's signature and whether the machine can be
 * trusted. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int64_t systemid_find(const char *id);

/* The library's version, such as "1.0.0.0"; a static text. */
SYSTEMID_API const char *systemid_version(void);

/* The interface the library has, SYSTEMID_INTERFACE_MAJOR * 1000 +
 * SYSTEMID_INTERFACE_MINOR of the header it was built with (1006 for 1.6):
 * a program loading the library at run time compares it with the
 * SYSTEMID_INTERFACE_VERSION it needs. (Added in 1.4: a library without
 * this function is older.) */
SYSTEMID_API int systemid_interface_version(void);

/* One reading of this computer: every entry of its adapter list with its
 * System Id, read and composed at once. Filled by systemid_read(), released
 * with systemid_free(). */
typedef struct systemid_reading {
  int64_t count;                 /* the entries: 1 + the physical adapters */
  const char *computer_name;     /* the computer name the Ids are made of */
  const char *const *addresses;  /* `count` address texts; entry 0 is "" */
  const char *const *ids;        /* `count` System Ids, entry by entry */
} systemid_reading;

/* What systemid_read() returns. */
#define SYSTEMID_READ_OK 0
#define SYSTEMID_READ_QUERY_FAILED 1       /* the adapter query could not be made */
#define SYSTEMID_READ_FAILED_PART_WAY 2    /* the adapter query broke off */
#define SYSTEMID_READ_NAME_UNREADABLE 3    /* the computer name could not be read */
#define SYSTEMID_READ_SHORT_OF_RESOURCES 4 /* out of memory or file descriptors */
#define SYSTEMID_READ_NO_OUTPUT 5          /* `reading` was NULL */

/* Reads the adapters and the computer name once and composes the System Id
 * of every entry, as getifaddrs() does for interfaces. On success returns
 * SYSTEMID_READ_OK and sets *reading to a block that the caller releases
 * with systemid_free(); otherwise returns the cause and sets *reading to
 * NULL (a reading that failed part-way is not returned). */
SYSTEMID_API int systemid_read(systemid_reading **reading);

/* Releases a reading from systemid_read(); NULL is ignored. */
SYSTEMID_API void systemid_free(systemid_reading *reading);

/* The index of the first entry of `reading` whose System Id is `id`,
 * compared as systemid_find() compares, without reading the machine again:
 *   >= 0                 the index of that entry;
 *   SYSTEMID_NO_MATCH    (-1) no entry gives that System Id; also for NULL
 *                        and every text that never matches (see
 *                        systemid_find()), whatever `reading` is;
 *   SYSTEMID_UNREADABLE  (-2) `reading` is NULL (the reading failed, as
 *                        systemid_read() leaves it) and `id` could match. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int64_t systemid_reading_find(const systemid_reading *reading,
                                                                 const char *id);

/* One English sentence for a cause that systemid_read() returned; a static
 * text ("" for SYSTEMID_READ_OK, a general sentence for unknown values). */
SYSTEMID_API const char *systemid_read_failure_text(int cause);

/* ------------------------------------------------------------------------
 * Signed licences.
 *
 * The vendor's sales team issues a licence as a short signed text (see
 * docs/licence-format.md): the product, the System Ids of the computers it
 * holds on, optional dates and features, and an ECDSA P-256 signature made
 * with the vendor's private key. A program checks it offline with the
 * vendor's public key (PEM "PUBLIC KEY" text, built into the program): no
 * server, no network.
 *
 * The key argument, `public_key_pem`, may be a key ring: one or more PEM
 * "PUBLIC KEY" blocks in one text (white space between them, nothing else;
 * at most 16), so that a vendor can move to a new key while the licences
 * signed with the old one keep working. A licence names the key that
 * signed it (its Key-Id field: the key's fingerprint, SHA256: and the
 * base64 of the SHA-256 digest of its DER form, as `systemid-licence
 * fingerprint` prints it) and is verified with the ring's key of that
 * fingerprint alone: a Key-Id the ring lacks is BAD_SIGNATURE, and the
 * reason names it. A licence without Key-Id (issued before the field was
 * written) is verified with each key in turn. A ring with no key, more
 * than 16, or any block that is not a P-256 public key is BAD_KEY, and the
 * reason says which block.
 *
 * The signature is checked by mbed TLS, linked into the library on Linux
 * and Windows alike (libsystemid.so, systemid.dll and libsystemid.a), none
 * of its names exported: the library imports no cryptography (on Windows
 * neither bcrypt.dll nor crypt32.dll), so no other library loaded into the
 * process, nor a DLL put in System32, can answer for the check.
 *
 * What the check cannot stop, as no check made inside a process can: code
 * that answers the process's system calls instead of the kernel (a seccomp
 * filter's traps or user notification, syscall user dispatch, ptrace,
 * strace's injection), a debugger, a patched program, and the machine's
 * administrator, who sets the adapters, the host name and the clock.
 * systemid(3) and the vendors' guide list what was tried, attack by
 * attack. */

/* The outcomes of a licence check (systemid_licence_open(), _load(),
 * _check()), in the order it checks: the key, the revocation list (when the
 * options give one), the form, the signature, whether the list revokes the
 * licence, the product, the clock and the dates, then the machine. */
#define SYSTEMID_LICENCE_VALID 0
#define SYSTEMID_LICENCE_NOT_THIS_COMPUTER 1 /* no entry gives any of its Ids */
#define SYSTEMID_LICENCE_EXPIRED 2           /* after Expires */
#define SYSTEMID_LICENCE_NOT_YET_VALID 3     /* before Not-Before */
#define SYSTEMID_LICENCE_OTHER_PRODUCT 4     /* Product is not `product` */
#define SYSTEMID_LICENCE_BAD_SIGNATURE 5     /* altered, unsigned, or another key */
#define SYSTEMID_LICENCE_MALFORMED 6         /* not a well-formed licence */
#define SYSTEMID_LICENCE_BAD_KEY 7           /* `public_key_pem` is no P-256 key ring */
#define SYSTEMID_LICENCE_ADAPTERS_UNREADABLE 8 /* the machine could not be read */
#define SYSTEMID_LICENCE_UNTRUSTED_MACHINE 9   /* see SYSTEMID_LICENCE_ANY_SOURCE */
#define SYSTEMID_LICENCE_CLOCK_BEHIND 10     /* the clock is over a day before Issued */
#define SYSTEMID_LICENCE_TAMPERED 11         /* the surroundings interfere, or the revocation list does not hold */
#define SYSTEMID_LICENCE_UPDATES_ENDED 12    /* released after Updates-Until */
#define SYSTEMID_LICENCE_NOT_FOUND 13        /* systemid_licence_load found no file */
#define SYSTEMID_LICENCE_UNKNOWN_FLAGS 14    /* `flags` has a bit this library does not know */
#define SYSTEMID_LICENCE_REVOKED 15          /* on the vendor's revocation list (added in 1.5) */

/* `now` for the system clock. */
#define SYSTEMID_NOW (-1)

/* Flag: accept the adapters from any source. Without it, on Linux, the
 * adapters must be read from the kernel's own sysfs (not a tmpfs or other
 * tree mounted over /sys/class/net), every adapter's files on the mount of
 * /sys/class/net itself (not a file bind-mounted over one of them), and the
 * process must run in the machine's initial user namespace, as
 * /proc/self/uid_map, gid_map and setgroups read from the mount of /proc
 * tell: in a user namespace of its own (rootless containers, `unshare -U`,
 * some sandboxes such as bubblewrap/Flatpak) an unprivileged user can set
 * any host name, so such processes get SYSTEMID_LICENCE_UNTRUSTED_MACHINE.
 * On Linux the library's calls to the kernel for the machine and the clock
 * (SYSTEMID_NOW) do not go through the C library, so a preloaded library
 * that replaces C library functions cannot answer instead. (Code that
 * answers the kernel calls themselves still can: see "What the check cannot
 * stop" above.) On Windows the flag changes nothing. */
#define SYSTEMID_LICENCE_ANY_SOURCE 1u

/* Flag: accept a match on entry 0 alone, the System Id of the computer name
 * without any adapter. Any computer can be given that name, so without this
 * flag a licence whose Ids match entry 0 only is
 * SYSTEMID_LICENCE_NOT_THIS_COMPUTER. */
#define SYSTEMID_LICENCE_ALLOW_NAME_ONLY 2u

/* The longest licence text that is read (an e-mail around the block
 * included): a longer one is SYSTEMID_LICENCE_MALFORMED at once, unread.
 * systemid_licence_size_limit() gives the library's own. */
#define SYSTEMID_LICENCE_MAX_SIZE 65536

/* The longest licence text the library reads, in bytes: its
 * SYSTEMID_LICENCE_MAX_SIZE, for bindings that cut a text before passing it.
 * (Added in 1.4.) */
SYSTEMID_API size_t systemid_licence_size_limit(void);

/* A convenience wrapper: the outcome systemid_licence_open() gives for
 * `licence` with options { product, now, no release date, flags, no
 * revocation list }, without a handle (so without the reason, for which
 * nothing more is read: a licence refused before the machine is checked
 * costs no reading of it). A program that tells its user why the licence
 * does not hold, or checks it against a revocation list, opens it instead
 * (below).
 *
 * Checks `licence` (UTF-8 text; an e-mail around the licence block is
 * ignored) with the vendor's `public_key_pem`, for `product`, at time `now`
 * (seconds since 1970 UTC, or SYSTEMID_NOW), against one reading of this
 * computer. Returns one of the SYSTEMID_LICENCE_* outcomes above; VALID
 * only when the licence is signed by that key, for that product, in force
 * at `now`, and one entry of this computer's adapter list gives one of its
 * System Ids (compared as systemid_find() does): an adapter's entry, or
 * entry 0 with SYSTEMID_LICENCE_ALLOW_NAME_ONLY. A reading that failed,
 * also part-way, or running out of memory gives ADAPTERS_UNREADABLE, never
 * NOT_THIS_COMPUTER; so does a signature or key that could not be checked
 * because memory ran out or the signature library failed, never
 * BAD_SIGNATURE or BAD_KEY.
 *
 * TAMPERED: whenever the licence's signature verified, the signature checker
 * first checks itself on a signature built into the library (a fixed key,
 * message and signature): it must accept that signature and refuse it with
 * one bit changed. When it does not, something in the process has changed
 * the checker (its code patched, say) and the check returns TAMPERED instead
 * of any outcome that rests on the signature (VALID, NOT_THIS_COMPUTER,
 * EXPIRED, ...). The test runs once for the process; its answer is kept.
 *
 * A bit of `flags` that this library does not know gives
 * SYSTEMID_LICENCE_UNKNOWN_FLAGS before anything is read: a flag that
 * tightens the check never passes unnoticed in an older library. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int systemid_licence_check(const char *licence,
                                                              const char *public_key_pem,
                                                              const char *product, int64_t now,
                                                              unsigned flags);

/* A convenience wrapper: the `index`-th value (0 first) of field `name`
 * ("Feature", "Licensee", "Expires", ...) of `licence`, once its signature
 * verifies with `public_key_pem`, as systemid_licence_get() gives it from a
 * handle; dates, product and machine are not checked here, nor is the
 * machine read. Works like systemid_compose(): returns the value's length
 * and writes what fits, NUL-terminated. Otherwise, writing an empty text
 * when `size` > 0:
 *   SYSTEMID_NO_VALUE    (-1) there is no such value (also for a NULL name
 *                        or a negative index);
 *   SYSTEMID_FAILED      (-2) memory ran out or the signature library failed;
 *   SYSTEMID_UNVERIFIED  (-3) the licence is malformed (also longer than
 *                        SYSTEMID_LICENCE_MAX_SIZE), unsigned or its
 *                        signature does not verify with the key, or the
 *                        signature checker fails its self-test (see TAMPERED
 *                        above: a program never reads a field of an
 *                        unverified licence). */
SYSTEMID_API int64_t systemid_licence_field(const char *licence, const char *public_key_pem,
                                            const char *name, int64_t index, char *buffer,
                                            size_t size);

/* One English sentence for an outcome; a static text. */
SYSTEMID_API const char *systemid_licence_outcome_text(int outcome);

/* ------------------------------------------------------------------------
 * A licence as one value: found, checked once, explained.
 *
 * systemid_licence_open() and systemid_licence_load() parse the licence,
 * verify its signature and read the machine at most once, and keep what
 * they found in a handle: the outcome, the licence's fields (once its
 * signature verified), which entry of this computer matched, and a reason
 * for a person. Close it with systemid_licence_close(). This is how a
 * program checks its licence: systemid_licence_check() and
 * systemid_licence_field() above are wrappers over the same check, for a
 * single answer.
 *
 *   systemid_licence_options options = {sizeof options, "My Product", SYSTEMID_NOW};
 *   options.folder = "my-company";  ... your own licence folder ...
 *   systemid_licence *licence = NULL;
 *   int outcome = systemid_licence_load("my.licence", "MY_LICENCE", KEY_PEM, &options,
 *                                       &licence);
 *   if (outcome != SYSTEMID_LICENCE_VALID) {
 *     char reason[4096];
 *     if (licence != NULL) systemid_licence_reason(licence, reason, sizeof reason);
 *     ... tell the user the reason (or "out of memory"), and stop ...
 *   }
 *   ... systemid_licence_get(licence, "Feature", 0, ...) ...
 *   systemid_licence_close(licence); */
typedef struct systemid_licence systemid_licence; /* opaque */

typedef struct systemid_licence_options {
  size_t size;             /* sizeof (systemid_licence_options), see below */
  const char *product;     /* the Product the licence must name */
  int64_t now;             /* SYSTEMID_NOW, or seconds since 1970 UTC */
  int64_t release_date;    /* this program's release, seconds since 1970 UTC; 0: not checked */
  unsigned flags;          /* SYSTEMID_LICENCE_ANY_SOURCE | SYSTEMID_LICENCE_ALLOW_NAME_ONLY */
  unsigned padding;        /* never read: see below */
  const char *revocations; /* the vendor's revocation list, its text; NULL: none (1.5) */
  void *reserved;          /* never read: see below */
  const char *folder;      /* load: the licence folder's name; NULL: "systemid" (1.6) */
  const char *program_folder; /* load: the program's folder; NULL: the executable's (1.6) */
} systemid_licence_options;

/* Checks `text` as systemid_licence_check() does, and with `release_date`
 * set, the licence's Updates-Until too: a program released after it gives
 * SYSTEMID_LICENCE_UPDATES_ENDED. `options` NULL: no product, the system
 * clock, no release date, no flags, no revocation list.
 *
 * `revocations`: the vendor's signed revocation list (docs/licence-format.md,
 * "Revocation lists"), the text of the file the program ships or keeps,
 * read up to its NUL (a text over 1 MiB is TAMPERED, not read to its end).
 * It is verified with `public_key_pem`, the key ring. A list
 * that is malformed, unsigned, signed by a key the ring lacks or altered
 * gives SYSTEMID_LICENCE_TAMPERED whatever the licence, the reason saying
 * why: a program is never told less than its vendor shipped. A licence
 * whose Licence number the list names gives SYSTEMID_LICENCE_REVOKED once
 * its signature verified (before the product, the dates and the machine),
 * the reason naming the list's Issued date and the licence that superseded
 * it.
 * Any list that verifies is taken, an older one too: a program that must
 * not go back to an older list compares its Sequence with the highest it
 * has seen itself.
 *
 * The struct may grow; `options->size` says how much of it the program
 * knows:
 *   - at least the fields before `release_date` (size, product, now) must
 *     be there: a smaller size is SYSTEMID_LICENCE_UNKNOWN_FLAGS;
 *   - a field that lies wholly within `size` is read; one beyond it (the
 *     program was built with an older header) takes its default: 0, that
 *     is no release date, no flags, no revocation list, the licence folders
 *     of "systemid" and the executable's folder; a size that
 *     ends inside a field is no header's struct and is
 *     SYSTEMID_LICENCE_UNKNOWN_FLAGS;
 *   - `padding` is never read: it lies where the struct of the 1.4 header,
 *     which ended with `flags`, had padding that a program may leave as
 *     anything (on 64-bit platforms and 32-bit Windows), and it puts
 *     `revocations` past the end of that struct on every platform (on
 *     32-bit Windows a 1.4 struct's size would cover it otherwise);
 *   - `reserved` is never read, for the same reason: on 32-bit Windows the
 *     struct of the 1.5 header, which ended with `revocations`, has 4 bytes
 *     of padding at its end, where `folder` would lie otherwise (a 1.5
 *     library would not see it set, and a 1.6 one would read the padding
 *     of a 1.5 program's struct as a folder);
 *   - a larger struct (of a newer header) is accepted when every byte this
 *     library does not know is zero, a newer option left unset; any other
 *     byte there is SYSTEMID_LICENCE_UNKNOWN_FLAGS, as an unknown flag is:
 *     an option that tightens the check never passes unnoticed.
 * Nothing past `size` is read. `folder` and `program_folder` are read by
 * systemid_licence_load() alone (see there); systemid_licence_open()
 * ignores them.
 *
 * Returns the outcome and stores a handle in `*licence` for every outcome;
 * only when memory runs out does it return SYSTEMID_OUT_OF_MEMORY (-1),
 * with `*licence` NULL. A NULL `licence` returns SYSTEMID_OUT_OF_MEMORY at
 * once. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int systemid_licence_open(
    const char *text, const char *public_key_pem, const systemid_licence_options *options,
    systemid_licence **licence);

/* Finds the licence file and opens it (as systemid_licence_open). The
 * places, in order, the first whose licence is VALID taken:
 *   1. the file named by the environment variable `environment_variable`,
 *      when it is not NULL and the variable is set and not empty;
 *   2. `file_name` in the program's folder: the options' `program_folder`
 *      when set, else the folder of the running executable;
 *   3. per user: `file_name` in $XDG_CONFIG_HOME/FOLDER/ (by default
 *      ~/.config/FOLDER/), or on Windows %APPDATA%\FOLDER\;
 *   4. per machine: `file_name` in /etc/FOLDER/, or on Windows
 *      %PROGRAMDATA%\FOLDER\.
 * FOLDER is the options' `folder` when set, else "systemid" (on Windows
 * "SystemId"). Those two folders are shared by every vendor's programs
 * that leave `folder` unset, whose licence files of the same name would be
 * one file: a vendor sets `folder` to a name of its own ("quorvane", say),
 * the same on every platform.
 *
 * `folder` must be a plain folder name: not empty, not "." or "..", at
 * most 255 bytes of valid UTF-8, no control character, none of
 * / \ : * ? " < > | (which Windows refuses in a name, so that one name
 * works on every platform), no space or dot at its end (which Windows
 * drops), and no name Windows keeps for a device (CON, PRN, AUX, NUL,
 * COM0-9, LPT0-9, with any extension). Any other name is NOT_FOUND, no file read, the reason saying
 * that the folder's name is wrong.
 *
 * `program_folder` is for a program that an interpreter runs (a Python
 * script, say), whose executable is the interpreter: the binding sets it
 * to the folder of the program's main file, so that a licence beside the
 * program is found, and the reason names that folder as "the program's
 * folder". It is a UTF-8 path that must be absolute (on Windows with a
 * drive, "C:\...", or a share, "\\server\..."), with no control
 * character; any other (an empty text too) is NOT_FOUND, no file read, the
 * reason saying so. NULL: the folder of the running executable.
 * When none is VALID, the handle is the first file found, with its
 * outcome; but when memory ran out while one was checked, that one, with
 * ADAPTERS_UNREADABLE (it might have been VALID). The machine is read at
 * most once for all of them. When no file could be read at all,
 * SYSTEMID_LICENCE_NOT_FOUND, with every place looked in the reason (whose
 * first line says so when a file was there but could not be read).
 * `file_name` is a plain file name (no
 * folder); anything else (NULL too) is NOT_FOUND, whatever the variable
 * names. A file over SYSTEMID_LICENCE_MAX_SIZE
 * is MALFORMED, unread; anything that is not a regular file is not read and
 * is named in the reason. Returns SYSTEMID_OUT_OF_MEMORY (-1), `*licence`
 * NULL, only when memory runs out. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int systemid_licence_load(
    const char *file_name, const char *environment_variable, const char *public_key_pem,
    const systemid_licence_options *options, systemid_licence **licence);

/* The outcome the handle holds (SYSTEMID_LICENCE_*); NOT_FOUND for NULL. */
SYSTEMID_API SYSTEMID_CHECK_RESULT int systemid_licence_outcome(const systemid_licence *licence);

/* The `index`-th value (0 first) of field `field` of the licence. Works
 * like systemid_compose(): returns the value's length and writes what fits,
 * NUL-terminated. Otherwise, writing an empty text when `size` > 0:
 *   SYSTEMID_NO_VALUE    (-1) no such value (or a NULL field, a negative
 *                        index);
 *   SYSTEMID_UNVERIFIED  (-3) the licence's signature did not verify (then no
 *                        field is given, so that a program never shows what
 *                        an unverified licence says; an EXPIRED licence's
 *                        fields are given), or `licence` is NULL. */
SYSTEMID_API int64_t systemid_licence_get(const systemid_licence *licence, const char *field,
                                          int64_t index, char *buffer, size_t size);

/* The entry of this computer's adapter list whose System Id the licence
 * names; SYSTEMID_NO_MATCH (-1) unless the outcome is VALID. The adapters' entries are tried
 * first: with SYSTEMID_LICENCE_ALLOW_NAME_ONLY a licence for the computer
 * name alone gives entry 0, or the entry of an adapter without an address,
 * whose System Id is the same. */
SYSTEMID_API int64_t systemid_licence_matched_entry(const systemid_licence *licence);

/* What a person is told: UTF-8 lines, each ended by a newline: the outcome's
 * sentence, the specifics (the line at fault, the dates, the licence's Ids
 * and this computer's name, the cause of a failed reading) and, unless
 * VALID, this computer's adapter Ids to send to the vendor's sales team.
 * Text taken from the licence has its control characters escaped. Works
 * like systemid_compose(). */
SYSTEMID_API int64_t systemid_licence_reason(const systemid_licence *licence, char *buffer,
                                             size_t size);

/* The file systemid_licence_load() used, as the reason shows it: valid
 * UTF-8, with control characters and bytes that are not UTF-8 escaped as
 * \xNN (a backslash stays single); "" for a handle of
 * systemid_licence_open() or when no file was found. For showing to a
 * person, not for opening the file again. Works like systemid_compose(). */
SYSTEMID_API int64_t systemid_licence_path(const systemid_licence *licence, char *buffer,
                                           size_t size);

/* Releases the handle; NULL is ignored. */
SYSTEMID_API void systemid_licence_close(systemid_licence *licence);

#ifdef __cplusplus
}
#endif

#endif /* SYSTEMID_H */
