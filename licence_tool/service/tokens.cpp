#include "licence_tool/service/tokens.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <map>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/keys/random.h"
#include "sysid/crypto/secret.h"
#include "sysid/crypto/signature.h"
#include "sysid/id/text.h"
#include "sysid/licence/licence.h"

namespace sysid::licence_tool::service {

std::string_view RoleName(Role role) { return role == Role::kAdmin ? "admin" : "sales"; }

std::optional<Role> RoleNamed(std::string_view name) {
  if (name == "admin") return Role::kAdmin;
  if (name == "sales") return Role::kSales;
  return std::nullopt;
}

std::optional<TokenHash> HashOfToken(std::string_view token) {
  // SHA-256 through OpenSSL's EVP, as the key fingerprints are made.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
  return signature::Sha256Digest(std::span<const std::uint8_t>(bytes, token.size()));
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

bool IsTokenName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '@' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

// The hash of a line: 64 lower-case hexadecimal digits.
std::optional<TokenHash> HashNamed(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  TokenHash hash{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    hash[i / 2] = static_cast<std::uint8_t>(hash[i / 2] | (value << (i % 2 == 0 ? 4 : 0)));
  }
  return hash;
}

// The fields of a line, split at spaces and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::optional<std::vector<TokenEntry>> ParseTokens(std::string_view text, std::string& problem) {
  std::vector<TokenEntry> entries;
  std::map<std::string, std::size_t> names;
  std::map<TokenHash, std::size_t> hashes;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields[0].front() == '#') continue;
    const std::string at = "line " + DecimalText(static_cast<long long>(number)) + ": ";
    const auto refuse = [&problem, &at](const std::string& what) {
      problem = at + what;
      return std::nullopt;
    };
    // The line itself is never shown: a token pasted into the file by
    // mistake would end up on the screen or in the log.
    if (fields.size() != 3) {
      return refuse("not NAME ROLE HASH (three fields; " +
                    DecimalText(static_cast<long long>(fields.size())) + " given)");
    }
    if (!IsTokenName(fields[0])) {
      return refuse("the name " + Quoted(fields[0]) +
                    " is not 1 to 64 of the letters A-Z and a-z, digits and . _ @ -");
    }
    const std::optional<Role> role = RoleNamed(fields[1]);
    if (!role) return refuse("the role (the second field) is neither admin nor sales");
    const std::optional<TokenHash> hash = HashNamed(fields[2]);
    if (!hash) {
      return refuse("the hash (the third field) is not a SHA-256 in lower-case hexadecimal (64 "
                    "digits): give the line that token new printed, never the token itself");
    }
    const std::string name(fields[0]);
    if (const auto seen = names.find(name); seen != names.end()) {
      return refuse("the name " + Quoted(name) + " was given on line " +
                    DecimalText(static_cast<long long>(seen->second)) + " already");
    }
    if (const auto seen = hashes.find(*hash); seen != hashes.end()) {
      return refuse("the hash is that of line " +
                    DecimalText(static_cast<long long>(seen->second)) +
                    " (one token for two names): make each name a token of its own");
    }
    names.emplace(name, number);
    hashes.emplace(*hash, number);
    entries.push_back({name, *role, *hash});
  }
  return entries;
}

std::optional<std::vector<TokenEntry>> ReadTokensFile(std::string_view file, std::ostream& err,
                                                      int& code) {
  unsigned mode = 0;
  code = kExitNoInput;
  const std::optional<SecretString> text = ReadSecretInput(file, "tokens file", err, false, &mode);
  if (!text) return std::nullopt;
  code = kExitRefused;
  // Whoever may write to it may give themselves a token.
  if ((mode & 022) != 0) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04o", mode);
    err << "The tokens file " << Quoted(file) << " may be written by others than its owner (mode "
        << shown << "): make it writable by its owner alone (chmod go-w).\n";
    return std::nullopt;
  }
  std::string problem;
  std::optional<std::vector<TokenEntry>> entries = ParseTokens(text->view(), problem);
  if (!entries) err << "The tokens file " << Quoted(file) << ", " << problem << ".\n";
  return entries;
}

const TokenEntry* Tokens::Find(std::string_view token) const {
  const std::optional<TokenHash> hash = HashOfToken(token);
  if (!hash) return nullptr;
  const TokenEntry* found = nullptr;
  for (const TokenEntry& entry : entries_) {
    // No early way out: every entry is compared whatever matched before.
    const bool same = CRYPTO_memcmp(entry.hash.data(), hash->data(), hash->size()) == 0;
    if (same) found = &entry;
  }
  return found;
}

std::optional<std::string> NewToken() {
  std::array<std::uint8_t, 32> bytes{};
  if (!SystemRandom(bytes)) {
    Wipe(bytes.data(), bytes.size());
    return std::nullopt;
  }
  std::string token = licence::Base64Encode(bytes);
  Wipe(bytes.data(), bytes.size());
  // base64url (RFC 4648, section 5): no + / or padding to quote in a header
  // or a shell.
  while (!token.empty() && token.back() == '=') token.pop_back();
  for (char& c : token) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return token;
}

int TokenCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string problem;
  if (!ParseOptions(args, {}, {}, {}, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 3 || options.plain[0] != "new") {
    return Usage(err, "token needs: new NAME ROLE");
  }
  const std::string_view name = options.plain[1];
  if (!IsTokenName(name)) {
    err << "The name " << Quoted(name) << " is not 1 to 64 of the letters A-Z and a-z, digits "
        << "and . _ @ -.\n";
    return kExitRefused;
  }
  const std::optional<Role> role = RoleNamed(options.plain[2]);
  if (!role) {
    err << "The role " << Quoted(options.plain[2]) << " is neither admin nor sales.\n";
    return kExitRefused;
  }
  std::optional<std::string> token = NewToken();
  std::optional<TokenHash> hash;
  if (token) hash = HashOfToken(*token);
  if (!hash) {
    if (token) WipeString(*token);
    err << "No token was made: the system gave no random bytes, or the hash could not be "
           "made.\n";
    return kExitSoftware;
  }
  // The token on standard output, shown this once; the line for the tokens
  // file alone on standard error, so that `2>>FILE` adds it.
  out << *token << "\n";
  WipeString(*token);
  err << name << " " << RoleName(*role) << " " << HexText(*hash) << "\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool::service
