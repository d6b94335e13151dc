// The candidate the shipped verifier (sysid/crypto/mbedtls/verify.cpp)
// was measured against, for the benchmarks only: PublicKey through OpenSSL's
// libcrypto.a linked statically (tests/bench/CMakeLists.txt), in a library
// context of its own that loads no configuration file, so OPENSSL_CONF
// changes nothing. scripts/benchmark.sh compares the two for size and speed
// (docs/performance.md).
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <new>

#include "sysid/crypto/signature.h"
#include "sysid/crypto/pem.h"

namespace sysid::signature {

namespace {

constexpr int kScalarSize = static_cast<int>(kSignatureSize / 2);

// The verifier's own context: made once, for the whole process (state this
// candidate cannot do without, and one of the reasons it was not kept).
OSSL_LIB_CTX* Context() {
  static OSSL_LIB_CTX* const context = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return OSSL_LIB_CTX_new();
  }();
  return context;
}

struct Marked {
  Marked() { ERR_set_mark(); }
  ~Marked() { ERR_pop_to_mark(); }
};

}  // namespace

struct PublicKey::Impl {
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

PublicKey::PublicKey(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;
PublicKey::~PublicKey() = default;

std::optional<PublicKey> PublicKey::FromPem(std::string_view pem) {
  const Marked errors;
  std::string_view label;
  const std::optional<std::string_view> block = PemBlock(pem, "PUBLIC KEY", {}, label);
  if (!block || block->size() > INT_MAX || Context() == nullptr) return std::nullopt;
  BIO* bio = BIO_new_mem_buf(block->data(), static_cast<int>(block->size()));
  if (bio == nullptr) throw std::bad_alloc();
  auto impl = std::make_unique<Impl>();
  impl->key = PEM_read_bio_PUBKEY_ex(bio, nullptr, nullptr, nullptr, Context(), nullptr);
  BIO_free(bio);
  if (impl->key == nullptr || !EVP_PKEY_is_a(impl->key, "EC")) return std::nullopt;
  return PublicKey(std::move(impl));
}

Verification PublicKey::Verify(std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t> signature) const noexcept {
  if (!impl_ || signature.size() != kSignatureSize) return Verification::kInvalid;
  const Marked errors;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature.data(), kScalarSize, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + kScalarSize, kScalarSize, nullptr);
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
    ECDSA_SIG_free(sig);
    BN_free(r);
    BN_free(s);
    return Verification::kFailed;
  }
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  Verification result = Verification::kFailed;
  if (size > 0 && context != nullptr &&
      EVP_DigestVerifyInit_ex(context, nullptr, "SHA256", Context(), nullptr, impl_->key,
                              nullptr) == 1) {
    result = EVP_DigestVerify(context, der, static_cast<std::size_t>(size), message.data(),
                              message.size()) == 1
                 ? Verification::kValid
                 : Verification::kInvalid;
  }
  EVP_MD_CTX_free(context);
  OPENSSL_free(der);
  return result;
}

}  // namespace sysid::signature
