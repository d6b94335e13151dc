// Linux: what needs a private key (making, reading, writing and signing
// with one), through OpenSSL 3's libcrypto: the licence tool's work.
// Verifying is sysid/crypto/mbedtls/verify.cpp's.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <span>

#include "sysid/crypto/signature.h"
#include "sysid/crypto/pem.h"
#include "sysid/crypto/secret.h"

namespace sysid::signature {

namespace {

constexpr int kScalarSize = static_cast<int>(kSignatureSize / 2);

// With a key that was read or made, only running short or libcrypto itself
// fails to write or sign with it, and libcrypto does not always say which
// (a failed allocation deep in an encoder may queue no error).
constexpr char kShortOrLibcrypto[] = " (the program ran short of memory, or libcrypto failed)";

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using P8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>>;

// Memory libcrypto allocated, wiped before it is freed when it held a secret.
struct OpensslBytes {
  unsigned char* data = nullptr;
  long size = 0;
  bool secret = false;
  ~OpensslBytes() {
    if (secret) Wipe(data, static_cast<std::size_t>(size));
    OPENSSL_free(data);
  }
};

// Forgets the errors libcrypto queued on this thread while it lives, so
// that none is left for other code on it to find whatever the way out of a
// function, and leaves the errors queued before it (the host program's) as
// they were.
struct ErrorQueueScope {
  ErrorQueueScope() {
    ERR_set_mark();
    errno = 0;
  }
  ~ErrorQueueScope() { ERR_pop_to_mark(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;

  // Whether what failed since the scope began failed for want of memory:
  // an allocation that failed leaves ENOMEM in errno, and libcrypto queues
  // ERR_R_MALLOC_FAILURE where it notices one.
  static bool RanShort() {
    if (errno == ENOMEM) return true;
    const unsigned long last = ERR_peek_last_error();
    return last != 0 && ERR_GET_REASON(last) == ERR_GET_REASON(ERR_R_MALLOC_FAILURE);
  }
};

BioPtr ReadBio(std::string_view text) {
  if (text.size() > INT_MAX) return nullptr;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw std::bad_alloc();
  return bio;
}

// The text written to a memory BIO, which is wiped when it is freed.
std::string Contents(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  if (size <= 0) {
    throw SignatureError(std::string("the key could not be written") + kShortOrLibcrypto);
  }
  return std::string(data, static_cast<std::size_t>(size));
}

BioPtr WriteBio() {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) throw std::bad_alloc();
  return bio;
}

// Whether `key` is an EC key on P-256.
bool IsP256(const EVP_PKEY* key) {
  if (key == nullptr || !EVP_PKEY_is_a(key, "EC")) return false;
  char group[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                     &length) != 1) {
    return false;
  }
  return std::string_view(group, length) == SN_X9_62_prime256v1;
}

// The DER payload and label of the single PEM block `pem` (see PemBlock);
// nullopt when the text is not one well-formed block of those labels.
struct PemPayload {
  std::string_view label;
  OpensslBytes der;
};
bool ReadPem(std::string_view pem, std::string_view expected, std::string_view alternative,
             PemPayload& out) {
  std::optional<std::string_view> block = PemBlock(pem, expected, alternative, out.label);
  if (!block) return false;
  BioPtr bio = ReadBio(*block);
  if (!bio) return false;
  char* name = nullptr;
  char* header = nullptr;
  const bool read = PEM_read_bio(bio.get(), &name, &header, &out.der.data, &out.der.size) == 1;
  const bool plain = read && header != nullptr && header[0] == '\0';
  OPENSSL_free(name);
  OPENSSL_free(header);
  return plain && out.der.size > 0;
}

// One DER INTEGER of `der` at `at`, a positive number of at most 32 bytes,
// written big-endian into the 32 bytes of `out`; the offset after it, or 0
// when it is not such an INTEGER. (Only short lengths: a P-256 signature is
// at most 72 bytes.)
std::size_t ReadScalar(std::span<const unsigned char> der, std::size_t at, std::uint8_t* out) {
  if (at + 2 > der.size() || der[at] != 0x02 || der[at + 1] >= 0x80) return 0;
  std::size_t length = der[at + 1];
  std::size_t first = at + 2;
  const std::size_t end = first + length;
  if (length == 0 || end > der.size() || (der[first] & 0x80) != 0) return 0;  // negative
  while (length > 1 && der[first] == 0) {
    ++first;
    --length;
  }
  if (length > static_cast<std::size_t>(kScalarSize)) return 0;
  std::fill(out, out + kScalarSize, std::uint8_t{0});
  std::copy(der.begin() + static_cast<std::ptrdiff_t>(first),
            der.begin() + static_cast<std::ptrdiff_t>(end), out + (kScalarSize - length));
  return end;
}

// r || s of the DER signature OpenSSL writes, SEQUENCE { INTEGER r,
// INTEGER s }, read here rather than by d2i_ECDSA_SIG, which crashes inside
// libcrypto when one of its allocations fails. False when `der` is no such
// signature.
bool RawOfDer(std::span<const unsigned char> der, std::vector<std::uint8_t>& out) {
  if (der.size() < 2 || der[0] != 0x30 || der[1] >= 0x80 ||
      static_cast<std::size_t>(der[1]) + 2 != der.size()) {
    return false;
  }
  const std::size_t afterR = ReadScalar(der, 2, out.data());
  if (afterR == 0) return false;
  return ReadScalar(der, afterR, out.data() + kScalarSize) == der.size();
}

}  // namespace

// --------------------------------------------------------------- PrivateKey

struct PrivateKey::Impl {
  PkeyPtr key;
};

PrivateKey::PrivateKey(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

PrivateKey PrivateKey::Generate() {
  ErrorQueueScope errors;
  PkeyPtr key(EVP_EC_gen(SN_X9_62_prime256v1));
  if (!key && ErrorQueueScope::RanShort()) throw std::bad_alloc();
  if (!key) throw SignatureError("a P-256 key could not be made");
  return PrivateKey(std::make_unique<Impl>(Impl{std::move(key)}));
}

std::optional<PrivateKey> PrivateKey::FromPem(std::string_view pem,
                                              std::optional<std::string_view> passphrase,
                                              std::string& error) {
  ErrorQueueScope errors;
  PemPayload payload;
  payload.der.secret = true;
  if (!ReadPem(pem, "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", payload)) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    error = "not a PKCS#8 private key in PEM form";
    return std::nullopt;
  }
  const unsigned char* next = payload.der.data;
  const unsigned char* const end = payload.der.data + payload.der.size;
  P8InfoPtr info;
  if (payload.label == "PRIVATE KEY") {
    info.reset(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &next, payload.der.size));
  } else {
    X509SigPtr sealed(d2i_X509_SIG(nullptr, &next, payload.der.size));
    if (sealed && next == end) {
      if (!passphrase || passphrase->empty()) {
        error = "the private key is encrypted: a passphrase is needed";
        return std::nullopt;
      }
      if (passphrase->size() > INT_MAX) throw std::bad_alloc();
      info.reset(PKCS8_decrypt(sealed.get(), passphrase->data(),
                               static_cast<int>(passphrase->size())));
      if (!info) {
        if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
        error = "the passphrase is wrong or the private key is damaged";
        return std::nullopt;
      }
    }
  }
  if (!info || next != end) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    error = "not a PKCS#8 private key in PEM form";
    return std::nullopt;
  }
  PkeyPtr key(EVP_PKCS82PKEY(info.get()));
  if (!key) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    error = "the private key is damaged";
    return std::nullopt;
  }
  if (!IsP256(key.get())) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    error = "not a P-256 elliptic curve key";
    return std::nullopt;
  }
  return PrivateKey(std::make_unique<Impl>(Impl{std::move(key)}));
}

