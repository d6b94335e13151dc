// renew: a licence with an old one's terms, new dates and a new number,
// that says which licence it supersedes.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/licence/check.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// What is wrong with renew's command line: its usage status; nullopt when
// nothing is.
std::optional<int> RenewUsage(const Options& options, std::ostream& err) {
  if (options.plain.size() != 1) return Usage(err, "renew needs one licence file: OLD");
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

// The old licence `text` (of the file `oldName`), when `key` signed it:
// only a licence this key signed is renewed by it. nullopt, with the
// message and `code`, otherwise.
std::optional<licence::Licence> SignedWithKey(const std::string& text, std::string_view oldName,
                                              const signature::PrivateKey& key,
                                              std::ostream& err, int& code) {
  licence::Licence old;
  switch (licence::VerifySigned(text, key.PublicKeyPem(), old)) {
    case licence::Signed::kVerified: return old;
    case licence::Signed::kRefused:
      err << "The licence " << Quoted(oldName) << " is not a well-formed licence signed with "
          << "this key; it is not renewed.\n";
      code = kExitRefused;
      return std::nullopt;
    case licence::Signed::kFailed:
      err << "The licence " << Quoted(oldName) << " could not be checked (the platform's "
          << "signature check failed).\n";
      code = kExitSoftware;
      return std::nullopt;
  }
  code = kExitSoftware;
  return std::nullopt;
}

// The first value of the field `name` of `old`.
std::optional<std::string> FirstValue(const licence::Licence& old, std::string_view name) {
  const std::vector<std::string_view> values = licence::Values(old, name);
  if (values.empty()) return std::nullopt;
  return std::string(values.front());
}

// The licence that renews `old` (of the file `oldName`): its terms, with the
// number and the end dates the options give, and Supersedes: its number.
// nullopt, with the message, for an old licence without a number.
std::optional<LicenceToSign> RenewalOf(const licence::Licence& old, std::string_view oldName,
                                       const Options& options, std::ostream& err) {
  // Supersedes names the old licence by its number: without one there is
  // nothing a renewal could name, so none is made.
  const std::optional<std::string> oldNumber = FirstValue(old, "Licence");
  if (!oldNumber) {
    err << "The licence " << Quoted(oldName) << " has no Licence number, so a renewal "
        << "could not say which licence it supersedes; issue a new licence with 'issue' "
        << "instead.\n";
    return std::nullopt;
  }
  LicenceToSign toSign;
  Terms& terms = toSign.terms;
  terms.product = old.product;
  terms.licensee = FirstValue(old, "Licensee");
  terms.licence = options.Text("--licence");
  terms.supersedes = oldNumber;
  terms.notBefore = FirstValue(old, "Not-Before");
  // The old licence's end dates, unless new ones are given.
  terms.expires = options.Text("--expires");
  if (!terms.expires) {
    terms.expires = FirstValue(old, "Expires");
    toSign.names.expires = "the old licence's Expires date";
    toSign.names.expiresPastHint = "give --expires";
  }
  terms.updatesUntil = options.Text("--updates-until");
  if (!terms.updatesUntil) terms.updatesUntil = FirstValue(old, "Updates-Until");
  terms.features = old.features;
  terms.ids = old.systemIds;
  toSign.names.notBefore = "the old licence's Not-Before";
  toSign.names.id = "the old licence's System-Id";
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

}  // namespace

int Renew(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key",    "--passphrase-file", "--expires",
                                         "--updates-until", "-o",        "--ledger",
                                         "--licence", "--request"};
  constexpr std::string_view flags[] = {"--no-ledger", "--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = RenewUsage(options, err)) return *usage;
  const std::optional<LedgerChoice> ledger = RenewalLedger(options, err);
  if (!ledger) return kExitUsage;
  const std::string_view oldName = options.plain[0];
  const std::optional<std::string> oldText =
      ReadInput(oldName, "licence file", err, licence::kMaxLicenceSize);
  if (!oldText) return kExitNoInput;
  int code = kExitOk;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;
  const std::optional<licence::Licence> old = SignedWithKey(*oldText, oldName, *key, err, code);
  if (!old) return code;
  std::optional<LicenceToSign> toSign = RenewalOf(*old, oldName, options, err);
  if (!toSign) return kExitRefused;
  code = TakeRequestIds(options, *toSign, err);
  if (code != kExitOk) return code;
  const std::int64_t issuedAt = now();
  if (!FieldsOf(toSign->terms, issuedAt, err, code, toSign->names)) return code;
  return SignRecordAndDeliverOne(*toSign, issuedAt, *key, *ledger, options.One("-o"), out, err);
}

}  // namespace sysid::licence_tool
