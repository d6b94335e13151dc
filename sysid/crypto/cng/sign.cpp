// Windows: what needs a private key (the licence tool's keygen and issue,
// the tests), through CNG (bcrypt.dll), with crypt32.dll reading and writing
// the PEM and DER forms of the keys. Signatures are verified by mbed TLS
// (mbedtls/verify.cpp), never here: nothing a check does goes through
// bcrypt.dll.
#include <windows.h>
// windows.h first
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "sysid/crypto/signature.h"
#include "sysid/crypto/pem.h"
#include "sysid/crypto/secret.h"
#include "sysid/machine/win/system32.h"

namespace sysid::signature {

namespace {

// Every function of bcrypt.dll and crypt32.dll this file calls, from System32
// alone; when one cannot be had, it fails as the function itself would.
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000135L);  // STATUS_DLL_NOT_FOUND
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptOpenAlgorithmProvider, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptCloseAlgorithmProvider, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptCreateHash, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptHashData, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptFinishHash, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptDestroyHash, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptImportKeyPair, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptExportKey, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptDestroyKey, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptGenerateKeyPair, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptFinalizeKeyPair, kNotFound)
SYSID_FROM_SYSTEM32(L"bcrypt.dll", BCryptSignHash, kNotFound)
SYSID_FROM_SYSTEM32(L"crypt32.dll", CryptStringToBinaryA, FALSE)
SYSID_FROM_SYSTEM32(L"crypt32.dll", CryptBinaryToStringA, FALSE)
SYSID_FROM_SYSTEM32(L"crypt32.dll", CryptEncodeObjectEx, FALSE)

constexpr ULONG kScalarSize = kSignatureSize / 2;
constexpr ULONG kPointSize = 1 + 2 * kScalarSize;  // 0x04, X, Y
constexpr ULONG kHashSize = 32;

// The DER of the OID of the P-256 curve (1.2.840.10045.3.1.7), the
// parameters of an id-ecPublicKey key on it.
constexpr std::array<BYTE, 10> kP256Parameters = {0x06, 0x08, 0x2A, 0x86, 0x48,
                                                  0xCE, 0x3D, 0x03, 0x01, 0x07};

bool Succeeded(NTSTATUS status) { return status >= 0; }

// CNG's answer for its own faults (ntstatus.h, which does not go with
// windows.h).
constexpr NTSTATUS kStatusInternalError = static_cast<NTSTATUS>(0xC00000E5);

// Bytes that are wiped when they go, for keys and what is made from them.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(SecretBytes&&) noexcept = default;  // the moved-from vector is left empty
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { WipeAll(); }
  void WipeAll() { sysid::Wipe(bytes_.data(), bytes_.size()); }
  void resize(std::size_t size) {
    WipeAll();
    bytes_.assign(size, 0);
  }
  // Keeps the first `size` bytes, wiping the rest.
  void shrink(std::size_t size) {
    if (size >= bytes_.size()) return;
    sysid::Wipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
  }
  BYTE* data() { return bytes_.data(); }
  const BYTE* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

bool Encode(LPCSTR type, const void* value, SecretBytes& out) {
  DWORD size = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, value, 0, nullptr,
                           nullptr, &size)) {
    return false;
  }
  out.resize(size);
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, value, 0, nullptr,
                           out.data(), &size)) {
    return false;
  }
  out.shrink(size);  // never larger than the first answer
  return true;
}

