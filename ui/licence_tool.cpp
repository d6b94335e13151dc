/*
 * Makes, signs, checks and prints licence files from the command line. Run picks a command by its
 * first argument and hands the rest to one function, which sorts it through ParseOptions, reads
 * its inputs through ReadInput and returns the process exit status. Keygen and Issue refuse bad
 * input before they create a file, and create files only through WriteNewFile, which does not
 * replace an existing one. Verify leaves the decision to licence::Check and adds what this
 * computer reads as; Show only parses. Messages about failures go to `err`, results to `out`, and
 * running out of memory is caught in Run.
 */
#include "ui/licence_tool.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sysid/licence.h"
#include "sysid/licence_check.h"
#include "sysid/signature.h"
#include "sysid/text.h"

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;
using licence::Field;
using licence::Outcome;

// Printed on `out` by --help and on `err` by Usage. It spells out exit numbers, option names and
// defaults that are set elsewhere in code, so a change to an option list or an exit code needs a
// change here too.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  systemid-licence keygen PRIVATE.pem PUBLIC.pem [--passphrase-file FILE]\n"
    "  systemid-licence issue --key PRIVATE.pem [--passphrase-file FILE] --product TEXT\n"
    "                   --id ID [--id ID...] [--licensee TEXT] [--licence TEXT]\n"
    "                   [--not-before DATE] [--expires DATE] [--updates-until DATE]\n"
    "                   [--feature NAME...] [-o FILE]\n"
    "  systemid-licence verify --key PUBLIC.pem --product TEXT [--now DATE] [--any-source]\n"
    "                          [--allow-name-only] [--release-date DATE] FILE\n"
    "  systemid-licence show FILE\n"
    "  systemid-licence --help | --version\n"
    "\n"
    "keygen   makes a P-256 key pair: the private key (mode 0600, encrypted with\n"
    "         the first line of FILE when --passphrase-file is given) and the\n"
    "         public key to ship with the program. Existing files are never\n"
    "         overwritten.\n"
    "issue    signs a licence issued today (UTC) for the System Ids given and\n"
    "         writes it to FILE (never overwritten) or to standard output.\n"
    "         DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC). --updates-until\n"
    "         ends the maintenance term: versions of the program released until\n"
    "         then are licensed, later ones are not (the licence itself does not\n"
    "         expire by it).\n"
    "verify   checks the licence in FILE on this computer, as the licensed\n"
    "         program does; --any-source accepts a machine reading that did\n"
    "         not come from the operating system itself (without it, Linux\n"
    "         needs the kernel's own sysfs and the initial user namespace:\n"
    "         not rootless containers, unshare -U, bubblewrap or Flatpak);\n"
    "         --allow-name-only accepts a match on the computer name alone\n"
    "         (entry 0), which any computer of that name gives; --release-date\n"
    "         checks the licence's Updates-Until for a program released then.\n"
    "show     prints the fields of a licence WITHOUT checking its signature.\n"
    "\n"
    "Exit status: verify: the outcome, 0 VALID to 12 UPDATES_ENDED; show: 6 for a\n"
    "malformed licence. 64 usage error; 65 a value, key or passphrase refused;\n"
    "66 a file could not be read; 70 the key could not be made or used; 73 a\n"
    "file to be written exists already; 74 the output could not be written.\n";

// Larger files are not licences, keys or passphrase files.
constexpr std::uintmax_t kMaxInputBytes = 1 << 20;

// Returns the status as well as printing, so that a command can end with `return Usage(err)`.
int Usage(std::ostream& err) {
  err << kUsage;
  return kExitUsage;
}

// Names and values from the command line pass through EscapedForTerminal here before they appear
// in a message.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += EscapedForTerminal(text);
  quoted += '"';
  return quoted;
}

