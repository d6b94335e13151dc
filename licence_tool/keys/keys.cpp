// keygen, and the passphrase that protects a private key.
#include "licence_tool/keys/keys.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/cli/terminal.h"
#include "sysid/licence/check.h"
#include "sysid/licence/licence.h"
#include "sysid/crypto/signature.h"
#include "sysid/crypto/pem.h"
#include "sysid/id/text.h"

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

std::optional<signature::PrivateKey> LoadPrivateKey(std::string_view keyName,
                                                    std::optional<std::string_view> passphraseFile,
                                                    std::ostream& err, int& code,
                                                    const KeyLoading& loading) {
  unsigned mode = 0;
  const std::optional<SecretString> pem =
      ReadSecretInput(keyName, "private key", err, false, &mode);
  if (!pem) {
    code = kExitNoInput;
    return std::nullopt;
  }
  // A public key is no secret: its mode is no matter, but it cannot sign.
  std::string_view label;
  if (signature::PemBlock(pem->view(), "PUBLIC KEY", "", label)) {
    err << "The key " << Quoted(keyName) << " is a public key; " << loading.keyOption
        << " needs the private key (the first file keygen wrote), which signs.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  if (!loading.unattended && (mode & 077) != 0) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04o", mode);
    err << "Warning: the private key " << Quoted(keyName) << " may be read by others than its "
        << "owner (mode " << shown << "); make it readable by its owner alone (chmod 600).\n";
  }
  const bool encrypted =
      pem->view().find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
  // Before a passphrase is asked for that could not open it.
  if (encrypted && !signature::EncryptedKeysRefusal().empty()) {
    err << "The private key " << Quoted(keyName) << " is encrypted, and "
        << signature::EncryptedKeysRefusal() << ".\n";
    code = kExitRefused;
    return std::nullopt;
  }
  if (loading.unattended) {
    code = kExitRefused;
    if ((mode & 077) != 0) {
      char shown[16];
      std::snprintf(shown, sizeof shown, "%04o", mode);
      err << "The private key " << Quoted(keyName) << " may be read by others than its owner "
          << "(mode " << shown << "): make it its owner's alone (chmod 600).\n";
      return std::nullopt;
    }
    if (encrypted && !passphraseFile) {
      err << "The private key " << Quoted(keyName) << " is encrypted and no passphrase is "
          << "given: give its file with " << loading.passphraseOption
          << " (nothing is asked at a terminal here).\n";
      return std::nullopt;
    }
    if (!encrypted) {
      err << "Warning: the private key " << Quoted(keyName) << " is not encrypted: anyone who "
          << "can read the file can issue licences.\n";
    }
  }
  std::optional<SecretString> passphrase;
  if (loading.unattended) {
    passphrase = passphraseFile ? ReadPassphrase(*passphraseFile, err, code)
                                : std::optional<SecretString>(SecretString());
  } else {
    passphrase = PassphraseFor(keyName, encrypted, passphraseFile, err, code);
  }
  if (!passphrase) return std::nullopt;
  if (encrypted && passphrase->empty()) {
    // Asked at the terminal, and answered with nothing; or not asked.
    err << "The private key " << Quoted(keyName) << " is encrypted and "
        << (CurrentConsole().IsTerminal() ? "the passphrase typed is empty"
                                          : "no passphrase is given")
        << ": give its file with --passphrase-file FILE (- for standard input), or run the "
        << "command at a terminal to be asked for it.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  std::string error;
  std::optional<signature::PrivateKey> key = signature::PrivateKey::FromPem(
      pem->view(),
      passphrase->empty() ? std::nullopt : std::optional<std::string_view>(passphrase->view()),
      error);
  if (!key) {
    err << "The private key " << Quoted(keyName) << " could not be used: "
        << EscapedForTerminal(error) << "\n";
    code = kExitRefused;
  }
  return key;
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
    code = Refuse(err, kExitNoInput, "The passphrase could not be read from the terminal");
    return std::nullopt;
  }
  if (!first.empty() && first.view() != second.view()) {
    code = Refuse(err, kExitRefused, "The two passphrases differ");
    return std::nullopt;
  }
  return first;
}

// What is wrong with keygen's files: not two, or one file twice. The usage
// status; nullopt when nothing is.
std::optional<int> KeygenUsage(const Options& options, std::ostream& err) {
  if (options.plain.size() != 2) {
    return Usage(err, "keygen needs two files: PRIVATE.pem and PUBLIC.pem");
  }
  if (PathOf(options.plain[0]).lexically_normal() == PathOf(options.plain[1]).lexically_normal()) {
    err << "The private and the public key must go to two different files.\n";
    return kExitUsage;
  }
  return std::nullopt;
}