// Whether `der` is exactly one DER element: its length field covers all
// the bytes and no more.
bool IsOneElement(const SecretBytes& der) {
  if (der.size() < 2) return false;
  std::size_t header = 2;
  std::size_t length = der.data()[1];
  if (length >= 0x80) {
    const std::size_t count = length - 0x80;
    if (count == 0 || count > 3 || der.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | der.data()[2 + i];
    header += count;
  }
  return header + length == der.size();
}

// The DER in the single PEM block of `pem` with one of the two labels;
// empty when there is none or its text is no base64.
bool ReadPem(std::string_view pem, std::string_view expected, std::string_view alternative,
             std::string_view& label, SecretBytes& der) {
  const std::optional<std::string_view> block = PemBlock(pem, expected, alternative, label);
  if (!block || block->size() > MAXDWORD) return false;
  const auto size = static_cast<DWORD>(block->size());
  DWORD der_size = 0;
  if (!CryptStringToBinaryA(block->data(), size, CRYPT_STRING_BASE64HEADER, nullptr, &der_size,
                            nullptr, nullptr) ||
      der_size == 0) {
    return false;
  }
  der.resize(der_size);
  if (!CryptStringToBinaryA(block->data(), size, CRYPT_STRING_BASE64HEADER, der.data(), &der_size,
                            nullptr, nullptr)) {
    return false;
  }
  der.shrink(der_size);
  return IsOneElement(der);
}

// `der` as PEM text under `label`: 64 base64 characters a line, "\n" ends.
std::string WritePem(std::string_view label, const BYTE* der, std::size_t size) {
  if (size > MAXDWORD) throw std::bad_alloc();
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCR;
  DWORD length = 0;
  if (!CryptBinaryToStringA(der, static_cast<DWORD>(size), flags, nullptr, &length)) {
    throw SignatureError("the key could not be written");
  }
  std::string body(length, '\0');
  if (!CryptBinaryToStringA(der, static_cast<DWORD>(size), flags, body.data(), &length)) {
    throw SignatureError("the key could not be written");
  }
  body.resize(length);
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  if (!body.empty() && body.back() != '\n') body.push_back('\n');
  std::string text = "-----BEGIN " + std::string(label) + "-----\n";
  text += body;
  text += "-----END " + std::string(label) + "-----\n";
  sysid::WipeString(body);
  return text;
}

// The provider of ECDSA on P-256, or SHA-256; closed when it goes.
class Provider {
 public:
  explicit Provider(const wchar_t* algorithm) noexcept {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) handle_ = nullptr;
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  ~Provider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// The SHA-256 digest of `message`.
bool Sha256(std::span<const std::uint8_t> message, std::array<BYTE, kHashSize>& digest) noexcept {
  Provider sha(BCRYPT_SHA256_ALGORITHM);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (sha.get() == nullptr ||
      !Succeeded(BCryptCreateHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < message.size();) {
    const auto part = static_cast<ULONG>(std::min<std::size_t>(message.size() - done, MAXLONG));
    ok = Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(message.data() + done), part, 0));
    done += part;
  }
  ok = ok && Succeeded(BCryptFinishHash(hash, digest.data(), kHashSize, 0));
  BCryptDestroyHash(hash);
  return ok;
}

// A CNG key pair or public key of the P-256 ECDSA provider.
struct CngKey {
  Provider provider{BCRYPT_ECDSA_P256_ALGORITHM};
  BCRYPT_KEY_HANDLE key = nullptr;
  CngKey() = default;
  CngKey(const CngKey&) = delete;
  CngKey& operator=(const CngKey&) = delete;
  ~CngKey() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
  // Imports `blob` (a BCRYPT_ECCKEY_BLOB and its numbers) of `type`; the
  // status of the import (a failure without a provider).
  NTSTATUS Import(const wchar_t* type, const SecretBytes& blob) {
    if (provider.get() == nullptr) return kStatusInternalError;
    return BCryptImportKeyPair(provider.get(), nullptr, type, &key,
                               const_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()),
                               0);
  }
  // The key exported as `type`.
  bool Export(const wchar_t* type, SecretBytes& blob) const {
    ULONG size = 0;
    if (!Succeeded(BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0))) return false;
    blob.resize(size);
    return Succeeded(BCryptExportKey(key, nullptr, type, blob.data(), size, &size, 0)) &&
           size == blob.size();
  }
};

// A key blob: header, then X and Y (and d for a private key).
SecretBytes KeyBlob(ULONG magic, const BYTE* point_xy, const BYTE* d) {
  SecretBytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + (d ? 3 : 2) * kScalarSize);
  BCRYPT_ECCKEY_BLOB header{magic, kScalarSize};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point_xy, 2 * kScalarSize);
  if (d) std::memcpy(blob.data() + sizeof header + 2 * kScalarSize, d, kScalarSize);
  return blob;
}

// The uncompressed point 0x04||X||Y of an exported key blob.
bool PointOf(const SecretBytes& blob, std::array<BYTE, kPointSize>& point) {
  if (blob.size() < sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kScalarSize) return false;
  BCRYPT_ECCKEY_BLOB header;
  std::memcpy(&header, blob.data(), sizeof header);
  if (header.cbKey != kScalarSize) return false;
  point[0] = 0x04;
  std::memcpy(point.data() + 1, blob.data() + sizeof header, 2 * kScalarSize);
  return true;
}

// PKCS#8 for P-256 keys. crypt32 under Wine reads and writes neither the
// PKCS#8 wrapper nor the EC private key inside it, so this build does both
// itself: the DER walk below, and the one fixed form openssl writes too.
//
// PrivateKeyInfo { version 0, AlgorithmIdentifier { id-ecPublicKey, P-256 },
//   OCTET STRING { ECPrivateKey { version 1, OCTET STRING d,
//   [0] curve OPTIONAL, [1] BIT STRING public point OPTIONAL } } }
constexpr std::array<BYTE, 21> kPkcs8Algorithm = {
    0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,  // id-ecPublicKey
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};      // P-256