// The char8_t string makes the path constructor take the bytes as UTF-8. A plain char string would
// be read in the native narrow encoding, which on Windows is usually a code page and would garble
// names outside ASCII.
fs::path PathOf(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The whole file, or nullopt (with a message on `err`) when it cannot be read.
// With `cutAfter`, reading stops once the text is longer than that, and what
// was read is returned: a licence file is read up to one byte past the
// longest licence text, so that a longer one is malformed, unread.
std::optional<std::string> ReadInput(std::string_view name, std::string_view what,
                                     std::ostream& err,
                                     std::optional<std::size_t> cutAfter = std::nullopt) {
  std::ifstream in(PathOf(name), std::ios::binary);
  std::string text;
  if (in) {
    char buffer[4096];
    // The last block is usually short: read() then reports failure although bytes arrived, so
    // gcount() keeps the loop going for them. A file of 5000 bytes gives 4096, then 904 with a
    // failed read, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(in.gcount()));
      // Tested before the general size limit, so that an over-long licence comes back as text for
      // the parser to refuse and not as a read failure.
      if (cutAfter && text.size() > *cutAfter) return text;
      if (text.size() > kMaxInputBytes) break;
    }
  }
  // Reaching the end of the file sets the fail bit too, so only bad() tells a real read error.
  // Exactly 1048576 bytes still pass; one more is too large. An empty file is no error and gives
  // an empty text.
  if (!in.is_open() || in.bad() || text.size() > kMaxInputBytes) {
    err << "The " << what << " " << Quoted(name) << " could not be read"
        << (text.size() > kMaxInputBytes ? " (it is too large)" : "") << ".\n";
    return std::nullopt;
  }
  return text;
}

// kExists is kept apart from kFailed because the callers answer it with another message and
// another exit status.
enum class Written { kOk, kExists, kFailed };

// Writes `data` to a new file `name`; an existing file is left alone. The
// private key is made readable by its owner only (on Linux, mode 0600 from
// the moment the file exists).
Written WriteNewFile(std::string_view name, std::string_view data, bool privateKey) {
#ifdef _WIN32
  (void)privateKey;  // a new file takes the folder's access rights
  // CREATE_NEW tests for the file and creates it in one step, so a file that appears after an
  // earlier Exists check is still not overwritten.
  const HANDLE file = CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Written::kExists
                                                                       : Written::kFailed;
  }
  DWORD done = 0;
  // A write that succeeds but stores fewer bytes than asked counts as failed.
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
                  done == data.size();
  // Closed before the result is looked at, so the handle is released on failure as well, and
  // DeleteFileW below does not meet a file this process still holds open without sharing.
  const bool closed = CloseHandle(file);
  if (ok && closed) return Written::kOk;
  DeleteFileW(PathOf(name).c_str());
  return Written::kFailed;
#else
  const std::string path(name);
  // O_CREAT with O_EXCL makes the existence test and the creation one step, and refuses a symbolic
  // link at that name even if it points nowhere. The mode is given here and not by a later chmod,
  // so there is no moment with wider rights; the umask can only narrow it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      privateKey ? 0600 : 0644);
  if (fd < 0) return errno == EEXIST ? Written::kExists : Written::kFailed;
  std::size_t done = 0;
  bool ok = true;
  // write() may take only part of the data, so the loop goes on from `done`. A call interrupted by
  // a signal is repeated; a return of 0 counts as failure, since repeating it might never end.
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The call stands before `&& ok` so that it runs even after a failed write; the same order below
  // makes sure the descriptor is closed. Some write errors show up only in fsync or close, so both
  // results count.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) return Written::kOk;
  // A half-written key or licence must not stay: it would be of no use and would make the next run
  // stop with "exists already".
  unlink(path.c_str());
  return Written::kFailed;
#endif
}

// symlink_status does not follow links, so a dangling link counts as existing. An error other than
// "no such file", such as a folder that may not be searched, counts as existing too: in doubt
// keygen stops.
bool Exists(std::string_view name) {
  std::error_code error;
  return fs::symlink_status(PathOf(name), error).type() != fs::file_type::not_found ||
         (error && error != std::errc::no_such_file_or_directory);
}

// The passphrase: the first line of its file, without the line end.
// nullopt (with a message) when unreadable or empty. Never printed.
std::optional<std::string> ReadPassphrase(std::string_view name, std::ostream& err, int& code) {
  // `code` is set only when nullopt is returned: kExitNoInput for an unreadable file, kExitRefused
  // for an empty first line. Callers pass it on as their exit status.
  std::optional<std::string> text = ReadInput(name, "passphrase file", err);
  if (!text) {
    code = kExitNoInput;
    return std::nullopt;
  }
  // Without a line feed find() gives npos and substr takes the whole text. One carriage return is
  // dropped as well, so "secret\r\nnote" gives "secret"; spaces are kept as part of the
  // passphrase.
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    err << "The passphrase file " << Quoted(name) << " starts with an empty line: "
        << "an empty passphrase is refused.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  return line;
}