// The new key's passphrase: the one of --passphrase-file, else one asked
// twice at the terminal, else none (empty). nullopt, with the message and
// `code`, when it could not be had or is too short.
std::optional<SecretString> NewKeyPassphrase(const Options& options, std::ostream& err,
                                             int& code) {
  std::optional<SecretString> passphrase;
  if (const auto file = options.One("--passphrase-file")) {
    passphrase = ReadPassphrase(*file, err, code);
  } else if (CurrentConsole().IsTerminal()) {
    passphrase = AskNewPassphrase(err, code);
  } else {
    passphrase.emplace();
  }
  if (!passphrase) return std::nullopt;
  if (!passphrase->empty() && Characters(passphrase->view()) < kMinPassphraseLength) {
    code = Refuse(err, kExitRefused,
                  "The passphrase is shorter than " +
                      DecimalText(static_cast<long long>(kMinPassphraseLength)) +
                      " characters: refused");
    return std::nullopt;
  }
  return passphrase;
}

// A new key pair: the private key as PEM, encrypted with `passphrase`
// unless it is empty, and its public key. The exit status.
int MakeKeyPair(const SecretString& passphrase, SecretString& privatePem, std::string& publicPem,
                std::ostream& err) {
  try {
    const signature::PrivateKey key = signature::PrivateKey::Generate();
    std::string pem =
        key.ToPem(passphrase.empty() ? std::nullopt
                                     : std::optional<std::string_view>(passphrase.view()));
    privatePem = SecretString::Taking(pem);
    publicPem = key.PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The key pair could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  return kExitOk;
}

// Writes the two keys, the public one first: an interruption leaves both
// or neither, never a private key alone. The exit status.
int WriteKeyPair(const NewFileData& publicKey, const NewFileData& privateKey, std::ostream& err) {
  std::string_view failed;
  switch (WriteNewPair(publicKey, privateKey, failed)) {
    case Written::kOk: return kExitOk;
    case Written::kExists: return Refuse(err, kExitExists, Quoted(failed) + " exists already");
    case Written::kFailed:
      err << "The " << (failed == privateKey.name ? "private" : "public") << " key could not be "
          << "written to " << Quoted(failed) << "; nothing was kept.\n";
      return kExitOutput;
  }
  return kExitOutput;
}

// What keygen says once the keys are written: where they are, on `out`,
// and a warning for a private key left unencrypted, on `err`.
struct KeygenReport {
  std::string warning;
  std::string done;
};

KeygenReport ReportOf(std::string_view privateName, std::string_view publicName, bool encrypted) {
  KeygenReport report;
  if (!encrypted) {
    report.warning = "Warning: the private key " + Quoted(privateName) +
                     " is not encrypted: anyone who can read the file can issue licences. Give "
                     "a passphrase (--passphrase-file, or at the terminal) to encrypt it.\n";
  }
  report.done = "Private key: " + EscapedForTerminal(privateName) +
                (encrypted ? " (encrypted with the passphrase)" : " (not encrypted)") +
                "; keep it offline and never share it.\nPublic key: " +
                EscapedForTerminal(publicName) +
                "; ship it with the program that checks the licences.\n";
  return report;
}

// The options of a command on one key file: --passphrase-file, and the
// file. The usage status, saying `needs` for anything but one file;
// nullopt when they are right.
std::optional<int> KeyFileUsage(std::span<const std::string_view> args, std::string_view needs,
                                Options& options, std::ostream& err) {
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, needs);
  return std::nullopt;
}

// The public key, as PEM, of the private key in the file `name`. nullopt,
// with the message and `code`, when it could not be had.
std::optional<std::string> PublicKeyOfPrivate(std::string_view name,
                                              std::optional<std::string_view> passphraseFile,
                                              std::ostream& err, int& code) {
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(name, passphraseFile, err, code, KeyLoading{.keyOption = "pubkey"});
  if (!key) return std::nullopt;
  try {
    return key->PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The public key could not be made: " << error.what() << "\n";
    code = kExitSoftware;
    return std::nullopt;
  }
}

