// Feeds arbitrary texts through the licence parser and the checks that need
// no machine, with the real signature verifier (mbed TLS) and the key of the
// licence in seeds-licence/valid. No input may crash, and none may pass the
// signature unless it signs exactly the bytes that licence signs: altering
// what is signed must never keep a licence valid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sysid/licence/licence.h"
#include "sysid/crypto/signature.h"

namespace {

using sysid::licence::Outcome;

// The seed licence as issued, and its vendor's public key (a throwaway key;
// its private key was not kept).
constexpr std::string_view kOriginal =
    "-----BEGIN SYSTEMID LICENCE-----\n"
    "Product: Fuzz Product\n"
    "Licensee: Example GmbH\n"
    "Licence: F-0001\n"
    "Issued: 2026-01-10\n"
    "Not-Before: 2026-01-10\n"
    "Expires: 2026-12-31T12:00:00Z\n"
    "Feature: export\n"
    "Feature: batch\n"
    "X-Note: unknown fields are signed too\n"
    "System-Id: 02FC-0000-0001-564D-\n"
    "System-Id: 3C52-82AA-BB01-5753-3031\n"
    "Signature: "
    "6zYPnNC9hZ1h/UI8yCad7GMyc+F/Bd4slxjoqZHZ+rxrHu4KzSBbs1SUafnH7fxU0nAGJMPmWnKg94BPgiuccw==\n"
    "-----END SYSTEMID LICENCE-----\n";
constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE3JGRfvmRoVpHbAbsM/6e3zIG03hv\n"
    "kwlw64/xtAEDDso3+DVorPncaqJF+0wJVQ9otBWQMgWEkHt7r98QAgR3pg==\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kProduct = "Fuzz Product";
constexpr std::int64_t kNow = 1780315200;  // 2026-06-01T12:00:00Z, in force

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "licence_fuzzer: %s\n", what);
    std::abort();
  }
}

struct State {
  sysid::signature::PublicKey key;
  sysid::licence::Verifier verify;
  std::string originalSignedBytes;
};

State& Shared() {
  static State* state = [] {
    std::optional<sysid::signature::PublicKey> key =
        sysid::signature::PublicKey::FromPem(kPublicKey);
    Check(key.has_value(), "the public key does not read");
    auto* made = new State{std::move(*key), {}, {}};
    made->verify = [made](std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t> signature) {
      return made->key.Verify(message, signature);
    };
    // The seed must be valid, or the property below would hold vacuously.
    sysid::licence::Licence parsed;
    Check(sysid::licence::CheckAllButMachine(kOriginal, made->verify, kProduct, kNow, &parsed) ==
              Outcome::kValid,
          "the original licence is not valid");
    made->originalSignedBytes = parsed.signedBytes;
    return made;
  }();
  return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  State& state = Shared();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  sysid::licence::Licence parsed;
  const Outcome outcome =
      sysid::licence::CheckAllButMachine(text, state.verify, kProduct, kNow, &parsed);
  Check(sysid::licence::OutcomeName(outcome) != "UNKNOWN", "an outcome outside the enum");
  // Every outcome after the signature check means the signature verified.
  const bool signatureHeld = outcome != Outcome::kMalformed &&
                             outcome != Outcome::kBadSignature && outcome != Outcome::kBadKey;
  if (signatureHeld) {
    Check(parsed.signedBytes == state.originalSignedBytes,
          "a licence with other signed bytes passed the signature");
    Check(outcome == Outcome::kValid, "the original's signed bytes gave another outcome");
  }

  // The parser on its own agrees with the checker about the form.
  std::string why;
  const std::optional<sysid::licence::Licence> alone = sysid::licence::Parse(text, why);
  Check(alone.has_value() == (outcome != Outcome::kMalformed), "Parse and the check disagree");
  if (alone) {
    Check(!alone->systemIds.empty() && !alone->product.empty(), "a parsed licence lacks a field");
    for (const std::string& id : alone->systemIds) sysid::licence::NamesSystemId(*alone, id);
  }
  return 0;
}
