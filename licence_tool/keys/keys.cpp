// keygen, and the passphrase that protects a private key.
#include "licence_tool/keys/keys.h"

#include <filesystem>
#include <span>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/cli/terminal.h"
#include "licence_tool/issuing/issuing.h"
#include "sysid/licence.h"
#include "sysid/signature.h"
#include "sysid/signature_pem.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

namespace fs = std::filesystem;

std::optional<std::string> Fingerprint(std::string_view publicKeyPem) {
  if (!signature::PublicKey::FromPem(publicKeyPem)) return std::nullopt;
  std::string_view label;
  const std::optional<std::string_view> block =
      signature::PemBlock(publicKeyPem, "PUBLIC KEY", "", label);
  if (!block) return std::nullopt;
  // The base64 between the BEGIN and the END line, without its line ends.
  const std::size_t begin = block->find('\n');
  const std::size_t end = block->rfind("-----END");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    return std::nullopt;
  }
  std::string body;
  for (const char c : block->substr(begin + 1, end - begin - 1)) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  const std::optional<std::vector<std::uint8_t>> der = licence::Base64Decode(body);
  if (!der) return std::nullopt;
  const std::optional<std::array<std::uint8_t, 32>> digest = signature::Sha256Digest(*der);
  if (!digest) return std::nullopt;
  return "SHA256:" + licence::Base64Encode(*digest);
}