// The fixed form with d at kPkcs8ScalarAt and the point at kPkcs8PointAt.
constexpr std::size_t kPkcs8ScalarAt = 36;
constexpr std::size_t kPkcs8PointAt = 73;
constexpr std::array<BYTE, 138> kPkcs8Template = [] {
  std::array<BYTE, 138> t{};
  constexpr BYTE head[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00};
  constexpr BYTE inner[] = {0x04, 0x6D, 0x30, 0x6B, 0x02, 0x01, 0x01, 0x04, 0x20};
  constexpr BYTE point[] = {0xA1, 0x44, 0x03, 0x42, 0x00};
  std::size_t at = 0;
  for (BYTE b : head) t[at++] = b;
  for (BYTE b : kPkcs8Algorithm) t[at++] = b;
  for (BYTE b : inner) t[at++] = b;
  at += kScalarSize;
  for (BYTE b : point) t[at++] = b;
  return t;
}();
static_assert(6 + 21 + 9 == kPkcs8ScalarAt && kPkcs8ScalarAt + 32 + 5 == kPkcs8PointAt &&
              kPkcs8PointAt + 65 == 138);

// A cursor over DER bytes.
struct DerReader {
  const BYTE* at;
  std::size_t left;
  // The next element if it has `tag`: its contents in `contents`.
  bool Next(BYTE tag, DerReader& contents) {
    if (left < 2 || at[0] != tag) return false;
    std::size_t header = 2;
    std::size_t length = at[1];
    if (length >= 0x80) {
      const std::size_t count = length - 0x80;
      if (count == 0 || count > 2 || left < 2 + count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | at[2 + i];
      header += count;
    }
    if (left - header < length) return false;
    contents = {at + header, length};
    at += header + length;
    left -= header + length;
    return true;
  }
  bool Peek(BYTE tag) const { return left > 0 && at[0] == tag; }
  bool Is(std::span<const BYTE> bytes) const {
    return left == bytes.size() && std::equal(bytes.begin(), bytes.end(), at);
  }
};

// Where d and the public point lie in a PKCS#8 key's DER.
struct Pkcs8Key {
  const BYTE* d = nullptr;
  const BYTE* point = nullptr;  // 0x04, X, Y
};

// Finds the fields of the P-256 PKCS#8 key in `der`; the reason when it is
// not one.
const char* ReadPkcs8(const SecretBytes& der, Pkcs8Key& out) {
  constexpr const char* kNotPkcs8 = "not a PKCS#8 private key in PEM form";
  constexpr std::array<BYTE, 1> kZero = {0x00};
  constexpr std::array<BYTE, 1> kOne = {0x01};
  DerReader all{der.data(), der.size()}, info, version, algorithm, wrapped;
  if (!all.Next(0x30, info) || all.left != 0 || !info.Next(0x02, version) || !version.Is(kZero)) {
    return kNotPkcs8;
  }
  const BYTE* algorithm_at = info.at;
  if (!info.Next(0x30, algorithm)) return kNotPkcs8;
  if (!std::equal(kPkcs8Algorithm.begin(), kPkcs8Algorithm.end(), algorithm_at,
                  algorithm.at + algorithm.left)) {
    return "not a P-256 elliptic curve key";
  }
  DerReader ec, ec_version, d, curve, point_field, point;
  if (!info.Next(0x04, wrapped) || !wrapped.Next(0x30, ec) || wrapped.left != 0 ||
      !ec.Next(0x02, ec_version) || !ec_version.Is(kOne) || !ec.Next(0x04, d) ||
      d.left != kScalarSize) {
    return "the private key is damaged";
  }
  if (ec.Peek(0xA0) && (!ec.Next(0xA0, curve) || !curve.Is(kP256Parameters))) {
    return "not a P-256 elliptic curve key";
  }
  if (!ec.Next(0xA1, point_field) || !point_field.Next(0x03, point) || point_field.left != 0 ||
      point.left != 1 + kPointSize || point.at[0] != 0x00 || point.at[1] != 0x04) {
    return "the private key does not hold its public key";
  }
  DerReader attributes;  // optional [0] attributes end the PKCS#8 wrapper
  if (ec.left != 0 || (info.Peek(0xA0) && !info.Next(0xA0, attributes)) || info.left != 0) {
    return "the private key is damaged";
  }
  out.d = d.at;
  out.point = point.at + 1;
  return nullptr;
}

}  // namespace

// --------------------------------------------------------------- PrivateKey

