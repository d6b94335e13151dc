// Signs with sysid::signature (OpenSSL on Linux, CNG on Windows).
#include "tests/cpp/vendor.h"

#include <stdexcept>

#include "sysid/crypto/signature.h"
#include "sysid/licence/check.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/revocations.h"

namespace systemid_test {

using sysid::signature::PrivateKey;

struct Vendor::Impl {
  PrivateKey key = PrivateKey::Generate();
  std::string publicKey = key.PublicKeyPem();
  std::string keyId = *sysid::licence::KeyFingerprint(publicKey);

  std::vector<std::uint8_t> Sign(const std::string& bytes) const {
    return key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
};

Vendor::Vendor() : impl_(new Impl) {}
Vendor::~Vendor() { delete impl_; }

const std::string& Vendor::PublicKey() const { return impl_->publicKey; }

std::string Vendor::Licence(const Fields& fields) const {
  std::vector<sysid::licence::Field> signed_fields;
  for (const auto& [name, value] : fields) signed_fields.push_back({name, value});
  signed_fields.push_back({"Key-Id", impl_->keyId});
  return sysid::licence::Format(signed_fields,
                                impl_->Sign(sysid::licence::SignedBytes(signed_fields)));
}

std::string Vendor::Revocations(const std::vector<std::string>& numbers) const {
  std::vector<sysid::licence::Revocation> revoked;
  for (const std::string& number : numbers) revoked.push_back({number, std::nullopt});
  std::string why;
  const auto fields =
      sysid::licence::RevocationFields("2026-05-20T08:00:00Z", 1, impl_->keyId, revoked, why);
  if (!fields) throw std::runtime_error(why);
  return sysid::licence::FormatSigned(
      sysid::licence::kRevocationsBeginLine, sysid::licence::kRevocationsEndLine, *fields,
      impl_->Sign(sysid::licence::RevocationSignedBytes(*fields)));
}

const Vendor& TheVendor() {
  static const Vendor* vendor = new Vendor;
  return *vendor;
}

}  // namespace systemid_test