// The command line after the command word: options with values, flags and
// plain arguments.
struct Options {
  // The views point into the argument list, which must outlive this object. ParseOptions never
  // leaves a name here with an empty list, and One relies on that when it calls front().
  std::map<std::string, std::vector<std::string_view>> values;
  std::map<std::string, bool> flags;
  std::vector<std::string_view> plain;

  std::optional<std::string_view> One(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second.front();
  }
  // Returns a reference, so the empty list for an absent option has to be static; a local one
  // would be gone by the time the caller loops over it.
  const std::vector<std::string_view>& All(const std::string& name) const {
    static const std::vector<std::string_view> none;
    const auto found = values.find(name);
    return found == values.end() ? none : found->second;
  }
};

// `single`: options taking a value at most once; `repeated`: taking one
// each time; `flags`: taking none. False for anything else.
bool ParseOptions(std::span<const std::string_view> args, std::span<const std::string_view> single,
                  std::span<const std::string_view> repeated,
                  std::span<const std::string_view> flags, Options& options) {
  const auto in = [](std::span<const std::string_view> names, std::string_view arg) {
    for (std::string_view name : names) {
      if (name == arg) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (in(flags, arg)) {
      // operator[] adds the flag as false when it is new, so this is true only for a flag given
      // twice, which is refused.
      if (options.flags[std::string(arg)]) return false;
      options.flags[std::string(arg)] = true;
    } else if (in(single, arg) || in(repeated, arg)) {
      if (i + 1 == args.size()) return false;
      std::vector<std::string_view>& values = options.values[std::string(arg)];
      // A second value for a `single` option is refused instead of silently replacing the first;
      // `repeated` options collect theirs in command line order.
      if (!values.empty() && in(single, arg)) return false;
      // The next argument is taken as the value whatever it looks like, so "--product --key" gives
      // the product "--key". The increment keeps the loop from reading it again as an option.
      values.push_back(args[++i]);
    } else if (arg.size() > 1 && arg.front() == '-') {
      // Unknown options end here, "--" among them. A lone "-" and an empty argument are plain
      // arguments; a file whose name starts with a dash has to be written as "./-name".
      return false;
    } else {
      options.plain.push_back(arg);
    }
  }
  return true;
}

int Keygen(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options) || options.plain.size() != 2) {
    return Usage(err);
  }
  const std::string_view privateName = options.plain[0];
  const std::string_view publicName = options.plain[1];
  // Compares spellings, not files: "./k.pem" and "k.pem" are the same, but two routes to one file
  // through a linked folder are not seen. In that case the second WriteNewFile finds the file and
  // refuses.
  if (PathOf(privateName).lexically_normal() == PathOf(publicName).lexically_normal()) {
    err << "The private and the public key must go to two different files.\n";
    return kExitUsage;
  }
  std::optional<std::string> passphrase;
  if (const auto file = options.One("--passphrase-file")) {
    int code = kExitOk;
    passphrase = ReadPassphrase(*file, err, code);
    if (!passphrase) return code;
  }
  // Both names are tested before a key is made, so that a clash over the public key does not first
  // put a private key on the disk. WriteNewFile tests again, because a file can appear in between.
  for (std::string_view name : {privateName, publicName}) {
    if (Exists(name)) {
      err << Quoted(name) << " exists already; nothing was written (keys are never "
          << "overwritten).\n";
      return kExitExists;
    }
  }
  std::string privatePem;
  std::string publicPem;
  try {
    // Both texts are complete before the first file is created, so a failure to make or encode the
    // key leaves no file.
    const signature::PrivateKey key = signature::PrivateKey::Generate();
    privatePem = key.ToPem(passphrase);
    publicPem = key.PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The key pair could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  switch (WriteNewFile(privateName, privatePem, true)) {
    case Written::kOk: break;
    case Written::kExists:
      err << Quoted(privateName) << " exists already; nothing was written.\n";
      return kExitExists;
    case Written::kFailed:
      err << "The private key could not be written to " << Quoted(privateName) << ".\n";
      return kExitOutput;
  }
  const Written written = WriteNewFile(publicName, publicPem, false);
  if (written != Written::kOk) {
    // No private key without its public key: nothing is left behind.
    std::error_code ignored;
    fs::remove(PathOf(privateName), ignored);
    err << (written == Written::kExists
                ? Quoted(publicName) + " exists already; nothing was written.\n"
                : "The public key could not be written to " + Quoted(publicName) +
                      "; nothing was kept.\n");
    return written == Written::kExists ? kExitExists : kExitOutput;
  }
  out << "Private key: " << EscapedForTerminal(privateName)
      << (passphrase ? " (encrypted with the passphrase)" : " (not encrypted)")
      << "; keep it offline and never share it.\n"
      << "Public key: " << EscapedForTerminal(publicName)
      << "; ship it with the program that checks the licences.\n";
  return kExitOk;
}

