// Keys: the passphrase that protects a private key, and a key's fingerprint.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sysid/crypto/secret.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

// keygen refuses a shorter passphrase (counted in characters, not bytes).
inline constexpr std::size_t kMinPassphraseLength = 12;

// The passphrase: the first line of its file, without the line end; the
// file "-" is standard input. nullopt (with a message, and the exit status
// in `code`) when unreadable or empty. Never printed.
std::optional<SecretString> ReadPassphrase(std::string_view name, std::ostream& err, int& code);

// The passphrase that opens the private key `keyName`: from
// `passphraseFile` when one is named, else asked at the terminal (without
// echo) when the key is encrypted and standard input is a terminal. An
// empty SecretString when none is to be had (FromPem then says that one is
// needed); nullopt, with the message and the exit status in `code`, when
// the file named could not give one.
std::optional<SecretString> PassphraseFor(std::string_view keyName, bool encrypted,
                                          std::optional<std::string_view> passphraseFile,
                                          std::ostream& err, int& code);

// The fingerprint of a public key given as PEM text: "SHA256:" and the
// base64 of the SHA-256 digest of its DER form (SubjectPublicKeyInfo), as
//   openssl pkey -pubin -outform DER | openssl dgst -sha256 -binary | base64
// gives it. std::nullopt when `publicKeyPem` is not one P-256 public key, or
// the digest could not be made.
std::optional<std::string> Fingerprint(std::string_view publicKeyPem);

// The languages `pubkey --format` writes the public key for, as a
// constant to paste into the program: C (a #define, as examples/c/
// vendor_key.h has it), C++ (a raw string, examples/cpp/vendor_key.hpp),
// Pascal (bindings/pascal/vendor_key.inc) and Python (examples/python/
// vendor_key.py).
enum class KeyFormat { kC, kCpp, kPascal, kPython };
inline constexpr std::string_view kKeyFormatNames = "c, cpp, pascal or python";
// The format of that name (c, cpp, pascal, python); nullopt for another.
std::optional<KeyFormat> KeyFormatNamed(std::string_view name);

// `publicKeysPem`, one or more PEM public keys (a key ring), as a constant
// of `format` whose value is its PEM lines, each ended by a newline (white
// space around a line and empty lines left out). nullopt when a line is
// neither a BEGIN or END line of a public key nor base64.
std::optional<std::string> KeyConstant(std::string_view publicKeysPem, KeyFormat format);

// How a private key is loaded: by a command run at a terminal (the
// passphrase asked there when none is named; a key others may read warned
// of), or by a service (never asked: an encrypted key without a passphrase
// is refused naming `passphraseOption`; a key others may read is refused;
// an unencrypted one is used with a warning).
struct KeyLoading {
  bool unattended = false;
  std::string_view passphraseOption = "--passphrase-file";
  // What named the key file, for a public key given in its place.
  std::string_view keyOption = "--key";
};

// The private key in the file `keyName`, decrypted with the passphrase in
// `passphraseFile` when one is named. nullopt, with a message and the exit
// status in `code`, when it cannot be read or used: a public key is named
// as such (before anything is said of its file's mode), and an encrypted
// key without a passphrase names --passphrase-file and the terminal.
std::optional<signature::PrivateKey> LoadPrivateKey(std::string_view keyName,
                                                    std::optional<std::string_view> passphraseFile,
                                                    std::ostream& err, int& code,
                                                    const KeyLoading& loading = {});

}  // namespace sysid::licence_tool
