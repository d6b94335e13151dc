// Licences and revocation lists signed with a key of the test's own, for
// the C++ header's test (which is built as C++17, and so does not include
// the tree's own C++20 headers).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace systemid_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The vendor: a key pair made for the test run.
class Vendor {
 public:
  Vendor();
  ~Vendor();
  Vendor(const Vendor&) = delete;
  Vendor& operator=(const Vendor&) = delete;

  // The public key, PEM.
  const std::string& PublicKey() const;
  // A licence with `fields` in order and Key-Id, signed with the key.
  std::string Licence(const Fields& fields) const;
  // The revocation list naming `numbers`, signed with the key.
  std::string Revocations(const std::vector<std::string>& numbers) const;

 private:
  struct Impl;
  Impl* impl_;
};

// The vendor of the whole test run.
const Vendor& TheVendor();

}  // namespace systemid_test