// The date an option gives; nullopt (with a message) when it is not one.
std::optional<std::int64_t> DateOption(std::string_view option, std::string_view text,
                                       bool endOfDay, std::ostream& err) {
  // `endOfDay` goes straight to ParseDate. Callers pass true for dates that end a term (--expires,
  // --updates-until) and false for those that start one or name a moment.
  const std::optional<std::int64_t> time = licence::ParseDate(text, endOfDay);
  if (!time) {
    err << option << " " << Quoted(text) << " is not a date: write YYYY-MM-DD or "
        << "YYYY-MM-DDTHH:MM:SSZ (UTC).\n";
  }
  return time;
}

// Builds the field list, checks it, and only then reads the key, so a wrong value is reported
// without touching the private key. The order in which fields are added is the order that is
// signed and printed.
int Issue(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key",     "--passphrase-file", "--product",
                                         "--licensee", "--licence",        "--not-before",
                                         "--expires",  "--updates-until",  "-o"};
  constexpr std::string_view repeated[] = {"--id", "--feature"};
  if (!ParseOptions(args, single, repeated, {}, options) || !options.plain.empty() ||
      !options.One("--key") || !options.One("--product") || options.All("--id").empty()) {
    return Usage(err);
  }
  // Read once, so that the Issued day and the test for an expiry already past use the same moment.
  const std::int64_t issuedAt = now();
  std::vector<Field> fields;
  fields.push_back({"Product", std::string(*options.One("--product"))});
  if (const auto v = options.One("--licensee")) fields.push_back({"Licensee", std::string(*v)});
  if (const auto v = options.One("--licence")) fields.push_back({"Licence", std::string(*v)});
  fields.push_back({"Issued", DayOf(issuedAt)});

  std::optional<std::int64_t> notBefore;
  if (const auto v = options.One("--not-before")) {
    notBefore = DateOption("--not-before", *v, false, err);
    if (!notBefore) return kExitRefused;
    // The text goes into the licence as it was typed; the parsed time serves only for the checks
    // here. The other date options do the same.
    fields.push_back({"Not-Before", std::string(*v)});
  }
  if (const auto v = options.One("--expires")) {
    const std::optional<std::int64_t> expires = DateOption("--expires", *v, true, err);
    if (!expires) return kExitRefused;
    // Only an earlier end is refused; an end equal to the start passes.
    if (notBefore && *expires < *notBefore) {
      err << "--expires " << Quoted(*v) << " is before --not-before.\n";
      return kExitRefused;
    }
    // A licence that is over before it is sent is a mistake.
    if (*expires < issuedAt) {
      err << "--expires " << Quoted(*v) << " is already past.\n";
      return kExitRefused;
    }
    fields.push_back({"Expires", std::string(*v)});
  }
  if (const auto v = options.One("--updates-until")) {
    if (!DateOption("--updates-until", *v, true, err)) return kExitRefused;
    fields.push_back({"Updates-Until", std::string(*v)});
  }
  for (std::string_view feature : options.All("--feature")) {
    fields.push_back({"Feature", std::string(feature)});
  }
  for (std::string_view id : options.All("--id")) {
    // The canonical form is what gets signed, not the user's spelling. One bad id refuses the
    // whole licence, and each id given adds its own System-Id field.
    const std::optional<std::string> canonical = licence::CanonicalSystemId(id);
    if (!canonical) {
      err << "--id " << Quoted(id) << " is not a System Id as systemid shows it "
          << "(groups of four hexadecimal digits separated by dashes).\n";
      return kExitRefused;
    }
    fields.push_back({"System-Id", *canonical});
  }
  std::string why;
  if (!licence::CheckFields(fields, why)) {
    err << "The licence would not read back as given: " << EscapedForTerminal(why) << "\n";
    return kExitRefused;
  }

  const std::string_view keyName = *options.One("--key");
  const std::optional<std::string> pem = ReadInput(keyName, "private key", err);
  if (!pem) return kExitNoInput;
  std::optional<std::string> passphrase;
  if (const auto file = options.One("--passphrase-file")) {
    int code = kExitOk;
    passphrase = ReadPassphrase(*file, err, code);
    if (!passphrase) return code;
  }
  std::string error;
  const std::optional<signature::PrivateKey> key =
      signature::PrivateKey::FromPem(*pem, passphrase, error);
  if (!key) {
    err << "The private key " << Quoted(keyName) << " could not be used: "
        << EscapedForTerminal(error) << "\n";
    return kExitRefused;
  }

  std::string text;
  try {
    // `message` only views `signedBytes`, so that string must stay alive and unchanged until the
    // Verify call below has used it.
    const std::string signedBytes = licence::SignedBytes(fields);
    const std::span<const std::uint8_t> message(
        reinterpret_cast<const std::uint8_t*>(signedBytes.data()), signedBytes.size());
    const std::vector<std::uint8_t> sig = key->Sign(message);
    text = licence::Format(fields, sig);
    // Self-check: the licence reads back as these fields and verifies with
    // this key's public key.
    const std::optional<signature::PublicKey> publicKey =
        signature::PublicKey::FromPem(key->PublicKeyPem());
    std::string parseWhy;
    const std::optional<licence::Licence> back = licence::Parse(text, parseWhy);
    // The order matters: `publicKey` and `back` are tested before they are dereferenced. Comparing
    // the fields catches a value that the text form would change, which a valid signature over
    // `message` alone would not show.
    if (!publicKey || !back || back->fields != fields || !back->signature ||
        publicKey->Verify(message, *back->signature) != signature::Verification::kValid) {
      err << "The licence made did not verify with the key's own public key; nothing was "
          << "written.\n";
      return kExitSoftware;
    }
  } catch (const signature::SignatureError& failure) {
    err << "The licence could not be signed: " << failure.what() << "\n";
    return kExitSoftware;
  }

  if (const auto file = options.One("-o")) {
    switch (WriteNewFile(*file, text, false)) {
      case Written::kOk: return kExitOk;
      case Written::kExists:
        err << Quoted(*file) << " exists already; nothing was written.\n";
        return kExitExists;
      case Written::kFailed:
        err << "The licence could not be written to " << Quoted(*file) << ".\n";
        return kExitOutput;
    }
  }
  out << text;
  return kExitOk;
}

