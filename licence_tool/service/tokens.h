// The licence service's tokens: who may call the routes that need one.
// The tokens file holds one `NAME ROLE HASH` a line (blank lines and lines
// starting with # are skipped): NAME shows in the log, ROLE is admin or
// sales, HASH is the lower-case hex SHA-256 of the token, so that the file
// holds no token. `systemid-licence token new NAME ROLE` makes a token and
// its line. A token is never taken on the command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::licence_tool::service {

// What a token may do. An admin may do what sales may, and more.
enum class Role { kSales, kAdmin };

std::string_view RoleName(Role role);
std::optional<Role> RoleNamed(std::string_view name);

using TokenHash = std::array<std::uint8_t, 32>;

struct TokenEntry {
  std::string name;
  Role role = Role::kSales;
  TokenHash hash{};
};

// The SHA-256 of `token` (OpenSSL's EVP); nullopt when the library failed.
std::optional<TokenHash> HashOfToken(std::string_view token);

// `bytes` as lower-case hexadecimal digits.
std::string HexText(std::span<const std::uint8_t> bytes);

// Whether `name` may name a token: 1 to 64 of A-Z a-z 0-9 . _ @ -, so that
// it shows in the log as it is.
bool IsTokenName(std::string_view name);

// The entries of a tokens file's text. nullopt with `problem` when a line is
// not `NAME ROLE HASH` or gives a name or a hash that an earlier line gave:
// "line 3: ..." (a sentence without its stop, the line's text made safe to
// print).
std::optional<std::vector<TokenEntry>> ParseTokens(std::string_view text, std::string& problem);

// The tokens file `file`: refused, with the message on `err` and the exit
// status in `code`, when it cannot be read (kExitNoInput), others than its
// owner may write to it or a line is wrong (kExitRefused).
std::optional<std::vector<TokenEntry>> ReadTokensFile(std::string_view file, std::ostream& err,
                                                      int& code);

// The entries, looked up by token.
class Tokens {
 public:
  Tokens() = default;
  explicit Tokens(std::vector<TokenEntry> entries) : entries_(std::move(entries)) {}

  // The entry whose hash is the token's; nullptr for none. Every entry's hash
  // is compared, each in constant time (CRYPTO_memcmp), so that how long it
  // takes says nothing of which entry, or how much of one, a token matched.
  const TokenEntry* Find(std::string_view token) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<TokenEntry> entries_;
};

// A new token: 32 random bytes from the operating system (getrandom), as
// base64url without padding (43 characters). nullopt when the system gave
// none.
std::optional<std::string> NewToken();

// token new NAME ROLE: prints a new token on `out` (its one showing) and the
// line for the tokens file on `err`. The exit status.
int TokenCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool::service
