// issue: a licence signed for the System Ids given.
#include <span>
#include <string>
#include <vector>

#include "licence_tool/commands.h"
#include "licence_tool/files.h"
#include "licence_tool/keys.h"
#include "licence_tool/options.h"
#include "sysid/licence.h"
#include "sysid/signature.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

using licence::Field;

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
    fields.push_back({"Not-Before", std::string(*v)});
  }
  if (const auto v = options.One("--expires")) {
    const std::optional<std::int64_t> expires = DateOption("--expires", *v, true, err);
    if (!expires) return kExitRefused;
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

}  // namespace sysid::licence_tool