// A failed Compose is turned into bad_alloc, which Run reports as a shortage of memory with
// kExitSoftware.
std::string IdOfEntry(const FlatReading& reading, std::size_t entry) {
  ComposedId id;
  if (!id.Compose(reading, entry)) throw std::bad_alloc();
  return ToUtf8(id.utf16());
}

// Entry 0 stands for the computer name without an adapter, so reading.address is asked only from
// entry 1 on.
std::string AddressOf(const FlatReading& reading, std::size_t entry) {
  return entry == 0 ? "(computer name alone)"
                    : EscapedForTerminal(ToUtf8(reading.address(entry)));
}

int Verify(std::span<const std::string_view> args, SystemSource& source, const Clock& clock,
           std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key", "--product", "--now", "--release-date"};
  constexpr std::string_view flags[] = {"--any-source", "--allow-name-only"};
  if (!ParseOptions(args, single, {}, flags, options) || options.plain.size() != 1 ||
      !options.One("--key") || !options.One("--product")) {
    return Usage(err);
  }
  std::int64_t now = 0;
  if (const auto v = options.One("--now")) {
    const std::optional<std::int64_t> time = DateOption("--now", *v, false, err);
    // A bad date is a usage error here, while Issue answers it with kExitRefused; scripts that
    // look at the status see the difference.
    if (!time) return kExitUsage;
    now = *time;
  } else {
    now = clock();
  }
  const std::optional<std::string> keyPem = ReadInput(*options.One("--key"), "public key", err);
  if (!keyPem) return kExitNoInput;
  const std::optional<std::string> text =
      ReadInput(options.plain[0], "licence file", err, licence::kMaxLicenceSize);
  if (!text) return kExitNoInput;

  // operator[] gives false for a flag that was not on the command line, so both relaxations are
  // off unless asked for.
  licence::CheckOptions check{.anySource = options.flags["--any-source"],
                              .allowNameOnly = options.flags["--allow-name-only"]};
  if (const auto v = options.One("--release-date")) {
    const std::optional<std::int64_t> release = DateOption("--release-date", *v, false, err);
    if (!release) return kExitUsage;
    check.releaseDate = *release;
  }
  // The machine reading is passed as a callable that holds `source` by reference, so it is taken
  // when Check calls it and not while the arguments are still being sorted.
  const licence::Verdict verdict = licence::Check(*text, *keyPem, *options.One("--product"), now,
                                                  check, [&source] { return ReadMachine(source); });
  // What the library tells the program's user, then what only the tool
  // knows: where the match is, and which options change the answer.
  out << licence::OutcomeName(verdict.outcome) << ": " << licence::Explain(verdict, now, check);
  switch (verdict.outcome) {
    case Outcome::kValid: {
      // This case and kNotThisComputer dereference `verdict.reading` without a test: they rely on
      // Check filling it for these outcomes. A new outcome that prints entries needs the same
      // promise.
      const FlatReading& reading = *verdict.reading;
      const auto entry = static_cast<std::size_t>(verdict.matchedEntry);
      out << "The licence's System-Id "
          << EscapedForTerminal(verdict.licence->systemIds[verdict.matchedId])
          << " is list entry " << entry << " of this computer: " << AddressOf(reading, entry)
          << ", System Id " << IdOfEntry(reading, entry) << ".\n";
      break;
    }
    case Outcome::kNotThisComputer: {
      const FlatReading& reading = *verdict.reading;
      if (verdict.nameOnlyMatched) out << "--allow-name-only accepts it.\n";
      out << "This computer gives (entry, address, System Id):\n";
      // Starts at 0, so the id from the computer name alone is listed first. The tabs keep the
      // three columns easy to split in a script.
      for (std::size_t entry = 0; entry < reading.entries(); ++entry) {
        out << entry << '\t' << AddressOf(reading, entry) << '\t' << IdOfEntry(reading, entry)
            << '\n';
      }
      break;
    }
    case Outcome::kUntrustedMachine:
      out << "--any-source accepts such a reading.\n";
      break;
    default:
      break;
  }
  // The outcome's number is the exit status, so renumbering Outcome changes what scripts see. The
  // tool's own errors start at 64, above the outcomes.
  return static_cast<int>(verdict.outcome);
}

