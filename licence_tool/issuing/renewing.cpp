// renew: a licence with an old one's terms, new dates and a new number,
// that says which licence it supersedes.
#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/licence_check.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

int Renew(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key",    "--passphrase-file", "--expires",
                                         "--updates-until", "-o",        "--ledger",
                                         "--licence", "--request"};
  constexpr std::string_view flags[] = {"--no-ledger", "--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "renew needs one licence file: OLD");
  if (const auto twice = TwoFromStandardInput(options, {"--passphrase-file", "--request"})) {
    return Usage(err, *twice);
  }
  if (const auto missing = Missing(options, {"--key"})) return Usage(err, *missing);
  if (options.flags["--allow-name-only"] && !options.One("--request")) {
    return Usage(err, "--allow-name-only needs --request");
  }
  const std::optional<LedgerChoice> ledger = LedgerChoiceOf(options, err);
  if (!ledger) return kExitUsage;
  if (ledger->none && !options.One("--licence")) {
    err << "Without a ledger (--no-ledger) the renewed licence needs its number: give "
        << "--licence NUMBER.\n";
    return kExitUsage;
  }
  const std::string_view oldName = options.plain[0];
  const std::optional<std::string> oldText =
      ReadInput(oldName, "licence file", err, licence::kMaxLicenceSize);
  if (!oldText) return kExitNoInput;
  int code = kExitOk;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;

  // Only a licence this key signed is renewed by it.
  licence::Licence old;
  switch (licence::VerifySigned(*oldText, key->PublicKeyPem(), old)) {
    case licence::Signed::kVerified: break;
    case licence::Signed::kRefused:
      err << "The licence " << Quoted(oldName) << " is not a well-formed licence signed with "
          << "this key; it is not renewed.\n";
      return kExitRefused;
    case licence::Signed::kFailed:
      err << "The licence " << Quoted(oldName) << " could not be checked (the platform's "
          << "signature check failed).\n";
      return kExitSoftware;
  }
  const auto single_ = [&old](std::string_view name) -> std::optional<std::string> {
    const std::vector<std::string_view> values = licence::Values(old, name);
    if (values.empty()) return std::nullopt;
    return std::string(values.front());
  };
  // Supersedes names the old licence by its number: without one there is
  // nothing a renewal could name, so none is made.
  const std::optional<std::string> oldNumber = single_("Licence");
  if (!oldNumber) {
    err << "The licence " << Quoted(oldName) << " has no Licence number, so a renewal "
        << "could not say which licence it supersedes; issue a new licence with 'issue' "
        << "instead.\n";
    return kExitRefused;
  }
  const auto option = [&options](const char* name) -> std::optional<std::string> {
    const std::optional<std::string_view> value = options.One(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  Order order;
  Terms& terms = order.terms;
  terms.product = old.product;
  terms.licensee = single_("Licensee");
  terms.licence = option("--licence");
  terms.supersedes = oldNumber;
  terms.notBefore = single_("Not-Before");
  // The old licence's end dates, unless new ones are given.
  terms.expires = option("--expires");
  if (!terms.expires) {
    terms.expires = single_("Expires");
    order.names.expires = "the old licence's Expires date";
    order.names.expiresPastHint = "give --expires";
  }
  terms.updatesUntil = option("--updates-until");
  if (!terms.updatesUntil) terms.updatesUntil = single_("Updates-Until");
  terms.features = old.features;
  // The System Ids of the old licence, or those of the customer's request
  // (a computer that changed since), which replace them.
  terms.ids = old.systemIds;
  order.names.notBefore = "the old licence's Not-Before";
  order.names.id = "the old licence's System-Id";
  if (const auto file = options.One("--request")) {
    const std::optional<request::Request> request = ReadRequest(*file, err, code);
    if (!request) return code;
    std::optional<std::vector<std::string>> ids =
        IdsToIssue({}, &*request, options.flags["--allow-name-only"], err, code);
    if (!ids) return code;
    terms.ids = std::move(*ids);
    order.names.id = "the request's System-Id";
    order.request = request::Write(*request);
  }

  const std::int64_t issuedAt = now();
  if (!FieldsOf(terms, issuedAt, err, code, order.names)) return code;
  return SignRecordAndDeliver({order}, issuedAt, *key, *ledger,
                              DeliverOne(options.One("-o"), out, err),
                              TakeBackOne(options.One("-o")), err);
}

}  // namespace sysid::licence_tool
