#include "sysid/crypto/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <filesystem>
#endif

namespace sysid::signature {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------- Wycheproof

// Every test of the Wycheproof P-256/SHA-256 r||s file: "valid" ones must
// verify, "invalid" ones must not ("acceptable" ones may go either way).
TEST(SignatureWycheproof, EveryVectorGetsItsVerdict) {
  const char* path = std::getenv("SYSID_WYCHEPROOF_P1363");
  ASSERT_NE(path, nullptr) << "SYSID_WYCHEPROOF_P1363 names the test vector file";
  const std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty()) << "cannot read " << path;
  const nlohmann::json file = nlohmann::json::parse(text);

  int total = 0, valid = 0, invalid = 0, valid_rejected = 0, invalid_accepted = 0;
  for (const nlohmann::json& group : file.at("testGroups")) {
    const auto key = PublicKey::FromPem(group.at("publicKeyPem").get<std::string>());
    ASSERT_TRUE(key.has_value()) << "group key not read: " << group.at("publicKeyPem");
    for (const nlohmann::json& test : group.at("tests")) {
      ++total;
      const Verification verdict = key->Verify(FromHex(test.at("msg")), FromHex(test.at("sig")));
      ASSERT_NE(verdict, Verification::kFailed) << "tcId " << test.at("tcId") << " not checked";
      const bool accepted = verdict == Verification::kValid;
      const std::string result = test.at("result");
      const std::string what = "tcId " + std::to_string(test.at("tcId").get<int>()) + " (" +
                               test.at("comment").get<std::string>() + ")";
      if (result == "valid") {
        ++valid;
        if (!accepted) ++valid_rejected;
        EXPECT_TRUE(accepted) << what << " is valid but was rejected";
      } else if (result == "invalid") {
        ++invalid;
        if (accepted) ++invalid_accepted;
        EXPECT_FALSE(accepted) << what << " is invalid but was accepted";
      }
    }
  }
  EXPECT_EQ(total, file.at("numberOfTests").get<int>());
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
  EXPECT_EQ(valid_rejected, 0) << valid_rejected << " of " << valid << " valid tests rejected";
  EXPECT_EQ(invalid_accepted, 0) << invalid_accepted << " of " << invalid
                                 << " invalid tests accepted";
}

// ------------------------------------------------------ sign and verify

const Bytes kMessage = Text("licence: machine 0A1B-2C3D, until 2030-01-01\n");

struct Tampering {
  const char* name;
  std::function<void(Bytes& message, Bytes& signature)> change;
};

class SignatureTampering : public ::testing::TestWithParam<Tampering> {};