std::string PrivateKey::ToPem(std::optional<std::string_view> passphrase) const {
  ErrorQueueScope errors;
  if (passphrase && passphrase->empty()) throw SignatureError("an empty passphrase protects nothing");
  if (passphrase && passphrase->size() > INT_MAX) throw std::bad_alloc();
  // Secure memory, wiped when it is freed (also when OpenSSL's secure heap
  // is not set up), for the private key's text.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio) throw std::bad_alloc();
  const int written =
      passphrase ? PEM_write_bio_PKCS8PrivateKey(bio.get(), impl_->key.get(), EVP_aes_256_cbc(),
                                                 passphrase->data(),
                                                 static_cast<int>(passphrase->size()), nullptr,
                                                 nullptr)
                 : PEM_write_bio_PKCS8PrivateKey(bio.get(), impl_->key.get(), nullptr, nullptr, 0,
                                                 nullptr, nullptr);
  if (written != 1 && ErrorQueueScope::RanShort()) throw std::bad_alloc();
  if (written != 1) {
    throw SignatureError(std::string("the private key could not be written") + kShortOrLibcrypto);
  }
  return Contents(bio.get());
}

std::string PrivateKey::PublicKeyPem() const {
  ErrorQueueScope errors;
  BioPtr bio = WriteBio();
  if (PEM_write_bio_PUBKEY(bio.get(), impl_->key.get()) != 1) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    throw SignatureError(std::string("the public key could not be written") + kShortOrLibcrypto);
  }
  return Contents(bio.get());
}

std::vector<std::uint8_t> PrivateKey::Sign(std::span<const std::uint8_t> message) const {
  ErrorQueueScope errors;
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  std::size_t der_size = 0;
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, impl_->key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &der_size, message.data(), message.size()) != 1) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    throw SignatureError(std::string("the message could not be signed") + kShortOrLibcrypto);
  }
  std::vector<unsigned char> der(der_size);
  if (EVP_DigestSign(context.get(), der.data(), &der_size, message.data(), message.size()) != 1) {
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    throw SignatureError(std::string("the message could not be signed") + kShortOrLibcrypto);
  }
  std::vector<std::uint8_t> out(kSignatureSize);
  if (der_size > der.size() || !RawOfDer({der.data(), der_size}, out)) {
    // libcrypto can say it signed when an allocation failed on the way,
    // and leave no signature.
    if (ErrorQueueScope::RanShort()) throw std::bad_alloc();
    throw SignatureError("the signature could not be read");
  }
  return out;
}

bool InitialiseSigning() noexcept {
  // Everything libcrypto sets up on first use, now: its locks and default
  // library context, the algorithms, the configuration file.
  if (OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                              OPENSSL_INIT_LOAD_CONFIG,
                          nullptr) != 1) {
    return false;
  }
  // OpenSSL 3.0 answers for a default library context whose setting up
  // failed (its lock is then NULL, and the first use crashes): it is asked
  // for here, where a failure is seen.
  if (OSSL_LIB_CTX_get0_global_default() == nullptr) return false;
  // The default provider, loaded now rather than under the first key made.
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  const bool ready = sha256 != nullptr && context != nullptr;
  EVP_PKEY_CTX_free(context);
  EVP_MD_free(sha256);
  ERR_clear_error();
  return ready;
}

std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  return digest;
}

std::string_view EncryptedKeysRefusal() noexcept { return {}; }

}  // namespace sysid::signature
