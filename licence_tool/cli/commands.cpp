// The licence tool's command line: its usage and its commands.
#include "licence_tool/cli/tool.h"

#include <new>

#include "licence_tool/cli/commands.h"
#include "licence_tool/orders/orders.h"
#ifdef SYSID_LICENCE_SERVICE
#include "licence_tool/service/service.h"
#endif
#ifdef SYSID_LICENCE_CLIENT
#include <cstdlib>

#include "licence_tool/client/remote.h"
#endif

namespace sysid::licence_tool {
namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  systemid-licence keygen PRIVATE.pem PUBLIC.pem [--passphrase-file FILE]\n"
    "  systemid-licence issue --key PRIVATE.pem [--passphrase-file FILE] --product TEXT\n"
    "                   --id ID [--id ID...] [--licensee TEXT] [--licence TEXT]\n"
    "                   [--not-before DATE] [--expires DATE] [--updates-until DATE]\n"
    "                   [--feature NAME...] [--public-key PUBLIC.pem] [-o FILE]\n"
    "                   [--ledger FILE | --no-ledger] [--request FILE [--allow-name-only]]\n"
    "                   [--issuer TEXT] [--allow-past]\n"
    "  systemid-licence issue --order KEY --key PRIVATE.pem [--passphrase-file FILE]\n"
    "                   --id ID [--id ID...] | --request FILE [--allow-name-only]\n"
    "                   [--licence TEXT] [--public-key PUBLIC.pem] [-o FILE]\n"
    "                   [--ledger FILE] [--issuer TEXT]\n"
    "  systemid-licence issue --csv TABLE --out-dir DIR --key PRIVATE.pem\n"
    "                   [--passphrase-file FILE] --product TEXT [--ledger FILE | --no-ledger]\n"
    "                   [--issuer TEXT] [--file-name NAME] [--allow-past]\n"
    "  systemid-licence renew OLD --key PRIVATE.pem [--passphrase-file FILE]\n"
    "                   [--expires DATE] [--updates-until DATE] [--licence TEXT] [-o FILE]\n"
    "                   [--ledger FILE | --no-ledger] [--request FILE [--allow-name-only]]\n"
    "                   [--issuer TEXT]\n"
    "  systemid-licence transfer NUMBER --key PRIVATE.pem [--passphrase-file FILE]\n"
    "                   --id ID [--id ID...] | --request FILE [--allow-name-only]\n"
    "                   [--public-key PUBLIC.pem] [-o FILE] [--ledger FILE] [--issuer TEXT]\n"
    "  systemid-licence revoke NUMBER --reason TEXT [--ledger FILE] [--issuer TEXT]\n"
    "  systemid-licence revocations --key PRIVATE.pem [--passphrase-file FILE] [-o FILE]\n"
    "                   [--ledger FILE]\n"
    "  systemid-licence order add --product TEXT --licensee TEXT --seats N\n"
    "                   [--expires DATE] [--updates-until DATE] [--feature NAME...]\n"
    "                   [--transfers-per-year K] [--allow-name-only] [--ledger FILE]\n"
    "                   [--issuer TEXT]\n"
    "  systemid-licence order show KEY [--json] [--ledger FILE]\n"
    "  systemid-licence order list [--json | --csv] [--ledger FILE]\n"
    "  systemid-licence ledger [--ledger FILE] [--id ID] [--licensee TEXT]\n"
    "                   [--licence TEXT] [--json | --csv]\n"
    "  systemid-licence ledger copy FROM TO\n"
    "  systemid-licence pubkey PRIVATE.pem [--passphrase-file FILE]\n"
    "  systemid-licence pubkey --format c|cpp|pascal|python KEY.pem [--passphrase-file FILE]\n"
    "  systemid-licence fingerprint KEY.pem [--passphrase-file FILE]\n"
    "  systemid-licence verify --key PUBLIC.pem --product TEXT [--now DATE] [--any-source]\n"
    "                          [--allow-name-only] [--release-date DATE]\n"
    "                          [--revocations LIST] FILE\n"
    "  systemid-licence show [--json] FILE\n"
    "  systemid-licence serve --listen ADDRESS:PORT [--ledger FILE] [--tokens FILE]\n"
    "                   [--tls-cert FILE --tls-key FILE] [--idle-timeout SECONDS]\n"
    "                   [--key PRIVATE.pem [--passphrase-file FILE]]\n"
    "                   [--activation-failures N/SECONDS] [--page-title TEXT]\n"
    "                   [--licence-file-name NAME] [--sales-contact TEXT]\n"
    "  systemid-licence token new NAME admin|sales\n"
    "  systemid-licence --server URL [--token-file FILE] [--server-ca FILE] COMMAND...\n"
    "                   COMMAND: order add, order show, issue --order, revoke, transfer,\n"
    "                   ledger or revocations, with their options but --key,\n"
    "                   --passphrase-file, --ledger, --no-ledger, --issuer, --public-key\n"
    "  systemid-licence --help | --version\n"
    "\n"
    "keygen   makes a P-256 key pair: the private key (mode 0600, encrypted with\n"
    "         the first line of FILE when --passphrase-file is given, FILE - is\n"
    "         standard input; else with a passphrase asked at the terminal; 12\n"
    "         characters at least) and the public key to ship with the program.\n"
    "         Existing files are never overwritten; both are written or neither.\n"
    "issue    signs a licence issued today (UTC) for the System Ids given and\n"
    "         writes it to FILE (never overwritten) or to standard output.\n"
    "         DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC), or +N and d, w, m\n"
    "         or y: days, weeks, months or years from today. --updates-until\n"
    "         ends the maintenance term: versions of the program released until\n"
    "         then are licensed, later ones are not (the licence itself does not\n"
    "         expire by it). --request FILE (- for standard input) adds every\n"
    "         adapter's System Id of a request from systemid --request, as sent\n"
    "         or quoted in a reply; --allow-name-only adds its Id of the computer\n"
    "         name alone too. A typed --id that names a computer name alone is\n"
    "         warned about. --public-key refuses a private key that is not the\n"
    "         pair of the public key shipped. An encrypted key's passphrase is\n"
    "         asked at the terminal when no --passphrase-file is given. Each\n"
    "         licence is recorded in the ledger (--ledger FILE; by default\n"
    "         $XDG_DATA_HOME/systemid-licence/ledger.sqlite3, on Windows\n"
    "         %LOCALAPPDATA%\\SystemId\\ledger.sqlite3), which gives it\n"
    "         the next number L-000001, L-000002, ... unless --licence gives one\n"
    "         (refused when recorded already), with who issued it: --issuer, by\n"
    "         default USER@HOST. --no-ledger records nothing. --allow-past\n"
    "         lets --expires lie in the past (a licence for tests), with a note.\n"
    "         With --csv, one licence for each row of TABLE (columns licensee,\n"
    "         licence, ids, expires, not-before, updates-until, features; Ids\n"
    "         and features space-separated), written to DIR/NUMBER.lic, or with\n"
    "         --file-name NAME (the name the program looks for) to\n"
    "         DIR/NUMBER/NAME: every row is checked first, and all are issued\n"
    "         or none. With --order, a licence with the terms of the order\n"
    "         KEY (order add) on one of its seats; a computer that holds one\n"
    "         already (the same System Ids) gets its licence again, a computer\n"
    "         beyond the seats is refused; --allow-name-only only when the\n"
    "         order allows it.\n"
    "renew    signs OLD's terms anew (a licence signed with this key, with a\n"
    "         Licence number) with a new number, today's Issued, the dates\n"
    "         given and Supersedes: OLD's number; --request gives the System\n"
    "         Ids of the customer's computer anew (as issue takes them). OLD is\n"
    "         a licence file, or the number of a licence the ledger records.\n"
    "         A licence the ledger shows superseded (renewed or transferred\n"
    "         already) or revoked is refused: renew its successor.\n"
    "transfer moves the seat of the order licence NUMBER holds to the computer\n"
    "         of --id or --request: a licence with NUMBER's terms for its Ids,\n"
    "         Supersedes: NUMBER; refused when the order's transfers in the last\n"
    "         365 days reach its --transfers-per-year.\n"
    "revoke   records in the ledger that the licence NUMBER is taken back, why\n"
    "         (--reason, one line) and by whom; the next revocation list names it.\n"
    "revocations signs the revocation list: a Revoked line for each licence\n"
    "         revoked, and for each superseded by a renewal or a transfer (\"L-1;\n"
    "         superseded by L-2\"); Issued now, Sequence one more than the last\n"
    "         list this ledger wrote (1 for the first), Key-Id the key's. The\n"
    "         list is recorded in the ledger; written to FILE (never\n"
    "         overwritten) or to standard output. Programs check licences\n"
    "         against it (verify --revocations).\n"
    "order    add records a customer's order of N seats (computers that may\n"
    "         hold a licence at once) with the terms of its licences and prints\n"
    "         its key alone, e.g. K7QM-2XRT-9VHD-PW4N-C3ZA-7, which is read in\n"
    "         either case, with or without dashes, a typo caught by its last\n"
    "         character; no transfers unless --transfers-per-year K allows K\n"
    "         in any 365 days. show lists an order's terms, seats, licences and\n"
    "         transfers; list every order with its seats used.\n"
    "ledger   lists the licences recorded: by Id (digits compared), licensee\n"
    "         (part of it; A-Z in either case) or number; as JSON or CSV; with who\n"
    "         issued each, its order, its kind (issued, renewal, transfer) and\n"
    "         its state (live, superseded by a licence, revoked).\n"
    "         copy FROM TO copies a whole ledger (a file, or a postgresql://\n"
    "         URL) into TO, an empty database or a new file: every licence,\n"
    "         order, revocation and revocation list with its number, in one\n"
    "         transaction, committed once the rows of each table are counted\n"
    "         equal; a TO that holds a ledger is refused. FROM is left as it\n"
    "         was (one of an older version is read as upgraded).\n"
    "pubkey   prints the public key of a private key. With --format, the public\n"
    "         key of a private key, or the public key or key ring (PEM public\n"
    "         keys in one file) in KEY.pem, as a constant of that language to\n"
    "         paste into the program: the definition in the example's\n"
    "         vendor_key.h, vendor_key.hpp, vendor_key.inc or vendor_key.py.\n"
    "fingerprint prints SHA256: and the digest of a key (the same for both halves);\n"
    "         every licence issued names its key so (Key-Id).\n"
    "verify   checks the licence in FILE on this computer, as the licensed\n"
    "         program does, with the key or key ring (PEM public keys in one\n"
    "         file) of --key; --any-source accepts a machine reading that did\n"
    "         not come from the operating system itself (without it, Linux\n"
    "         needs the kernel's own sysfs and the initial user namespace:\n"
    "         not rootless containers, unshare -U, bubblewrap or Flatpak);\n"
    "         --allow-name-only accepts a match on the computer name alone\n"
    "         (entry 0), which any computer of that name gives; --release-date\n"
    "         checks the licence's Updates-Until for a program released then;\n"
    "         --revocations checks it against the vendor's revocation list LIST\n"
    "         as a program that holds the list does: REVOKED when LIST names\n"
    "         the licence, TAMPERED when LIST does not verify with the key ring.\n"
    "show     prints the fields of a licence WITHOUT checking its signature;\n"
    "         --json as one JSON object (\"checked\": false).\n"
    "serve    (Linux) the licence service over HTTP, or HTTPS with --tls-cert and\n"
    "         --tls-key (an owner-only key), on ADDRESS:PORT (127.0.0.1:8080,\n"
    "         [::1]:8080; port 0: a free one, which the log's first line names),\n"
    "         until SIGTERM or SIGINT. --tokens FILE: one NAME ROLE HASH a line,\n"
    "         writable by its owner alone. --key signs the licences customers\n"
    "         activate on their order's key (POST /v1/activations); its\n"
    "         passphrase from --passphrase-file or the systemd credential\n"
    "         passphrase, never asked; a key others may read is refused. One log\n"
    "         line per request on standard error. See docs/service.md.\n"
    "token    new NAME ROLE prints a new token on standard output, once, and\n"
    "         its line for the tokens file on standard error.\n"
    "--server (Linux) does the command on the licence service at URL (http:// or\n"
    "         https://; SYSTEMID_SERVER when no --server is given) instead of\n"
    "         with a key and a ledger here: the server signs and records. The\n"
    "         token is the first line of --token-file FILE, readable by its\n"
    "         owner alone (issue --order needs none); --server-ca FILE is the\n"
    "         CA the server's certificate is checked against, else the\n"
    "         system's. Refusals of the server exit 65 with its message.\n"
    "\n"
    "Exit status: verify: the outcome, 0 VALID to 12 UPDATES_ENDED, 15 REVOKED;\n"
    "show: 6 for a malformed licence. 64 usage error; 65 a value, key or\n"
    "passphrase refused; 66 a file could not be read; 69 no ledger on this\n"
    "computer; 70 the key could not be made or used, or memory ran short; 73 a\n"
    "file to be written exists already; 74 the output (a licence or the ledger)\n"
    "could not be written.\n"
    "serve: 0 once stopped by a signal; 69 when it cannot listen.\n"
    "--server: 69 when the server cannot be reached (not found, refused, TLS,\n"
    "time-out) or cannot answer; 77 when it refuses the token (unknown, or a role\n"
    "that may not do the command).\n";

}  // namespace