// A signature verifies only for the very message and the very bytes made.
TEST_P(SignatureTampering, IsRejected) {
  const PrivateKey key = PrivateKey::Generate();
  const auto public_key = PublicKey::FromPem(key.PublicKeyPem());
  ASSERT_TRUE(public_key.has_value());
  Bytes message = kMessage;
  Bytes signature = key.Sign(message);
  ASSERT_EQ(signature.size(), kSignatureSize);
  ASSERT_EQ(public_key->Verify(message, signature), Verification::kValid)
      << "the untouched signature must verify";

  GetParam().change(message, signature);
  EXPECT_EQ(public_key->Verify(message, signature), Verification::kInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignatureTampering,
    ::testing::Values(
        Tampering{"MessageFirstBit", [](Bytes& m, Bytes&) { m.front() ^= 0x01; }},
        Tampering{"MessageLastBit", [](Bytes& m, Bytes&) { m.back() ^= 0x80; }},
        Tampering{"MessageLonger", [](Bytes& m, Bytes&) { m.push_back(0); }},
        Tampering{"MessageEmpty", [](Bytes& m, Bytes&) { m.clear(); }},
        Tampering{"RBit", [](Bytes&, Bytes& s) { s[5] ^= 0x10; }},
        Tampering{"SBit", [](Bytes&, Bytes& s) { s[63] ^= 0x01; }},
        Tampering{"RAndSSwapped",
                  [](Bytes&, Bytes& s) {
                    std::rotate(s.begin(), s.begin() + kSignatureSize / 2, s.end());
                  }},
        Tampering{"Truncated", [](Bytes&, Bytes& s) { s.pop_back(); }},
        Tampering{"ZeroPadded", [](Bytes&, Bytes& s) { s.push_back(0); }},
        Tampering{"LeadingZeroAdded", [](Bytes&, Bytes& s) { s.insert(s.begin(), 0); }},
        Tampering{"Empty", [](Bytes&, Bytes& s) { s.clear(); }},
        Tampering{"AllZero", [](Bytes&, Bytes& s) { std::fill(s.begin(), s.end(), 0); }},
        Tampering{"OtherKeysSignature",
                  [](Bytes& m, Bytes& s) { s = PrivateKey::Generate().Sign(m); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two signatures of one message differ (the nonce is fresh), both verify,
// and a key verifies only its own signatures.
TEST(Signature, KeysAreDistinctAndSignaturesRandomised) {
  const PrivateKey a = PrivateKey::Generate();
  const PrivateKey b = PrivateKey::Generate();
  EXPECT_NE(a.PublicKeyPem(), b.PublicKeyPem());
  const auto a_public = PublicKey::FromPem(a.PublicKeyPem());
  auto b_public = PublicKey::FromPem(b.PublicKeyPem());
  ASSERT_TRUE(a_public && b_public);
  const Bytes first = a.Sign(kMessage);
  const Bytes second = a.Sign(kMessage);
  EXPECT_NE(first, second);
  EXPECT_EQ(a_public->Verify(kMessage, first), Verification::kValid);
  EXPECT_EQ(a_public->Verify(kMessage, second), Verification::kValid);
  EXPECT_EQ(b_public->Verify(kMessage, first), Verification::kInvalid);
  // A moved key keeps working; the moved-from one verifies nothing.
  PublicKey moved = std::move(*b_public);
  EXPECT_EQ(moved.Verify(kMessage, b.Sign(kMessage)), Verification::kValid);
  EXPECT_EQ(b_public->Verify(kMessage, b.Sign(kMessage)), Verification::kInvalid);
}

// ---------------------------------------------------------- PEM storage

// The private key written as PEM, plain or under a passphrase, reads back
// as the same key.
TEST(SignaturePem, PrivateKeyRoundTrips) {
  const PrivateKey original = PrivateKey::Generate();
  const auto public_key = PublicKey::FromPem(original.PublicKeyPem());
  ASSERT_TRUE(public_key.has_value());
  EXPECT_TRUE(original.PublicKeyPem().starts_with("-----BEGIN PUBLIC KEY-----\n"));

  const std::string plain = original.ToPem(std::nullopt);
  EXPECT_TRUE(plain.starts_with("-----BEGIN PRIVATE KEY-----\n")) << plain.substr(0, 40);
  std::string error;
  auto read = PrivateKey::FromPem(plain, std::nullopt, error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(read->PublicKeyPem(), original.PublicKeyPem());
  EXPECT_EQ(public_key->Verify(kMessage, read->Sign(kMessage)), Verification::kValid);

#ifdef _WIN32
  return;  // no encrypted keys on Windows: see OpensslEncryptedKey
#endif
  const std::string sealed = original.ToPem("correct horse");
  EXPECT_TRUE(sealed.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
  EXPECT_EQ(sealed.find("correct horse"), std::string::npos);
  read = PrivateKey::FromPem(sealed, "correct horse", error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(public_key->Verify(kMessage, read->Sign(kMessage)), Verification::kValid);

  for (std::optional<std::string_view> wrong :
       {std::optional<std::string_view>("correct horsE"), std::optional<std::string_view>(""),
        std::optional<std::string_view>(std::nullopt)}) {
    error.clear();
    EXPECT_FALSE(PrivateKey::FromPem(sealed, wrong, error).has_value())
        << "passphrase \"" << wrong.value_or("(none)") << "\"";
    EXPECT_FALSE(error.empty());
  }
  EXPECT_THROW((void)original.ToPem(""), SignatureError);
}

// Keys made by `openssl` for other curves and algorithms, and broken text.
constexpr std::string_view kP256Public =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
    "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0Yw==\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kP256Private =  // the private half of kP256Public
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgjepV9aVcP7IZT8+K\n"
    "Td129yi4jYyHIdB2IdlRXo+edhahRANCAASqDC9A2iVqbyj5UVIfLHHuTwE3BPJ9\n"
    "SsFcDmCvsJYxUxPsF1VsWOI26RD04xJpM8Od7yW1AJGt72v7BT9odHRj\n"
    "-----END PRIVATE KEY-----\n";
constexpr std::string_view kP384Public =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEh4yhr3SNeAHWntYZPjD0EjQaTiB0Omor\n"
    "VD+fqsMMniEv/JWu4u4UKp3UDEMWa61YYQJpa3FozmtnEQcS/3QngmVoFEN8JlJP\n"
    "j0G64n23pRlLI/y1DH4Cck1kDDip10Wq\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kP384Private =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDC5vV86UIZyGM9TzslY\n"
    "NeW6zb0j2tC2kPgO1pRLnml6sUVA1cJSYzTsUjitifrANj+hZANiAASHjKGvdI14\n"
    "Adae1hk+MPQSNBpOIHQ6aitUP5+qwwyeIS/8la7i7hQqndQMQxZrrVhhAmlrcWjO\n"
    "a2cRBxL/dCeCZWgUQ3wmUk+PQbrifbelGUsj/LUMfgJyTWQMOKnXRao=\n"
    "-----END PRIVATE KEY-----\n";
constexpr std::string_view kRsaPublic =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC4VuT9W7eKS800PZt+k+c3MKAH\n"
    "tTkDWj5Dqk9u8ntHCRTCU0tvorMHG5m5tvibGNBePVrnIb/ReujYGEJG6usW0iOP\n"
    "Y5eHKzsi6a9+DnBj9bdX93upAY4jpfXU4OlWW4p5QDCuXtNYzSE1LBMnkgRichwc\n"
    "xW1bIQwBixvKaLpIrQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kEd25519Public =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAgD6QLU4zZKEaBFe5hwTVQhwX+V7j4JMZ0Vvg6j5oyCQ=\n"
    "-----END PUBLIC KEY-----\n";

// `text` with every `from` replaced by `to`; `from` must occur.
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  std::size_t at = out.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture text not found");
  for (; at != std::string::npos; at = out.find(from, at + to.size())) out.replace(at, from.size(), to);
  return out;
}

struct PemCase {
  const char* name;
  std::string pem;
  bool accepted;
};

class PublicKeyPem : public ::testing::TestWithParam<PemCase> {};

TEST_P(PublicKeyPem, IsReadOnlyWhenOneP256Key) {
  const auto key = PublicKey::FromPem(GetParam().pem);
  ASSERT_EQ(key.has_value(), GetParam().accepted) << GetParam().pem;
  if (key) {
    // The key read is the one in the text: its private half's signature verifies.
    std::string error;
    const auto private_key = PrivateKey::FromPem(kP256Private, std::nullopt, error);
    ASSERT_TRUE(private_key.has_value()) << error;
    EXPECT_EQ(key->Verify(kMessage, private_key->Sign(kMessage)), Verification::kValid);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PublicKeyPem,
    ::testing::Values(
        PemCase{"P256", std::string(kP256Public), true},
        PemCase{"P256WithoutLastNewline", std::string(kP256Public.substr(0, kP256Public.size() - 1)),
                true},
        PemCase{"P256WithWhiteSpaceAround", "\n  \r\n" + std::string(kP256Public) + "\n\t ", true},
        PemCase{"P256WithCrLf", Replace(kP256Public, "\n", "\r\n"), true},
        PemCase{"P384", std::string(kP384Public), false},
        PemCase{"Rsa", std::string(kRsaPublic), false},
        PemCase{"Ed25519", std::string(kEd25519Public), false},
        PemCase{"CompressedPoint",
                "-----BEGIN PUBLIC KEY-----\n"
                "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgADqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
                "fUrBXA5gr7CWMVM=\n"
                "-----END PUBLIC KEY-----\n",
                false},
        PemCase{"PointOffTheCurve", Replace(kP256Public, "aHR0Yw==", "aHR0Yg=="), false},
        PemCase{"BytesAfterTheKey",
                "-----BEGIN PUBLIC KEY-----\n"
                "MFswEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
                "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0YwAA\n"
                "-----END PUBLIC KEY-----\n",
                false},
        PemCase{"BytesAfterTheDer",
                "-----BEGIN PUBLIC KEY-----\n"
                "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
                "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0YwAA\n"
                "-----END PUBLIC KEY-----\n",
                false},
        PemCase{"PrivateKeyText", std::string(kP256Private), false},
        PemCase{"OtherLabel", Replace(kP256Public, "PUBLIC KEY", "EC PUBLIC KEY"),
                false},
        PemCase{"Truncated", std::string(kP256Public.substr(0, 100)), false},
        PemCase{"LastLineMissing", Replace(kP256Public, "-----END PUBLIC KEY-----\n", ""), false},
        PemCase{"BodyCut", Replace(kP256Public, "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0Yw==\n", ""),
                false},
        PemCase{"BadBase64", Replace(kP256Public, "BNwTy\n", "BNwT!\n"), false},
        PemCase{"TextBefore", "key:\n" + std::string(kP256Public), false},
        PemCase{"TextAfter", std::string(kP256Public) + "that was the key\n", false},
        PemCase{"TwoKeys", std::string(kP256Public) + std::string(kP256Public), false},
        PemCase{"Empty", "", false},
        PemCase{"Garbage", "this is not a key", false}),
    [](const auto& info) { return std::string(info.param.name); });

// kP256Private encrypted by `openssl pkcs8 -topk8 -v2 aes-256-cbc`.
constexpr std::string_view kP256Encrypted =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAiUL/hf0aUWlAICCAAw\n"
    "DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEGtEEhhqE009uGdGat9lWTYEgZDd\n"
    "ZMo2osRHYQpWileGEp/eY4Xtua6vCCbYb/DCGggbij9MhFq3Ju/QQn7HaooFYyx9\n"
    "qfP8pI1cC4ExaAMEfUIvGMjizIWntbh9FWViVtV3Ykv/cD+R7LG5v+Ee3BwCS8/P\n"
    "uIK0sEsBoIpmupgpLEEAYByTSAmzSkANxFMUeCXAR+i4oEDv7FJT9A3J7skE72k=\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
constexpr std::string_view kP256EncryptedPassphrase = "fixture words";

// An encrypted key openssl made opens with its passphrase (where the build
// supports encrypted keys) and never without it.
TEST(SignaturePem, OpensslEncryptedKey) {
  std::string error;
  EXPECT_FALSE(PrivateKey::FromPem(kP256Encrypted, std::nullopt, error).has_value());
  EXPECT_NE(error.find("passphrase"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(PrivateKey::FromPem(kP256Encrypted, "fixture wordz", error).has_value());
  EXPECT_FALSE(error.empty());
  error.clear();
  const auto key = PrivateKey::FromPem(kP256Encrypted, kP256EncryptedPassphrase, error);
#ifdef _WIN32
  // Refused with the reason and the way round it, which the tool gives
  // before it asks for a passphrase.
  EXPECT_FALSE(key.has_value());
  ASSERT_FALSE(EncryptedKeysRefusal().empty());
  EXPECT_NE(error.find(EncryptedKeysRefusal()), std::string::npos) << error;
  EXPECT_NE(error.find("umask 077 && openssl pkcs8"), std::string::npos) << error;
  EXPECT_THROW((void)PrivateKey::Generate().ToPem("words"), SignatureError);
#else
  ASSERT_TRUE(key.has_value()) << error;
  EXPECT_EQ(key->PublicKeyPem(), kP256Public);
  EXPECT_TRUE(EncryptedKeysRefusal().empty());
#endif
}

class PrivateKeyPem : public ::testing::TestWithParam<PemCase> {};

TEST_P(PrivateKeyPem, IsReadOnlyWhenOneP256Key) {
  std::string error;
  const auto key = PrivateKey::FromPem(GetParam().pem, std::nullopt, error);
  ASSERT_EQ(key.has_value(), GetParam().accepted) << error;
  EXPECT_EQ(error.empty(), GetParam().accepted) << error;
  if (key) {
    EXPECT_EQ(key->PublicKeyPem(), kP256Public);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivateKeyPem,
    ::testing::Values(
        PemCase{"P256", std::string(kP256Private), true},
        PemCase{"P384", std::string(kP384Private), false},
        PemCase{"PublicKeyText", std::string(kP256Public), false},
        PemCase{"Sec1Form",
                "-----BEGIN EC PRIVATE KEY-----\n"
                "MHcCAQEEII3qVfWlXD+yGU/Pik3ddvcouI2MhyHQdiHZUV6PnnYWoAoGCCqGSM49\n"
                "AwEHoUQDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTyfUrBXA5gr7CWMVMT7BdVbFji\n"
                "NukQ9OMSaTPDne8ltQCRre9r+wU/aHR0Yw==\n"
                "-----END EC PRIVATE KEY-----\n",
                false},
        PemCase{"Truncated", std::string(kP256Private.substr(0, 120)), false},
        PemCase{"Garbage", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// ------------------------------------------------- the openssl program

class OpensslInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sysid-signature-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Runs `command` in the temporary folder; true when it succeeds.
  bool Run(const std::string& command) {
    return std::system(("cd '" + dir_ + "' && " + command + " 2>/dev/null").c_str()) == 0;
  }
  std::string File(const std::string& name) { return ReadFile(dir_ + "/" + name); }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string dir_;
};

Bytes DerToRs(const std::string& der) {
  const auto* next = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &next, static_cast<long>(der.size()));
  Bytes rs(kSignatureSize);
  if (sig == nullptr) return {};
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return rs;
}

Bytes RsToDer(const Bytes& rs) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + size);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// Keys and signatures pass between this code and `openssl` both ways.
TEST_F(OpensslInterop, KeysAndSignaturesAreShared) {
  ASSERT_TRUE(Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem"));
  ASSERT_TRUE(Run("openssl pkey -in key.pem -pubout -out public.pem"));
  Write("message", kMessage);
  ASSERT_TRUE(Run("openssl dgst -sha256 -sign key.pem -out message.sig message"));

  std::string error;
  const auto key = PrivateKey::FromPem(File("key.pem"), std::nullopt, error);
  ASSERT_TRUE(key.has_value()) << error;
  EXPECT_EQ(key->PublicKeyPem(), File("public.pem"));
  const auto public_key = PublicKey::FromPem(File("public.pem"));
  ASSERT_TRUE(public_key.has_value());
  const Bytes theirs = DerToRs(File("message.sig"));
  EXPECT_EQ(public_key->Verify(kMessage, theirs), Verification::kValid);
  EXPECT_EQ(public_key->Verify(Text("another message"), theirs), Verification::kInvalid);

  // Ours, checked by openssl, with the key read back from our encrypted PEM.
  const PrivateKey mine = PrivateKey::Generate();
  Write("mine.pem", Text(mine.ToPem("s3cret words")));
  Write("passphrase", Text("s3cret words"));
  ASSERT_TRUE(Run("openssl pkey -in mine.pem -passin file:passphrase -pubout -out mine.pub"));
  EXPECT_EQ(File("mine.pub"), mine.PublicKeyPem());
  Write("mine.sig", RsToDer(mine.Sign(kMessage)));
  EXPECT_TRUE(Run("openssl dgst -sha256 -verify mine.pub -signature mine.sig message"));
  Write("mine.sig", RsToDer(mine.Sign(Text("another message"))));
  EXPECT_FALSE(Run("openssl dgst -sha256 -verify mine.pub -signature mine.sig message"));
}
#endif

}  // namespace
}  // namespace sysid::signature