// The public key in the key file `name`, as PEM: the file's own when it is
// a public key, else that of its private key. nullopt, with the message
// and `code`, otherwise.
std::optional<std::string> PublicKeyIn(std::string_view name,
                                       std::optional<std::string_view> passphraseFile,
                                       std::ostream& err, int& code) {
  {
    const std::optional<SecretString> text = ReadSecretInput(name, "key", err, false);
    if (!text) {
      code = kExitNoInput;
      return std::nullopt;
    }
    std::string_view label;
    if (signature::PemBlock(text->view(), "PUBLIC KEY", "", label)) {
      return std::string(text->view());
    }
    if (!signature::PemBlock(text->view(), "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", label)) {
      err << "The key " << Quoted(name) << " is neither a public nor a private key in PEM "
          << "form.\n";
      code = kExitRefused;
      return std::nullopt;
    }
  }
  return PublicKeyOfPrivate(name, passphraseFile, err, code);
}

// The public keys in the key file `name`, as PEM: the file's own when it
// holds public keys (one, or a key ring of several), else that of its
// private key. nullopt, with the message and `code`, otherwise.
std::optional<std::string> PublicKeysIn(std::string_view name,
                                        std::optional<std::string_view> passphraseFile,
                                        std::ostream& err, int& code) {
  constexpr std::string_view kPublicBegin = "-----BEGIN PUBLIC KEY-----";
  std::string text;
  {
    const std::optional<SecretString> read = ReadSecretInput(name, "key", err, false);
    if (!read) {
      code = kExitNoInput;
      return std::nullopt;
    }
    const std::string_view view = read->view();
    const std::size_t first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || view.substr(first).substr(0, kPublicBegin.size()) !=
                                               kPublicBegin) {
      return PublicKeyIn(name, passphraseFile, err, code);
    }
    if (view.find("PRIVATE KEY") != std::string_view::npos) {
      err << "The key " << Quoted(name) << " holds public keys and a private key: give a file "
          << "of public keys alone, or the private key alone.\n";
      code = kExitRefused;
      return std::nullopt;
    }
    text = view;  // public keys only from here on: no secret
  }
  const licence::KeyRing ring = licence::ReadKeyRing(text);
  switch (ring.status) {
    case licence::KeyRing::Status::kRead: return text;
    case licence::KeyRing::Status::kNotAKey:
      err << "The key " << Quoted(name) << " is not a P-256 public key or a key ring of them: "
          << ring.why << ".\n";
      code = kExitRefused;
      return std::nullopt;
    case licence::KeyRing::Status::kFailed: break;
  }
  err << "The key " << Quoted(name) << " could not be read: the program ran short of memory or "
      << "the platform's library failed.\n";
  code = kExitSoftware;
  return std::nullopt;
}

}  // namespace

std::optional<KeyFormat> KeyFormatNamed(std::string_view name) {
  if (name == "c") return KeyFormat::kC;
  if (name == "cpp") return KeyFormat::kCpp;
  if (name == "pascal") return KeyFormat::kPascal;
  if (name == "python") return KeyFormat::kPython;
  return std::nullopt;
}

std::optional<std::string> KeyConstant(std::string_view publicKeysPem, KeyFormat format) {
  // The PEM's lines, without white space around them or empty lines; each
  // a BEGIN or END line or base64, so that no quote or backslash can come
  // into the constant.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < publicKeysPem.size();) {
    std::size_t end = publicKeysPem.find('\n', at);
    if (end == std::string_view::npos) end = publicKeysPem.size();
    std::string_view line = publicKeysPem.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    const bool marker = line == "-----BEGIN PUBLIC KEY-----" || line == "-----END PUBLIC KEY-----";
    const bool base64 = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                               "0123456789+/=") == std::string_view::npos;
    if (!marker && !base64) return std::nullopt;
    lines.push_back(line);
  }
  std::string constant;
  switch (format) {
    case KeyFormat::kC:  // as examples/c/vendor_key.h defines it
      constant = "#define VENDOR_PUBLIC_KEY \\\n";
      for (std::size_t i = 0; i < lines.size(); ++i) {
        constant += "  \"";
        constant += lines[i];
        constant += i + 1 < lines.size() ? "\\n\" \\\n" : "\\n\"\n";
      }
      break;
    case KeyFormat::kCpp:  // as examples/cpp/vendor_key.hpp
      constant = "inline constexpr char kVendorPublicKey[] = R\"(";
      for (const std::string_view line : lines) {
        constant += line;
        constant += '\n';
      }
      constant += ")\";\n";
      break;
    case KeyFormat::kPascal:  // as bindings/pascal/vendor_key.inc
      constant = "const\n  VendorPublicKey =\n";
      for (std::size_t i = 0; i < lines.size(); ++i) {
        constant += "    '";
        constant += lines[i];
        constant += i + 1 < lines.size() ? "'#10 +\n" : "'#10;\n";
      }
      break;
    case KeyFormat::kPython:  // as examples/python/vendor_key.py
      constant = "VENDOR_PUBLIC_KEY = \"\"\"";
      for (const std::string_view line : lines) {
        constant += line;
        constant += '\n';
      }
      constant += "\"\"\"\n";
      break;
  }
  return constant;
}