int Show(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  // Show takes no options, so it tests its single argument itself by the same rule as
  // ParseOptions: a dash with more after it is refused, a lone "-" is a file name.
  if (args.size() != 1 || (args[0].size() > 1 && args[0].front() == '-')) return Usage(err);
  const std::optional<std::string> text =
      ReadInput(args[0], "licence file", err, licence::kMaxLicenceSize);
  if (!text) return kExitNoInput;
  std::string why;
  const std::optional<licence::Licence> parsed = licence::Parse(*text, why);
  if (!parsed) {
    // Goes to `out`, not `err`: that the file is malformed is the answer to this command, in the
    // same form as Verify's.
    out << licence::OutcomeName(Outcome::kMalformed) << ": "
        << licence::OutcomeText(Outcome::kMalformed) << "\nReason: " << EscapedForTerminal(why)
        << "\n";
    return kExitMalformed;
  }
  // Printed ahead of the fields, so that they are not read as checked.
  out << "NOT CHECKED: the signature was not checked; these fields may have been altered.\n"
      << "Use 'systemid-licence verify' with the public key to check the licence.\n";
  for (const Field& field : parsed->fields) {
    out << field.name << ": " << EscapedForTerminal(field.value, 4096) << "\n";
  }
  out << "Signature: "
      << (parsed->signature ? "present (not checked)" : "missing or not 64 bytes of base64")
      << "\n";
  return kExitOk;
}

}  // namespace

std::string DayOf(std::int64_t time) { return licence::DayText(time); }

int Run(std::span<const std::string_view> args, SystemSource& source, const Clock& now,
        std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest = args.subspan(1);
  try {
    // --help and --version count only when they stand alone; "--help keygen" falls through to
    // Usage and returns kExitUsage.
    if (command == "--help" && rest.empty()) {
      out << kUsage;
      return kExitOk;
    }
    if (command == "--version" && rest.empty()) {
      out << kVersionText << '\n';
      return kExitOk;
    }
    if (command == "keygen") return Keygen(rest, out, err);
    if (command == "issue") return Issue(rest, now, out, err);
    if (command == "verify") return Verify(rest, source, now, out, err);
    if (command == "show") return Show(rest, out, err);
    return Usage(err);
  } catch (const std::bad_alloc&) {
    err << "The program ran short of memory.\n";
    return kExitSoftware;
  }
}

}  // namespace sysid::licence_tool
