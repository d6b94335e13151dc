// One verification of a licence-sized message, the verifier's self-test and
// reading the public key, for whichever verifier the program is linked with
// (mbed TLS as shipped, or the libcrypto.a candidate: tests/bench/
// CMakeLists.txt builds both). Figures only: scripts/benchmark.sh runs it.
#include <benchmark/benchmark.h>

#include <string>

#include "sysid/licence/check.h"
#include "sysid/crypto/signature.h"

namespace {

using sysid::signature::PublicKey;
using sysid::signature::Verification;

// A key (tests/signature_test.cpp's kP256Public) and a licence's signed
// lines with their signature, made with openssl.
constexpr std::string_view kKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
    "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0Yw==\n"
    "-----END PUBLIC KEY-----\n";

const std::string& Message() {
  static const std::string message =
      "Product: Benchmark\nLicensee: Example GmbH\nIssued: 2026-01-10\n"
      "Expires: 2026-12-31\nFeature: export\nSystem-Id: 02FC-0000-0001-564D-\n";
  return message;
}

// The signature of Message() under kKey (openssl dgst -sha256 -sign, r||s).
constexpr std::uint8_t kSignature[64] = {
    0x2A, 0xB1, 0x65, 0x97, 0x48, 0xC2, 0x90, 0xF7, 0x4B, 0x38, 0xC0, 0x92, 0x20, 0x13, 0xBB, 0xDC,
    0xFA, 0xC0, 0xBB, 0xF1, 0x24, 0x33, 0xD0, 0xAA, 0x4C, 0xE7, 0x8D, 0xC4, 0x53, 0xC7, 0x85, 0x65,
    0x36, 0x46, 0x60, 0xA6, 0xC6, 0xE6, 0x8B, 0x6E, 0x5A, 0x19, 0xAE, 0x8D, 0xFF, 0x62, 0x79, 0x41,
    0xF2, 0xBD, 0xFC, 0xAF, 0xD4, 0x37, 0x1E, 0xD5, 0xCE, 0xD5, 0x95, 0x94, 0x61, 0xB2, 0xF5, 0x0A};

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void BM_Verify(benchmark::State& state) {
  const auto key = PublicKey::FromPem(kKey);
  if (!key || key->Verify(Bytes(Message()), kSignature) != Verification::kValid) {
    state.SkipWithError("the fixture does not verify");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(key->Verify(Bytes(Message()), kSignature));
}
BENCHMARK(BM_Verify);

void BM_FromPem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PublicKey::FromPem(kKey));
}
BENCHMARK(BM_FromPem);

void BM_SelfTest(benchmark::State& state) {
  if (sysid::licence::RunSelfTest(sysid::licence::ReadPlatformKey) !=
      sysid::licence::SelfTest::kPassed) {
    state.SkipWithError("the self-test does not pass");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(sysid::licence::RunSelfTest(sysid::licence::ReadPlatformKey));
  }
}
BENCHMARK(BM_SelfTest);

}  // namespace

BENCHMARK_MAIN();