int Keygen(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  if (const auto usage = KeygenUsage(options, err)) return *usage;
  const std::string_view privateName = options.plain[0];
  const std::string_view publicName = options.plain[1];
  int code = kExitOk;
  if (options.One("--passphrase-file") && !signature::EncryptedKeysRefusal().empty()) {
    return Refuse(err, kExitRefused,
                  "The new private key cannot be encrypted with --passphrase-file: " +
                      std::string(signature::EncryptedKeysRefusal()));
  }
  std::optional<SecretString> passphrase = NewKeyPassphrase(options, err, code);
  if (!passphrase) return code;
  const bool encrypted = !passphrase->empty();
  for (std::string_view name : {privateName, publicName}) {
    if (Exists(name)) {
      return Refuse(err, kExitExists, Quoted(name) + " exists already",
                    "keys are never overwritten");
    }
  }
  SecretString privatePem;
  std::string publicPem;
  code = MakeKeyPair(*passphrase, privatePem, publicPem, err);
  if (code != kExitOk) return code;
  passphrase.reset();
  // What is said once the keys are written is made first: running short
  // after they are written cannot be told as a failure then.
  const KeygenReport report = ReportOf(privateName, publicName, encrypted);
  code = WriteKeyPair({publicName, publicPem, false}, {privateName, privatePem.view(), true}, err);
  if (code != kExitOk) return code;
  err << report.warning;
  out << report.done;
  return kExitOk;
}

int Pubkey(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  constexpr std::string_view single[] = {"--passphrase-file", "--format"};
  if (!ParseOptions(args, single, {}, {}, options, &problem)) return Usage(err, problem);
  const std::optional<std::string_view> formatName = options.One("--format");
  if (options.plain.size() != 1) {
    return Usage(err, formatName ? "pubkey needs one file: KEY.pem"
                                 : "pubkey needs one file: PRIVATE.pem");
  }
  std::optional<KeyFormat> format;
  if (formatName) {
    format = KeyFormatNamed(*formatName);
    if (!format) {
      return Usage(err, "--format " + Quoted(*formatName) + " is not a format: give " +
                            std::string(kKeyFormatNames));
    }
  }
  const std::string_view name = options.plain[0];
  int code = kExitOk;
  if (!format) {
    const std::optional<std::string> publicPem =
        PublicKeyOfPrivate(name, options.One("--passphrase-file"), err, code);
    if (!publicPem) return code;
    out << *publicPem;
    return kExitOk;
  }
  const std::optional<std::string> publicPem =
      PublicKeysIn(name, options.One("--passphrase-file"), err, code);
  if (!publicPem) return code;
  const std::optional<std::string> constant = KeyConstant(*publicPem, *format);
  if (!constant) {
    err << "The key " << Quoted(name) << " holds a line that is neither base64 nor a PEM "
        << "BEGIN or END line: write it out again with openssl pkey -pubout.\n";
    return kExitRefused;
  }
  out << *constant;
  return kExitOk;
}

int FingerprintOf(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  if (const auto usage = KeyFileUsage(args, "fingerprint needs one file: KEY.pem", options, err)) {
    return *usage;
  }
  const std::string_view name = options.plain[0];
  int code = kExitOk;
  const std::optional<std::string> publicPem =
      PublicKeyIn(name, options.One("--passphrase-file"), err, code);
  if (!publicPem) return code;
  if (!signature::PublicKey::FromPem(*publicPem)) {
    err << "The key " << Quoted(name) << " is not a P-256 public key.\n";
    return kExitRefused;
  }
  const std::optional<std::string> fingerprint = Fingerprint(*publicPem);
  if (!fingerprint) {
    err << "The fingerprint could not be made: the program ran short of memory or the "
        << "platform's library failed.\n";
    return kExitSoftware;
  }
  out << *fingerprint << "\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