std::optional<SecretString> ReadPassphrase(std::string_view name, std::ostream& err, int& code) {
  std::optional<SecretString> text;
  if (name == "-") {
    text.emplace();
    text->Reserve(256);
    if (!CurrentConsole().ReadLine(*text)) {
      err << "The passphrase could not be read from standard input.\n";
      code = kExitNoInput;
      return std::nullopt;
    }
  } else {
    text = ReadSecretInput(name, "passphrase file", err, true);
    if (!text) {
      code = kExitNoInput;
      return std::nullopt;
    }
    const std::size_t end = text->view().find('\n');
    if (end != std::string_view::npos) text->Truncate(end);
    if (!text->empty() && text->view().back() == '\r') text->Truncate(text->size() - 1);
  }
  if (text->empty()) {
    err << (name == "-" ? std::string("Standard input")
                        : "The passphrase file " + Quoted(name))
        << " starts with an empty line: an empty passphrase is refused.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  return text;
}

std::optional<SecretString> PassphraseFor(std::string_view keyName, bool encrypted,
                                          std::optional<std::string_view> passphraseFile,
                                          std::ostream& err, int& code) {
  if (passphraseFile) return ReadPassphrase(*passphraseFile, err, code);
  SecretString passphrase;
  Console& console = CurrentConsole();
  if (encrypted && console.IsTerminal()) {
    passphrase.Reserve(256);
    if (!console.ReadHidden("Passphrase for the private key " + Quoted(keyName) + ": ",
                            passphrase)) {
      err << "The passphrase could not be read from the terminal.\n";
      code = kExitNoInput;
      return std::nullopt;
    }
  }
  return passphrase;
}

namespace {

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The new key's passphrase asked twice at the terminal; an empty one for
// none. nullopt, with the message and `code`, when it could not be read or
// the two did not match.
std::optional<SecretString> AskNewPassphrase(std::ostream& err, int& code) {
  Console& console = CurrentConsole();
  SecretString first;
  SecretString second;
  first.Reserve(256);
  second.Reserve(256);
  if (!console.ReadHidden("Passphrase for the new private key (empty for none): ", first) ||
      (!first.empty() && !console.ReadHidden("The same passphrase again: ", second))) {
    err << "The passphrase could not be read from the terminal; nothing was written.\n";
    code = kExitNoInput;
    return std::nullopt;
  }
  if (!first.empty() && first.view() != second.view()) {
    err << "The two passphrases differ; nothing was written.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  return first;
}

}  // namespace

int Keygen(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 2) {
    return Usage(err, "keygen needs two files: PRIVATE.pem and PUBLIC.pem");
  }
  const std::string_view privateName = options.plain[0];
  const std::string_view publicName = options.plain[1];
  if (PathOf(privateName).lexically_normal() == PathOf(publicName).lexically_normal()) {
    err << "The private and the public key must go to two different files.\n";
    return kExitUsage;
  }
  int code = kExitOk;
  std::optional<SecretString> passphrase;
  if (const auto file = options.One("--passphrase-file")) {
    passphrase = ReadPassphrase(*file, err, code);
  } else if (CurrentConsole().IsTerminal()) {
    passphrase = AskNewPassphrase(err, code);
  } else {
    passphrase.emplace();
  }
  if (!passphrase) return code;
  const bool encrypted = !passphrase->empty();
  if (encrypted && Characters(passphrase->view()) < kMinPassphraseLength) {
    err << "The passphrase is shorter than " << kMinPassphraseLength
        << " characters: refused; nothing was written.\n";
    return kExitRefused;
  }
  for (std::string_view name : {privateName, publicName}) {
    if (Exists(name)) {
      err << Quoted(name) << " exists already; nothing was written (keys are never "
          << "overwritten).\n";
      return kExitExists;
    }
  }
  SecretString privatePem;
  std::string publicPem;
  try {
    const signature::PrivateKey key = signature::PrivateKey::Generate();
    std::string pem = key.ToPem(encrypted ? std::optional<std::string_view>(passphrase->view())
                                          : std::nullopt);
    privatePem = SecretString::Taking(pem);
    publicPem = key.PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The key pair could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  passphrase.reset();
  // What is said once the keys are written is made first: running short
  // after they are written cannot be told as a failure then.
  const std::string warning =
      encrypted ? std::string()
                : "Warning: the private key " + Quoted(privateName) +
                      " is not encrypted: anyone who can read the file can issue licences. Give "
                      "a passphrase (--passphrase-file, or at the terminal) to encrypt it.\n";
  const std::string done =
      "Private key: " + EscapedForTerminal(privateName) +
      (encrypted ? " (encrypted with the passphrase)" : " (not encrypted)") +
      "; keep it offline and never share it.\nPublic key: " + EscapedForTerminal(publicName) +
      "; ship it with the program that checks the licences.\n";
  // The public key first: an interruption leaves both or neither, never a
  // private key alone.
  std::string_view failed;
  const Written written =
      WriteNewPair({publicName, publicPem, false}, {privateName, privatePem.view(), true}, failed);
  switch (written) {
    case Written::kOk: break;
    case Written::kExists:
      err << Quoted(failed) << " exists already; nothing was written.\n";
      return kExitExists;
    case Written::kFailed:
      err << "The " << (failed == privateName ? "private" : "public") << " key could not be "
          << "written to " << Quoted(failed) << "; nothing was kept.\n";
      return kExitOutput;
  }
  err << warning;
  out << done;
  return kExitOk;
}

int Pubkey(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "pubkey needs one file: PRIVATE.pem");
  int code = kExitOk;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(options.plain[0], options.One("--passphrase-file"), err, code);
  if (!key) return code;
  try {
    out << key->PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The public key could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  return kExitOk;
}

int FingerprintOf(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "fingerprint needs one file: KEY.pem");
  const std::string_view name = options.plain[0];
  std::string publicPem;
  {
    const std::optional<SecretString> text = ReadSecretInput(name, "key", err, false);
    if (!text) return kExitNoInput;
    std::string_view label;
    if (signature::PemBlock(text->view(), "PUBLIC KEY", "", label)) {
      publicPem = text->view();
    } else if (!signature::PemBlock(text->view(), "PRIVATE KEY", "ENCRYPTED PRIVATE KEY",
                                    label)) {
      err << "The key " << Quoted(name) << " is neither a public nor a private key in PEM "
          << "form.\n";
      return kExitRefused;
    }
  }
  if (publicPem.empty()) {
    int code = kExitOk;
    const std::optional<signature::PrivateKey> key =
        LoadPrivateKey(name, options.One("--passphrase-file"), err, code);
    if (!key) return code;
    try {
      publicPem = key->PublicKeyPem();
    } catch (const signature::SignatureError& error) {
      err << "The public key could not be made: " << error.what() << "\n";
      return kExitSoftware;
    }
  }
  if (!signature::PublicKey::FromPem(publicPem)) {
    err << "The key " << Quoted(name) << " is not a P-256 public key.\n";
    return kExitRefused;
  }
  const std::optional<std::string> fingerprint = Fingerprint(publicPem);
  if (!fingerprint) {
    err << "The fingerprint could not be made: the program ran short of memory or the "
        << "platform's library failed.\n";
    return kExitSoftware;
  }
  out << *fingerprint << "\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
