// Keys: the passphrase that protects a private key.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sysid::licence_tool {

// The passphrase: the first line of its file, without the line end.
// nullopt (with a message, and the exit status in `code`) when unreadable
// or empty. Never printed.
std::optional<std::string> ReadPassphrase(std::string_view name, std::ostream& err, int& code);

// The fingerprint of a public key given as PEM text: "SHA256:" and the
// base64 of the SHA-256 digest of its DER form (SubjectPublicKeyInfo), as
//   openssl pkey -pubin -outform DER | openssl dgst -sha256 -binary | base64
// gives it. std::nullopt when `publicKeyPem` is not one P-256 public key, or
// the digest could not be made.
std::optional<std::string> Fingerprint(std::string_view publicKeyPem);

}  // namespace sysid::licence_tool
