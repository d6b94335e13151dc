// The licence tool's commands, each given the arguments after its word.
// Each returns the program's exit status (tool.h).
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "licence_tool/cli/tool.h"

namespace sysid::licence_tool {

// The usage text, to `err`; kExitUsage.
int Usage(std::ostream& err);
// `problem` (what is wrong with the command line) on a line of its own, then
// the usage text, to `err`; kExitUsage.
int Usage(std::ostream& err, std::string_view problem);

// A command refused before it wrote anything: `what` (a sentence without
// its stop) and that nothing was written, on `err` -- "WHAT; nothing was
// written.\n", or with `because` "WHAT; nothing was written (BECAUSE).\n".
// Returns `code`, the exit status.
int Refuse(std::ostream& err, int code, std::string_view what, std::string_view because = {});
// The same after `sentences` that end in their own stop and space (or line
// end): "SENTENCES Nothing was written.\n".
int RefuseAfter(std::ostream& err, int code, std::string_view sentences);

// keygen PRIVATE.pem PUBLIC.pem [--passphrase-file FILE]
int Keygen(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
// issue --key PRIVATE.pem --product TEXT --id ID... [...]
int Issue(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err);
// issue --csv FILE --out-dir DIR --key PRIVATE.pem --product TEXT [...]: the
// options given to issue.
struct Options;
int IssueFromCsv(const Options& options, const Clock& now, std::ostream& out,
                 std::ostream& err);
// renew OLD.lic --key PRIVATE.pem [...]
int Renew(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err);
// revoke NUMBER --reason TEXT [--ledger FILE] [--issuer TEXT]
int Revoke(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
           std::ostream& err);
// revocations --key PRIVATE.pem [--passphrase-file FILE] [-o FILE] [--ledger FILE]
int WriteRevocations(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
                     std::ostream& err);
// ledger [--ledger FILE] [--id ID | --licensee TEXT | --licence NUMBER] [--json | --csv]
int ListLedger(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
// ledger copy FROM TO (the arguments after copy)
int CopyLedger(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
// verify --key PUBLIC.pem --product TEXT [...] FILE
int Verify(std::span<const std::string_view> args, SystemSource& source, const Clock& clock,
           std::ostream& out, std::ostream& err);
// pubkey PRIVATE.pem [--passphrase-file FILE]
// pubkey --format c|cpp|pascal|python KEY.pem [--passphrase-file FILE]
int Pubkey(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
// fingerprint KEY.pem [--passphrase-file FILE]
int FingerprintOf(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);
// show FILE
int Show(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool
