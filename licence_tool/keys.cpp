// keygen, and the passphrase that protects a private key.
#include "licence_tool/keys.h"

#include <filesystem>

#include "licence_tool/commands.h"
#include "licence_tool/files.h"
#include "licence_tool/options.h"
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

std::optional<std::string> ReadPassphrase(std::string_view name, std::ostream& err, int& code) {
  std::optional<std::string> text = ReadInput(name, "passphrase file", err);
  if (!text) {
    code = kExitNoInput;
    return std::nullopt;
  }
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    err << "The passphrase file " << Quoted(name) << " starts with an empty line: "
        << "an empty passphrase is refused.\n";
    code = kExitRefused;
    return std::nullopt;
  }
  return line;
}

int Keygen(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--passphrase-file"};
  if (!ParseOptions(args, single, {}, {}, options) || options.plain.size() != 2) {
    return Usage(err);
  }
  const std::string_view privateName = options.plain[0];
  const std::string_view publicName = options.plain[1];
  if (PathOf(privateName).lexically_normal() == PathOf(publicName).lexically_normal()) {
    err << "The private and the public key must go to two different files.\n";
    return kExitUsage;
  }
  std::optional<std::string> passphrase;
  if (const auto file = options.One("--passphrase-file")) {
    int code = kExitOk;
    passphrase = ReadPassphrase(*file, err, code);
    if (!passphrase) return code;
  }
  for (std::string_view name : {privateName, publicName}) {
    if (Exists(name)) {
      err << Quoted(name) << " exists already; nothing was written (keys are never "
          << "overwritten).\n";
      return kExitExists;
    }
  }
  std::string privatePem;
  std::string publicPem;
  try {
    const signature::PrivateKey key = signature::PrivateKey::Generate();
    privatePem = key.ToPem(passphrase);
    publicPem = key.PublicKeyPem();
  } catch (const signature::SignatureError& error) {
    err << "The key pair could not be made: " << error.what() << "\n";
    return kExitSoftware;
  }
  switch (WriteNewFile(privateName, privatePem, true)) {
    case Written::kOk: break;
    case Written::kExists:
      err << Quoted(privateName) << " exists already; nothing was written.\n";
      return kExitExists;
    case Written::kFailed:
      err << "The private key could not be written to " << Quoted(privateName) << ".\n";
      return kExitOutput;
  }
  const Written written = WriteNewFile(publicName, publicPem, false);
  if (written != Written::kOk) {
    // No private key without its public key: nothing is left behind.
    std::error_code ignored;
    fs::remove(PathOf(privateName), ignored);
    err << (written == Written::kExists
                ? Quoted(publicName) + " exists already; nothing was written.\n"
                : "The public key could not be written to " + Quoted(publicName) +
                      "; nothing was kept.\n");
    return written == Written::kExists ? kExitExists : kExitOutput;
  }
  out << "Private key: " << EscapedForTerminal(privateName)
      << (passphrase ? " (encrypted with the passphrase)" : " (not encrypted)")
      << "; keep it offline and never share it.\n"
      << "Public key: " << EscapedForTerminal(publicName)
      << "; ship it with the program that checks the licences.\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
