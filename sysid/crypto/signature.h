// Signatures of licences: ECDSA over the P-256 curve with SHA-256, the
// signature as 64 bytes r||s (each a 32-byte big-endian number). Keys are
// PEM text that the openssl command makes and reads: the public key as
// SubjectPublicKeyInfo ("PUBLIC KEY"), the private key as PKCS#8 ("PRIVATE
// KEY", or "ENCRYPTED PRIVATE KEY" under a passphrase).
//
// Who does the work: verifying (PublicKey) is done by mbed TLS's
// libmbedcrypto on Linux and Windows alike, linked statically with none of
// its names exported, so that no other code in the process can stand in for
// it; what needs a private key (PrivateKey: the licence tool's keygen and
// issue) is done by OpenSSL's libcrypto on Linux and by CNG on Windows.
//
// PEM text given to FromPem must be exactly one PEM block with the expected
// label; white space before and after the block is allowed, any other text
// around it is not.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::signature {

// The length of a signature: r then s, 32 bytes each.
inline constexpr std::size_t kSignatureSize = 64;

// What checking a signature found.
enum class Verification {
  kValid,    // the signature is the key's, of this very message
  kInvalid,  // it is not (also: not 64 bytes, or no key)
  kFailed,   // it could not be checked: memory ran out, or the library failed
};

// A key could not be made or used (the platform library failed).
class SignatureError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// A P-256 public key for ECDSA/SHA-256 verification.
class PublicKey {
 public:
  // std::nullopt when `pem` is not one P-256 public key in PEM
  // SubjectPublicKeyInfo form (see the PEM rule at the top): the named
  // curve, an uncompressed point on it. When the key could not be read for
  // another reason it throws: std::bad_alloc when memory ran out,
  // SignatureError when the platform's library failed otherwise.
  static std::optional<PublicKey> FromPem(std::string_view pem);

  // Whether `signature` (64 bytes r||s) is a valid signature of `message`
  // under this key: kInvalid for a signature of any other length too, and
  // kFailed when it could not be checked. Never throws. May be called from
  // several threads at once.
  Verification Verify(std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature) const noexcept;

  // The SHA-256 digest of the DER SubjectPublicKeyInfo of the P-256 public
  // key in `pem` (the bytes a key's fingerprint is made of), by mbed TLS
  // like the verification. std::nullopt when `pem` is not such a key in the
  // form FromPem reads (whether the point lies on the curve is FromPem's to
  // tell); throws SignatureError when the digest could not be made.
  static std::optional<std::array<std::uint8_t, 32>> DigestOfPem(std::string_view pem);

  PublicKey(PublicKey&&) noexcept;
  PublicKey& operator=(PublicKey&&) noexcept;
  ~PublicKey();

 private:
  struct Impl;  // the platform's key handle
  explicit PublicKey(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// A P-256 private key, for issuing licences.
class PrivateKey {
 public:
  // A new random key. Throws SignatureError when the platform cannot make one.
  static PrivateKey Generate();

  // The key in `pem`, a PKCS#8 P-256 private key (see the PEM rule at the
  // top); an encrypted one is opened with `passphrase`, which a plain one
  // does not need (and ignores). std::nullopt, with the reason in `error`,
  // when `pem` holds no such key or the passphrase is missing or wrong.
  static std::optional<PrivateKey> FromPem(std::string_view pem,
                                           std::optional<std::string_view> passphrase,
                                           std::string& error);

  // The key as PKCS#8 PEM text, encrypted (AES-256-CBC, key from the
  // passphrase by PBKDF2) when `passphrase` is given. Throws SignatureError
  // when the key cannot be written, an empty passphrase is given, or (some
  // builds) encryption is not supported.
  std::string ToPem(std::optional<std::string_view> passphrase) const;

  // The matching public key as PEM SubjectPublicKeyInfo text.
  std::string PublicKeyPem() const;

  // The signature of `message`: 64 bytes r||s. Throws SignatureError when
  // the platform cannot sign.
  std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> message) const;

  PrivateKey(PrivateKey&&) noexcept;
  PrivateKey& operator=(PrivateKey&&) noexcept;
  ~PrivateKey();

 private:
  struct Impl;  // the platform's key handle
  explicit PrivateKey(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Why this build neither reads nor writes a private key encrypted with a
// passphrase, and what to do instead (a phrase without its stop, for "...:
// WHY"); empty when it does both. The Windows build signs through CNG,
// which takes no encrypted PKCS#8 key it could be tested with, and the
// build does not decrypt keys itself.
std::string_view EncryptedKeysRefusal() noexcept;

// Sets up the platform's library for keys and signing, at the start of a
// program that signs (the licence tool), before anything else can run short
// of memory inside it: false when it could not be set up. (OpenSSL sets
// itself up on first use otherwise, and a failed allocation then can leave
// it half set up.)
bool InitialiseSigning() noexcept;

// The SHA-256 digest of `bytes`; std::nullopt when the platform's library
// failed. In the builds that sign (the licence tool, the tests): OpenSSL on
// Linux, CNG on Windows.
std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes);

}  // namespace sysid::signature
