// revoke: a licence taken back (refunded, issued in error), recorded in the
// ledger so that the next revocation list names it.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// What is wrong with revoke's command line: its usage status; nullopt
// when nothing is.
std::optional<int> RevokeUsage(const Options& options, std::ostream& err) {
  if (options.plain.size() != 1) return Usage(err, "revoke needs one licence number");
  if (const auto missing = Missing(options, {"--reason"})) return Usage(err, *missing);
  return std::nullopt;
}

// Whether the licence `number` may be revoked: recorded, and neither
// revoked nor superseded already. The exit status, with the message.
int CheckRevocable(Ledger& ledger, const std::string& number, const std::string& file,
                   std::ostream& err) {
  std::string why;
  std::optional<LedgerRecord> record;
  if (!ledger.Find(number, record, why)) return LedgerFailed(err, why);
  const std::string named = EscapedForTerminal(number);
  if (!record) {
    return Refuse(err, kExitRefused,
                  "No licence " + named + " is recorded in the ledger " + LedgerName(file));
  }
  if (record->revocation) {
    return Refuse(err, kExitRefused,
                  named + " was revoked already, on " + record->revocation->revokedAt + " (" +
                      EscapedForTerminal(record->revocation->reason) + ")");
  }
  if (record->supersededBy) {
    const std::string next = EscapedForTerminal(*record->supersededBy);
    return Refuse(err, kExitRefused,
                  named + " is superseded by " + next +
                      " already, and every revocation list names it; to take the licence back, "
                      "revoke " +
                      next);
  }
  return kExitOk;
}

}  // namespace

int Revoke(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
           std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--reason", "--ledger", "--issuer"};
  std::string problem;
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (const auto usage = RevokeUsage(options, err)) return *usage;
  const std::optional<std::string> reason =
      OneLineOption("--reason", *options.One("--reason"), err);
  if (!reason) return kExitRefused;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  const LedgerChoice choice{.file = options.Text("--ledger"), .none = false};
  int code = kExitOk;
  const std::unique_ptr<Ledger> ledger = OpenToWrite(choice, "the revocation", err, code, true);
  if (!ledger) return code;
  const std::string number(options.plain[0]);
  std::string why;
  std::optional<std::string> file = choice.file;
  if (!file) file = DefaultLedgerFile(why);
  code = CheckRevocable(*ledger, number, file.value_or(""), err);
  if (code != kExitOk) return code;
  const RevocationRecord revocation{number, MomentOf(now()), *reason, issuer};
  if (!ledger->Revoke(revocation, why) || !ledger->Commit(why)) return LedgerFailed(err, why);
  out << EscapedForTerminal(number) << " is revoked: the next revocation list names it "
      << "(systemid-licence revocations).\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