int Usage(std::ostream& err) {
  err << kUsage;
  return kExitUsage;
}

int Usage(std::ostream& err, std::string_view problem) {
  err << problem << ".\n";
  return Usage(err);
}

int Refuse(std::ostream& err, int code, std::string_view what, std::string_view because) {
  err << what << "; nothing was written";
  if (!because.empty()) err << " (" << because << ")";
  err << ".\n";
  return code;
}

int RefuseAfter(std::ostream& err, int code, std::string_view sentences) {
  err << sentences << "Nothing was written.\n";
  return code;
}

int Run(std::span<const std::string_view> args, SystemSource& source, const Clock& now,
        std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
#ifdef SYSID_LICENCE_CLIENT
  const char* server = std::getenv(client::kServerVariable);
  if (client::ForServer(args, server)) {
    try {
      return client::RemoteCommand(args, server, now, out, err);
    } catch (const std::bad_alloc&) {
      err << "The program ran short of memory.\n";
      return kExitSoftware;
    }
  }
#else
  if (args[0] == "--server" || args[0] == "--token-file" || args[0] == "--server-ca") {
    err << "systemid-licence " << args[0] << " (the licence server's client) is in the Linux "
        << "build only.\n";
    return kExitUsage;
  }
#endif
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest = args.subspan(1);
  try {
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
    if (command == "renew") return Renew(rest, now, out, err);
    if (command == "revoke") return Revoke(rest, now, out, err);
    if (command == "revocations") return WriteRevocations(rest, now, out, err);
    if (command == "order") return OrderCommand(rest, now, out, err);
    if (command == "transfer") return Transfer(rest, now, out, err);
    if (command == "ledger" && !rest.empty() && rest[0] == "copy") {
      return CopyLedger(rest.subspan(1), out, err);
    }
    if (command == "ledger") return ListLedger(rest, out, err);
    if (command == "verify") return Verify(rest, source, now, out, err);
    if (command == "show") return Show(rest, out, err);
    if (command == "pubkey") return Pubkey(rest, out, err);
    if (command == "fingerprint") return FingerprintOf(rest, out, err);
#ifdef SYSID_LICENCE_SERVICE
    if (command == "serve") return service::ServeCommand(rest, now, out, err);
    if (command == "token") return service::TokenCommand(rest, out, err);
#else
    if (command == "serve" || command == "token") {
      err << "systemid-licence " << command << " is in the Linux build only.\n";
      return kExitUsage;
    }
#endif
    return Usage(err);
  } catch (const std::bad_alloc&) {
    err << "The program ran short of memory.\n";
    return kExitSoftware;
  }
}

}  // namespace sysid::licence_tool