// bcrypt and crypt32 neither read nor write an encrypted PKCS#8 key (PBES2
// with PBKDF2 and AES); NCrypt's PKCS#8 import and export do, but Wine,
// where the Windows build is tested, has neither, and the mbed TLS built
// for the verifier decrypts DES keys alone, not the AES ones keygen
// writes. This build does not take the key apart by hand.
constexpr const char* kNoEncryptedKeys =
    "the Windows build of systemid-licence reads and writes private keys without a passphrase "
    "only (it signs through Windows' CNG, and does not decrypt keys itself): issue with the "
    "encrypted key on Linux; or there decrypt it for one run into a file its owner alone reads, "
    "(umask 077 && openssl pkcs8 -in KEY.pem -out plain.pem), use plain.pem here and delete it "
    "afterwards";

struct PrivateKey::Impl : CngKey {};

PrivateKey::PrivateKey(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

PrivateKey PrivateKey::Generate() {
  auto impl = std::make_unique<Impl>();
  if (impl->provider.get() == nullptr ||
      !Succeeded(BCryptGenerateKeyPair(impl->provider.get(), &impl->key, 256, 0)) ||
      !Succeeded(BCryptFinalizeKeyPair(impl->key, 0))) {
    throw SignatureError("a P-256 key could not be made");
  }
  return PrivateKey(std::move(impl));
}

std::optional<PrivateKey> PrivateKey::FromPem(std::string_view pem,
                                              std::optional<std::string_view> passphrase,
                                              std::string& error) {
  std::string_view label;
  SecretBytes der;
  if (!ReadPem(pem, "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", label, der)) {
    error = "not a PKCS#8 private key in PEM form";
    return std::nullopt;
  }
  if (label != "PRIVATE KEY") {
    error = std::string("the private key is encrypted, and ") + kNoEncryptedKeys;
    return std::nullopt;
  }
  Pkcs8Key fields;
  if (const char* problem = ReadPkcs8(der, fields)) {
    error = problem;
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  if (!Succeeded(impl->Import(BCRYPT_ECCPRIVATE_BLOB,
                              KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, fields.point + 1, fields.d)))) {
    error = "the private key is damaged";
    return std::nullopt;
  }
  return PrivateKey(std::move(impl));
}

std::string PrivateKey::ToPem(std::optional<std::string_view> passphrase) const {
  if (passphrase) {
    throw SignatureError(passphrase->empty() ? "an empty passphrase protects nothing"
                                             : kNoEncryptedKeys);
  }
  SecretBytes blob;
  std::array<BYTE, kPointSize> point{};
  if (!impl_->Export(BCRYPT_ECCPRIVATE_BLOB, blob) || !PointOf(blob, point) ||
      blob.size() != sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kScalarSize) {
    throw SignatureError("the private key could not be exported");
  }
  SecretBytes der(kPkcs8Template.size());
  std::memcpy(der.data(), kPkcs8Template.data(), kPkcs8Template.size());
  std::memcpy(der.data() + kPkcs8ScalarAt,
              blob.data() + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kScalarSize, kScalarSize);
  std::memcpy(der.data() + kPkcs8PointAt, point.data(), kPointSize);
  return WritePem("PRIVATE KEY", der.data(), der.size());
}

std::string PrivateKey::PublicKeyPem() const {
  SecretBytes blob;
  std::array<BYTE, kPointSize> point{};
  if (!impl_->Export(BCRYPT_ECCPUBLIC_BLOB, blob) || !PointOf(blob, point)) {
    throw SignatureError("the public key could not be exported");
  }
  CERT_PUBLIC_KEY_INFO info{};
  info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_ECC_PUBLIC_KEY);
  info.Algorithm.Parameters = {static_cast<DWORD>(kP256Parameters.size()),
                               const_cast<BYTE*>(kP256Parameters.data())};
  info.PublicKey = {kPointSize, point.data(), 0};
  SecretBytes der;
  if (!Encode(X509_PUBLIC_KEY_INFO, &info, der)) {
    throw SignatureError("the public key could not be written");
  }
  return WritePem("PUBLIC KEY", der.data(), der.size());
}

std::vector<std::uint8_t> PrivateKey::Sign(std::span<const std::uint8_t> message) const {
  std::array<BYTE, kHashSize> digest{};
  std::vector<std::uint8_t> signature(kSignatureSize);
  ULONG size = 0;
  if (!Sha256(message, digest) ||
      !Succeeded(BCryptSignHash(impl_->key, nullptr, digest.data(), kHashSize, signature.data(),
                                kSignatureSize, &size, 0)) ||
      size != kSignatureSize) {
    throw SignatureError("the message could not be signed");
  }
  return signature;
}

std::string_view EncryptedKeysRefusal() noexcept { return kNoEncryptedKeys; }

bool InitialiseSigning() noexcept { return true; }

std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes) {
  std::array<BYTE, kHashSize> digest{};
  if (!Sha256(bytes, digest)) return std::nullopt;
  std::array<std::uint8_t, 32> out{};
  std::copy(digest.begin(), digest.end(), out.begin());
  return out;
}

}  // namespace sysid::signature
