// The licence tool's command line: its usage and its commands.
#include "licence_tool/tool.h"

#include <new>

#include "licence_tool/commands.h"
#include "sysid/licence_check.h"

namespace sysid::licence_tool {
namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  systemid-licence keygen PRIVATE.pem PUBLIC.pem [--passphrase-file FILE]\n"
    "  systemid-licence issue --key PRIVATE.pem [--passphrase-file FILE] --product TEXT\n"
    "                   --id ID [--id ID...] [--licensee TEXT] [--licence TEXT]\n"
    "                   [--not-before DATE] [--expires DATE] [--updates-until DATE]\n"
    "                   [--feature NAME...] [--public-key PUBLIC.pem] [-o FILE]\n"
    "  systemid-licence pubkey PRIVATE.pem [--passphrase-file FILE]\n"
    "  systemid-licence fingerprint KEY.pem [--passphrase-file FILE]\n"
    "  systemid-licence verify --key PUBLIC.pem --product TEXT [--now DATE] [--any-source]\n"
    "                          [--allow-name-only] [--release-date DATE] FILE\n"
    "  systemid-licence show FILE\n"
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
    "         expire by it). --public-key refuses a private key that is not the\n"
    "         pair of the public key shipped. An encrypted key's passphrase is\n"
    "         asked at the terminal when no --passphrase-file is given.\n"
    "pubkey   prints the public key of a private key.\n"
    "fingerprint prints SHA256: and the digest of a key (the same for both halves).\n"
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
    "66 a file could not be read; 70 the key could not be made or used, or memory\n"
    "ran short; 73 a\n"
    "file to be written exists already; 74 the output could not be written.\n";

}  // namespace

int Usage(std::ostream& err) {
  err << kUsage;
  return kExitUsage;
}

int Usage(std::ostream& err, std::string_view problem) {
  err << problem << ".\n";
  return Usage(err);
}

std::string DayOf(std::int64_t time) { return licence::DayText(time); }

int Run(std::span<const std::string_view> args, SystemSource& source, const Clock& now,
        std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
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
    if (command == "verify") return Verify(rest, source, now, out, err);
    if (command == "show") return Show(rest, out, err);
    if (command == "pubkey") return Pubkey(rest, out, err);
    if (command == "fingerprint") return FingerprintOf(rest, out, err);
    return Usage(err);
  } catch (const std::bad_alloc&) {
    err << "The program ran short of memory.\n";
    return kExitSoftware;
  }
}

}  // namespace sysid::licence_tool
