// revoke: a licence taken back (refunded, issued in error), recorded in the
// ledger so that the next revocation list names it.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/revocations/revocations.h"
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
// revoked nor superseded already. The exit status, with the message and
// in `refused` why not.
int CheckRevocable(Ledger& ledger, const std::string& number, const std::string& file,
                   RevokeOutcome& refused, std::ostream& err) {
  std::string why;
  std::optional<LedgerRecord> record;
  if (!ledger.Find(number, record, why)) return LedgerFailed(err, why);
  const std::string named = EscapedForTerminal(number);
  refused = RevokeOutcome::kAlready;
  if (!record) {
    refused = RevokeOutcome::kUnknown;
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

Revoked RevokeLicence(const LedgerChoice& choice, const std::string& number,
                      const std::string& reason, const std::optional<std::string>& issuer,
                      std::int64_t now, std::ostream& err) {
  Revoked revoked;
  const std::unique_ptr<Ledger> ledger =
      OpenToWrite(choice, "the revocation", err, revoked.code, true);
  if (!ledger) return revoked;
  std::string why;
  std::optional<std::string> file = choice.file;
  if (!file) file = DefaultLedgerFile(why);
  RevokeOutcome refused = RevokeOutcome::kFailed;
  revoked.code = CheckRevocable(*ledger, number, file.value_or(""), refused, err);
  if (revoked.code != kExitOk) {
    revoked.outcome = refused;
    return revoked;
  }
  const RevocationRecord revocation{number, MomentOf(now), reason, issuer};
  if (!ledger->Revoke(revocation, why) || !ledger->Commit(why)) {
    revoked.code = LedgerFailed(err, why);
    return revoked;
  }
  revoked.outcome = RevokeOutcome::kRevoked;
  revoked.revokedAt = revocation.revokedAt;
  return revoked;
}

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
  const std::string number(options.plain[0]);
  const Revoked revoked =
      RevokeLicence(LedgerChoice{.file = options.Text("--ledger"), .none = false}, number,
                    *reason, issuer, now(), err);
  if (revoked.outcome != RevokeOutcome::kRevoked) return revoked.code;
  out << EscapedForTerminal(number) << " is revoked: the next revocation list names it "
      << "(systemid-licence revocations).\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
