// issue: a licence signed for the System Ids given.
#include "licence_tool/issuing/issuing.h"

#include <iterator>
#include <span>
#include <sstream>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/requests.h"
#include "licence_tool/keys/key_pair.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/recording.h"
#include "licence_tool/orders/orders.h"
#include "sysid/licence/calendar.h"
#include "sysid/crypto/secret.h"
#include "sysid/licence/check.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

using licence::Field;

namespace {

// Whether the Expires date `expires` fits: not before Not-Before, not
// already past at `issuedAt`. False with the message.
bool ExpiresFits(const Terms& terms, std::int64_t expires, std::optional<std::int64_t> notBefore,
                 std::int64_t issuedAt, const TermOptions& names, std::ostream& err) {
  if (notBefore && expires < *notBefore) {
    err << names.expires << " " << Quoted(*terms.expires) << " is before " << names.notBefore
        << ".\n";
    return false;
  }
  // A licence that is over before it is sent is a mistake, but for tests.
  if (expires < issuedAt && !terms.allowPast) {
    if (names.expiresPastHint.empty()) {
      err << names.expires << " " << Quoted(*terms.expires) << " is already past";
      if (!names.allowPast.empty()) {
        err << ": give " << names.allowPast
            << " to issue a licence already expired, for tests";
      }
      err << ".\n";
    } else {
      err << names.expires << ", " << EscapedForTerminal(*terms.expires)
          << ", is already past: " << names.expiresPastHint << ".\n";
    }
    return false;
  }
  return true;
}

// The Not-Before, Expires and Updates-Until fields of `terms`, each a
// date, added to `fields`. False with the message.
bool AddDates(const Terms& terms, std::int64_t issuedAt, const TermOptions& names,
              std::vector<Field>& fields, std::ostream& err) {
  std::optional<std::int64_t> notBefore;
  if (terms.notBefore) {
    notBefore = DateOption(names.notBefore, *terms.notBefore, false, err, issuedAt);
    if (!notBefore) return false;
    fields.push_back({"Not-Before", DateText(*terms.notBefore, issuedAt)});
  }
  if (terms.expires) {
    const std::optional<std::int64_t> expires =
        DateOption(names.expires, *terms.expires, true, err, issuedAt);
    if (!expires || !ExpiresFits(terms, *expires, notBefore, issuedAt, names, err)) return false;
    fields.push_back({"Expires", DateText(*terms.expires, issuedAt)});
  }
  if (terms.updatesUntil) {
    if (!DateOption(names.updatesUntil, *terms.updatesUntil, true, err, issuedAt)) return false;
    fields.push_back({"Updates-Until", DateText(*terms.updatesUntil, issuedAt)});
  }
  return true;
}

// A System-Id field for each Id of `terms`, in its canonical form. False
// with the message for one that is none.
bool AddIds(const Terms& terms, const TermOptions& names, std::vector<Field>& fields,
            std::ostream& err) {
  for (const std::string& id : terms.ids) {
    const std::optional<std::string> canonical = licence::CanonicalSystemId(id);
    if (!canonical) {
      err << names.id << " " << Quoted(id) << " is not a System Id as systemid shows it "
          << "(groups of four hexadecimal digits separated by dashes).\n";
      return false;
    }
    fields.push_back({"System-Id", *canonical});
  }
  return true;
}

}  // namespace

bool ExpiredAt(const Terms& terms, std::int64_t issuedAt) {
  if (!terms.expires) return false;
  std::ostringstream ignored;
  const std::optional<std::int64_t> expires =
      DateOption("--expires", *terms.expires, true, ignored, issuedAt);
  return expires && *expires < issuedAt;
}

std::optional<std::vector<Field>> FieldsOf(const Terms& terms, std::int64_t issuedAt,
                                           std::ostream& err, int& code,
                                           const TermOptions& names) {
  code = kExitRefused;
  std::vector<Field> fields;
  fields.push_back({"Product", terms.product});
  if (terms.licensee) fields.push_back({"Licensee", *terms.licensee});
  if (terms.licence) fields.push_back({"Licence", *terms.licence});
  if (terms.supersedes) fields.push_back({"Supersedes", *terms.supersedes});
  fields.push_back({"Issued", calendar::DayText(issuedAt)});
  if (!AddDates(terms, issuedAt, names, fields, err)) return std::nullopt;
  for (const std::string& feature : terms.features) fields.push_back({"Feature", feature});
  if (!AddIds(terms, names, fields, err)) return std::nullopt;
  if (terms.keyId) fields.push_back({"Key-Id", *terms.keyId});
  std::string why;
  if (!licence::CheckFields(fields, why)) {
    err << "The licence would not read back as given: " << EscapedForTerminal(why) << "\n";
    return std::nullopt;
  }
  code = kExitOk;
  return fields;
}

