// renew: a licence with an old one's terms, new dates and a new number,
// that says which licence it supersedes.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/issuing/successors.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/orders.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// What is wrong with renew's command line: its usage status; nullopt when
// nothing is.
std::optional<int> RenewUsage(const Options& options, std::ostream& err) {
  if (options.plain.size() != 1) {
    return Usage(err, "renew needs one licence: a file, or a number of the ledger");
  }
  if (const auto twice = TwoFromStandardInput(options, {"--passphrase-file", "--request"})) {
    return Usage(err, *twice);
  }
  if (const auto missing = Missing(options, {"--key"})) return Usage(err, *missing);
  if (options.Flag("--allow-name-only") && !options.One("--request")) {
    return Usage(err, "--allow-name-only needs --request");
  }
  return std::nullopt;
}

// Where the renewal is recorded; nullopt, with the message, when the
// options contradict each other or leave it without a number.
std::optional<LedgerChoice> RenewalLedger(const Options& options, std::ostream& err) {
  std::optional<LedgerChoice> ledger = LedgerChoiceOf(options, err);
  if (ledger && ledger->none && !options.One("--licence")) {
    err << "Without a ledger (--no-ledger) the renewed licence needs its number: give "
        << "--licence NUMBER.\n";
    return std::nullopt;
  }
  return ledger;
}

// The licence that renews `old`: its terms, with the number and the end
// dates the options give, and Supersedes: its number. nullopt, with the
// message, for an old licence without a number.
std::optional<LicenceToSign> RenewalOf(const licence::Licence& old, const OldLicence& named,
                                       const Options& options, std::ostream& err) {
  std::optional<LicenceToSign> toSign = SuccessorOf(old, named, LicenceKind::kRenewal, err);
  if (!toSign) return std::nullopt;
  Terms& terms = toSign->terms;
  terms.licence = options.Text("--licence");
  // The old licence's end dates, unless new ones are given.
  if (const auto expires = options.Text("--expires")) {
    terms.expires = expires;
    toSign->names.expires = TermOptions{}.expires;
  } else {
    toSign->names.expiresPastHint = "give --expires";
  }
  if (const auto updatesUntil = options.Text("--updates-until")) terms.updatesUntil = updatesUntil;
  return toSign;
}

// The System Ids of the customer's request of --request (a computer that
// changed since), when one is given, in place of the old licence's. The
// exit status.
int TakeRequestIds(const Options& options, LicenceToSign& toSign, std::ostream& err) {
  const std::optional<std::string_view> file = options.One("--request");
  if (!file) return kExitOk;
  int code = kExitOk;
  const std::optional<request::Request> request = ReadRequest(*file, err, code);
  if (!request) return code;
  std::optional<std::vector<std::string>> ids =
      IdsToIssue({}, &*request, options.Flag("--allow-name-only"), err, code);
  if (!ids) return code;
  toSign.terms.ids = std::move(*ids);
  toSign.names.id = "the request's System-Id";
  toSign.request = request::Write(*request);
  return kExitOk;
}

// Inside the transaction: a licence superseded or revoked already is not
// renewed (two renewals at once: the second finds the first), and a
// renewal keeps the seat of the order its licence held -- on the same
// computer: moving a seat to another is a transfer, which the order limits.
Admit RenewalAdmit() {
  return [](Ledger& ledger, std::vector<LicenceToSign>& allToSign, std::optional<SignedLicence>&,
            std::ostream& err) -> int {
    LicenceToSign& renewal = allToSign.front();
    const std::string& number = *renewal.terms.supersedes;
    std::optional<LedgerRecord> old;
    const int code = CheckSupersedable(ledger, number, "renew", old, err);
    if (code != kExitOk || !old || !old->orderKey) return code;
    if (!SameMachine(old->ids, renewal.terms.ids)) {
      return Refuse(err, kExitRefused,
                    EscapedForTerminal(number) + " holds a seat of an order: to move it to "
                    "another computer, transfer it (systemid-licence transfer " +
                        EscapedForTerminal(number) + " --request FILE)");
    }
    renewal.orderKey = old->orderKey;
    return kExitOk;
  };
}

}  // namespace

int Renew(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {
      "--key",    "--passphrase-file", "--expires", "--updates-until", "-o",
      "--ledger", "--licence",         "--request", "--issuer"};
  constexpr std::string_view flags[] = {"--no-ledger", "--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = RenewUsage(options, err)) return *usage;
  const std::optional<LedgerChoice> ledger = RenewalLedger(options, err);
  if (!ledger) return kExitUsage;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  int code = kExitOk;
  const std::optional<OldLicence> named = ReadOldLicence(options.plain[0], *ledger, err, code);
  if (!named) return code;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;
  const std::optional<licence::Licence> old = SignedWithKey(*named, *key, err, code);
  if (!old) return code;
  std::optional<LicenceToSign> toSign = RenewalOf(*old, *named, options, err);
  if (!toSign) return kExitRefused;
  toSign->issuer = issuer;
  code = TakeRequestIds(options, *toSign, err);
  if (code != kExitOk) return code;
  const std::int64_t issuedAt = now();
  if (!FieldsOf(toSign->terms, issuedAt, err, code, toSign->names)) return code;
  return SignRecordAndDeliverOne(*toSign, issuedAt, *key, *ledger, options.One("-o"), out, err,
                                 RenewalAdmit());
}

}  // namespace sysid::licence_tool
