// Verifying signatures through mbed TLS's libmbedcrypto, on Linux and
// Windows alike, which the library and the programs link statically with
// none of its names exported (libsystemid/CMakeLists.txt; on Windows built
// from Debian's source, cmake/mbedtls-windows.cmake): the calls below go to
// the copy inside, never to a definition another object of the process
// brings (a preloaded library, a DLL in System32, say). The one state kept
// is P-256 itself (SharedGroup).
#include <mbedtls/base64.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>
#include <mbedtls/sha256.h>
#include <mbedtls/version.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include "sysid/crypto/signature.h"
#include "sysid/crypto/pem.h"

#if MBEDTLS_VERSION_MAJOR != 2 || MBEDTLS_VERSION_MINOR < 16
#error "the verifier is written for mbed TLS 2.16 to 2.28"
#endif

namespace sysid::signature {

namespace {

constexpr std::size_t kScalarSize = kSignatureSize / 2;
constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kPointSize = 1 + 2 * kScalarSize;  // 0x04, X, Y

// The DER of every P-256 SubjectPublicKeyInfo in named-curve form with an
// uncompressed point (what openssl writes, and the one form the key reader
// takes), up to the point: SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 },
// BIT STRING { 0 unused bits, ... } }. DER has one encoding for each key, so
// a key is exactly these bytes and its 65 bytes of point.
constexpr std::array<unsigned char, 26> kSpkiPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,  // id-ecPublicKey
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07,                    // prime256v1
    0x03, 0x42, 0x00};
constexpr std::size_t kSpkiSize = kSpkiPrefix.size() + kPointSize;
static_assert(kSpkiSize == 91);

// mbed TLS's answers for running short. A code is a high-level error plus a
// low-level one (mbedtls/error.h); either may tell.
bool IsMemory(int code) {
  const int high = -(-code & 0x7F80);
  const int low = -(-code & 0x007F);
  return high == MBEDTLS_ERR_ECP_ALLOC_FAILED || low == MBEDTLS_ERR_MPI_ALLOC_FAILED;
}

struct Mpi {
  mbedtls_mpi value;
  Mpi() { mbedtls_mpi_init(&value); }
  ~Mpi() { mbedtls_mpi_free(&value); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

// P-256, loaded once for the process and kept: mbed TLS keeps in it what it
// precomputes for the generator on first use, which is a third of a
// verification's work. mbed TLS writes to a group while it computes, so the
// group is used by one thread at a time: Use holds the lock.
class SharedGroup {
 public:
  // Runs `use` with the loaded group under the lock and returns its
  // result; `failed` when P-256 could not be loaded (only memory can run
  // out), which is tried again the next time.
  template <class Result, class Function>
  static Result Use(Result failed, Function use) {
    static SharedGroup shared;  // never destroyed before the last use ends
    const std::lock_guard<std::mutex> lock(shared.mutex_);
    if (!shared.loaded_) {
      mbedtls_ecp_group_free(&shared.group_);
      mbedtls_ecp_group_init(&shared.group_);
      if (mbedtls_ecp_group_load(&shared.group_, MBEDTLS_ECP_DP_SECP256R1) != 0) return failed;
      shared.loaded_ = true;
    }
    return use(shared.group_);
  }

 private:
  SharedGroup() { mbedtls_ecp_group_init(&group_); }
  ~SharedGroup() { mbedtls_ecp_group_free(&group_); }
  std::mutex mutex_;
  mbedtls_ecp_group group_;
  bool loaded_ = false;
};

}  // namespace

struct PublicKey::Impl {
  mbedtls_ecp_point point;  // Q, on the curve
  Impl() { mbedtls_ecp_point_init(&point); }
  ~Impl() { mbedtls_ecp_point_free(&point); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

PublicKey::PublicKey(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;
PublicKey::~PublicKey() = default;

namespace {

// The DER of the P-256 public key in `pem`, in the one form the key reader
// takes; false when it is not such a key.
bool SpkiOfPem(std::string_view pem, std::array<unsigned char, kSpkiSize + 3>& der) {
  std::string_view label;
  const std::optional<std::string_view> block = PemBlock(pem, "PUBLIC KEY", {}, label);
  if (!block) return false;
  // The base64 lines between the BEGIN line and the END line.
  const std::size_t first = block->find('\n') + 1;
  const std::size_t last = block->rfind('\n');
  if (first == 0 || last == std::string_view::npos || last < first) return false;
  const std::string_view body = block->substr(first, last + 1 - first);
  std::size_t size = 0;
  return mbedtls_base64_decode(der.data(), der.size(), &size,
                               reinterpret_cast<const unsigned char*>(body.data()),
                               body.size()) == 0 &&
         size == kSpkiSize && std::equal(kSpkiPrefix.begin(), kSpkiPrefix.end(), der.begin());
}

}  // namespace

std::optional<std::array<std::uint8_t, 32>> PublicKey::DigestOfPem(std::string_view pem) {
  std::array<unsigned char, kSpkiSize + 3> der{};  // room to see a longer text
  if (!SpkiOfPem(pem, der)) return std::nullopt;
  std::array<std::uint8_t, 32> digest{};
  if (mbedtls_sha256_ret(der.data(), kSpkiSize, digest.data(), 0) != 0) {
    throw SignatureError("the key's SHA-256 digest could not be made");
  }
  return digest;
}

std::optional<PublicKey> PublicKey::FromPem(std::string_view pem) {
  std::array<unsigned char, kSpkiSize + 3> der{};  // room to see a longer text
  if (!SpkiOfPem(pem, der)) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  const int code = SharedGroup::Use(MBEDTLS_ERR_ECP_ALLOC_FAILED, [&](mbedtls_ecp_group& group) {
    int status = mbedtls_ecp_point_read_binary(&group, &impl->point,
                                               der.data() + kSpkiPrefix.size(), kPointSize);
    // The point must lie on the curve.
    if (status == 0) status = mbedtls_ecp_check_pubkey(&group, &impl->point);
    return status;
  });
  if (IsMemory(code)) throw std::bad_alloc();
  if (code != 0) return std::nullopt;
  return PublicKey(std::move(impl));
}

Verification PublicKey::Verify(std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t> signature) const noexcept {
  if (!impl_ || signature.size() != kSignatureSize) return Verification::kInvalid;
  unsigned char digest[kDigestSize];
  if (mbedtls_sha256_ret(message.data(), message.size(), digest, 0) != 0) {
    return Verification::kFailed;
  }
  // r and s as numbers; mbed TLS refuses zero and values of the group order
  // or more.
  Mpi r, s;
  if (mbedtls_mpi_read_binary(&r.value, signature.data(), kScalarSize) != 0 ||
      mbedtls_mpi_read_binary(&s.value, signature.data() + kScalarSize, kScalarSize) != 0) {
    return Verification::kFailed;  // only memory can run out here
  }
  const int code = SharedGroup::Use(MBEDTLS_ERR_ECP_ALLOC_FAILED, [&](mbedtls_ecp_group& group) {
    return mbedtls_ecdsa_verify(&group, digest, kDigestSize, &impl_->point, &r.value, &s.value);
  });
  if (code == 0) return Verification::kValid;
  if (code == MBEDTLS_ERR_ECP_VERIFY_FAILED) return Verification::kInvalid;
  return Verification::kFailed;
}

}  // namespace sysid::signature