std::optional<std::string> SignLicence(const std::vector<Field>& fields,
                                       const signature::PrivateKey& key, std::ostream& err,
                                       int& code) {
  code = kExitSoftware;
  try {
    const std::string signedBytes = licence::SignedBytes(fields);
    const std::span<const std::uint8_t> message(
        reinterpret_cast<const std::uint8_t*>(signedBytes.data()), signedBytes.size());
    const std::vector<std::uint8_t> sig = key.Sign(message);
    std::string text = licence::Format(fields, sig);
    // Self-check: the licence reads back as these fields and verifies with
    // this key's public key.
    const std::optional<signature::PublicKey> publicKey =
        signature::PublicKey::FromPem(key.PublicKeyPem());
    std::string parseWhy;
    const std::optional<licence::Licence> back = licence::Parse(text, parseWhy);
    const signature::Verification verified =
        publicKey && back && back->signature ? publicKey->Verify(message, *back->signature)
                                             : signature::Verification::kInvalid;
    if (verified == signature::Verification::kFailed) {
      Refuse(err, code,
             "The licence made could not be checked: the program ran short of memory or the "
             "platform's library failed");
      return std::nullopt;
    }
    if (!publicKey || !back || back->fields != fields ||
        verified != signature::Verification::kValid) {
      Refuse(err, code, "The licence made did not verify with the key's own public key");
      return std::nullopt;
    }
    // A program's key ring finds the key by the library's fingerprint.
    if (back->keyId && back->keyId != licence::KeyFingerprint(key.PublicKeyPem())) {
      Refuse(err, code, "The licence's Key-Id is not the fingerprint of the key that signed it");
      return std::nullopt;
    }
    code = kExitOk;
    return text;
  } catch (const signature::SignatureError& failure) {
    err << "The licence could not be signed: " << failure.what() << "\n";
    return std::nullopt;
  }
}

int WriteLicence(std::string_view text, std::optional<std::string_view> file, std::ostream& out,
                 std::ostream& err) {
  if (!file) {
    out << text;
    return kExitOk;
  }
  switch (WriteNewFile(*file, text, false)) {
    case Written::kOk: return kExitOk;
    case Written::kExists: return Refuse(err, kExitExists, Quoted(*file) + " exists already");
    case Written::kFailed:
      err << "The licence could not be written to " << Quoted(*file) << ".\n";
      return kExitOutput;
  }
  return kExitOutput;
}

namespace {

// What is wrong with issue's command line, for a table and one licence
// alike: its usage status; nullopt when nothing is.
std::optional<int> IssueUsage(const Options& options, std::ostream& err) {
  if (!options.plain.empty()) {
    return Usage(err, "issue takes no file but -o FILE: " + Quoted(options.plain[0]));
  }
  if (const auto twice = TwoFromStandardInput(options, {"--passphrase-file", "--request"})) {
    return Usage(err, *twice);
  }
  if (const auto missing = Missing(options, {"--key", "--product"})) return Usage(err, *missing);
  return std::nullopt;
}

// What is wrong with the command line of one licence: its usage status;
// nullopt when nothing is.
std::optional<int> OneLicenceUsage(const Options& options, std::ostream& err) {
  if (options.All("--id").empty() && !options.One("--request")) {
    return Usage(err, "--id or --request is needed");
  }
  if (options.Flag("--allow-name-only") && !options.One("--request")) {
    return Usage(err, "--allow-name-only needs --request");
  }
  return std::nullopt;
}

// The terms the options give, with the Ids typed. nullopt, with the
// message, for a feature that is not one word.
std::optional<Terms> TypedTerms(const Options& options, std::ostream& err) {
  Terms terms;
  terms.product = *options.Text("--product");
  terms.licensee = options.Text("--licensee");
  terms.licence = options.Text("--licence");
  terms.notBefore = options.Text("--not-before");
  terms.expires = options.Text("--expires");
  terms.updatesUntil = options.Text("--updates-until");
  terms.allowPast = options.Flag("--allow-past");
  std::optional<std::vector<std::string>> features = FeaturesOf(options, err);
  if (!features) return std::nullopt;
  terms.features = std::move(*features);
  for (std::string_view id : options.All("--id")) terms.ids.emplace_back(id);
  return terms;
}

}  // namespace

void TellExpired(const Terms& terms, std::int64_t issuedAt, std::string_view which,
                 std::ostream& err) {
  if (!ExpiredAt(terms, issuedAt)) return;
  err << "Note: " << which << " has already expired (Expires " << EscapedForTerminal(*terms.expires)
      << "), as --allow-past lets it: for tests; a program refuses it as expired.\n";
}

std::optional<std::vector<std::string>> FeaturesOf(const Options& options, std::ostream& err) {
  return CheckedFeatures(std::vector<std::string>(options.All("--feature").begin(),
                                                  options.All("--feature").end()),
                         err);
}

std::optional<std::vector<std::string>> CheckedFeatures(const std::vector<std::string>& given,
                                                        std::ostream& err) {
  std::vector<std::string> features;
  for (const std::string& feature : given) {
    // One word: tables and the ledger give features apart by spaces.
    if (feature.find_first_of(", \t\r\n\v\f") != std::string_view::npos) {
      err << "--feature " << Quoted(feature) << " holds a comma or a space: a feature is one "
          << "word; give each feature with a --feature of its own.\n";
      return std::nullopt;
    }
    features.emplace_back(feature);
  }
  return features;
}

int JoinRequest(const Options& options, Terms& terms, std::optional<request::Request>& request,
                std::ostream& err) {
  int code = kExitOk;
  if (const auto file = options.One("--request")) {
    request = ReadRequest(*file, err, code);
    if (!request) return code;
  }
  std::optional<std::vector<std::string>> ids = IdsToIssue(
      terms.ids, request ? &*request : nullptr, options.Flag("--allow-name-only"), err, code);
  if (!ids) return code;
  terms.ids = std::move(*ids);
  return kExitOk;
}

std::optional<signature::PrivateKey> SigningKey(const Options& options, std::ostream& err,
                                                int& code) {
  std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return std::nullopt;
  if (const auto shipped = options.One("--public-key")) {
    code = CheckKeyPair(*key, *options.One("--key"), *shipped, err);
    if (code != kExitOk) return std::nullopt;
  }
  return key;
}

int Issue(std::span<const std::string_view> args, const Clock& now, std::ostream& out,
          std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {
      "--key",        "--passphrase-file", "--product",       "--licensee", "--licence",
      "--not-before", "--expires",         "--updates-until", "-o",         "--ledger",
      "--csv",        "--out-dir",         "--public-key",    "--request",  "--issuer",
      "--order",      "--file-name"};
  constexpr std::string_view repeated[] = {"--id", "--feature"};
  constexpr std::string_view flags[] = {"--allow-name-only", "--no-ledger", "--allow-past"};
  std::string problem;
  if (!ParseOptions(args, single, repeated, flags, options, &problem)) return Usage(err, problem);
  if (options.One("--order")) return IssueOnOrder(options, now, out, err);
  if (const auto usage = IssueUsage(options, err)) return *usage;
  if (options.One("--csv") || options.One("--out-dir") || options.One("--file-name")) {
    return IssueFromCsv(options, now, out, err);
  }
  if (const auto usage = OneLicenceUsage(options, err)) return *usage;
  const std::optional<LedgerChoice> ledger = LedgerChoiceOf(options, err);
  if (!ledger) return kExitUsage;
  std::optional<Terms> terms = TypedTerms(options, err);
  if (!terms) return kExitRefused;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  // The request's adapter Ids join the typed ones.
  std::optional<request::Request> request;
  int code = JoinRequest(options, *terms, request, err);
  if (code != kExitOk) return code;
  const std::int64_t issuedAt = now();
  TermOptions names;
  names.allowPast = "--allow-past";
  if (!FieldsOf(*terms, issuedAt, err, code, names)) return code;
  const std::optional<signature::PrivateKey> key = SigningKey(options, err, code);
  if (!key) return code;
  TellExpired(*terms, issuedAt, "this licence", err);
  LicenceToSign toSign;
  toSign.names = names;
  toSign.terms = std::move(*terms);
  if (request) toSign.request = request::Write(*request);
  toSign.issuer = issuer;
  return SignRecordAndDeliverOne(toSign, issuedAt, *key, *ledger, options.One("-o"), out, err);
}

}  // namespace sysid::licence_tool
