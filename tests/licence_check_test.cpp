// The licence check around the verifier: the verifier's self-test, and a
// verifier that fails told apart from one that refuses. Each case puts a
// verifier that misbehaves in one way between the check and the platform's
// real one (mbed TLS on Linux, CNG on Windows), and checks real licences
// signed here.
#include "sysid/licence/check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sysid/machine/platform.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence {
namespace {

using signature::PrivateKey;
using Status = KeyVerifier::Status;

constexpr std::string_view kProduct = "Quorvane Designer";
constexpr std::int64_t kNow = 1780315200;  // 2026-06-01T12:00:00Z
constexpr std::string_view kThisMachine = "02FC-0000-0001-564D-";

// The machine the licences are for: one adapter, computer name VM.
MachineReading ThisMachine() {
  MachineReading reading;
  reading.adapters = {u"", u"02:FC:00:00:00:01"};  // entry 0, then the adapter
  reading.computerName = u"VM";
  return reading;
}

// A licence for this machine signed by `key`, expiring on `expires`.
std::string Issue(const PrivateKey& key, const char* expires = "2026-12-31",
                  std::string_view systemId = kThisMachine) {
  const std::vector<Field> fields = {{"Product", std::string(kProduct)},
                                     {"Issued", "2026-01-10"},
                                     {"Expires", expires},
                                     {"Feature", "export"},
                                     {"System-Id", std::string(systemId)}};
  const std::string bytes = SignedBytes(fields);
  return Format(fields, key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()}));
}

// The one key everything is signed with, and the licences.
struct Fixture {
  PrivateKey vendor = PrivateKey::Generate();
  std::string vendorPem = vendor.PublicKeyPem();
  std::string valid = Issue(vendor);
  std::string expired = Issue(vendor, "2026-02-01");
  std::string forged = Issue(PrivateKey::Generate());  // another key
  std::string elsewhere = Issue(vendor, "2026-12-31", "0000-0000-5352-5631-");
};
const Fixture& Keys() {
  static const Fixture* fixture = new Fixture;
  return *fixture;
}

// How the verifier between the check and the real one misbehaves.
enum class Fault {
  kNone,               // the real verifier, untouched
  kAcceptsEverything,  // every signature verifies (a preloaded stand-in)
  kRefusesSelfTest,    // the self-test's key refuses even its own signature
  kSelfTestKeyRefused, // the self-test's key is not read as a key
  kVerifyFails,        // every signature check fails (memory, library)
  kSelfTestFails,      // only the self-test's checks fail
  kKeyFails,           // reading any key fails
  kSelfTestKeyFails,   // reading only the self-test's key fails
};

// The real reader with `fault` put in. The vendor's key is told from the
// self-test's built-in one by its text.
KeyReader Reader(Fault fault) {
  return [fault](std::string_view pem) -> KeyVerifier {
    const bool selfTest = pem != Keys().vendorPem;
    if (fault == Fault::kKeyFails || (fault == Fault::kSelfTestKeyFails && selfTest)) {
      return {Status::kFailed, {}};
    }
    if (fault == Fault::kSelfTestKeyRefused && selfTest) return {Status::kNotAKey, {}};
    KeyVerifier real = ReadPlatformKey(pem);
    if (real.status != Status::kRead) return real;
    Verifier verify = real.verify;
    switch (fault) {
      case Fault::kAcceptsEverything:
        verify = [](auto, auto) { return Verification::kValid; };
        break;
      case Fault::kRefusesSelfTest:
        if (selfTest) verify = [](auto, auto) { return Verification::kInvalid; };
        break;
      case Fault::kVerifyFails:
        verify = [](auto, auto) { return Verification::kFailed; };
        break;
      case Fault::kSelfTestFails:
        if (selfTest) verify = [](auto, auto) { return Verification::kFailed; };
        break;
      default:
        break;
    }
    return {Status::kRead, verify};
  };
}

struct CheckCase {
  const char* name;
  std::string Fixture::*licence;
  Fault fault;
  Outcome outcome;   // systemid_licence_check
  Signed fields;     // systemid_licence_field
};

class LicenceCheckFaults : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LicenceCheckFaults, GiveTheirOutcome) {
  const CheckCase& c = GetParam();
  const std::string& text = Keys().*c.licence;
  int readings = 0;
  const Verdict verdict = Check(text, Keys().vendorPem, kProduct, kNow, CheckOptions{},
                                [&readings] {
                                  ++readings;
                                  return ThisMachine();
                                },
                                Reader(c.fault));
  EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome));
  // The machine is read only when everything else held.
  EXPECT_EQ(readings, c.outcome == Outcome::kValid ? 1 : 0);

  Licence licence;
  EXPECT_EQ(static_cast<int>(VerifySigned(text, Keys().vendorPem, licence, Reader(c.fault))),
            static_cast<int>(c.fields));
  if (c.fields == Signed::kVerified) {
    EXPECT_EQ(Values(licence, "Feature"), std::vector<std::string_view>{"export"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LicenceCheckFaults,
    ::testing::Values(
        // The real verifier: the licence's own answers.
        CheckCase{"Valid", &Fixture::valid, Fault::kNone, Outcome::kValid, Signed::kVerified},
        CheckCase{"Forged", &Fixture::forged, Fault::kNone, Outcome::kBadSignature,
                  Signed::kRefused},
        CheckCase{"Expired", &Fixture::expired, Fault::kNone, Outcome::kExpired,
                  Signed::kVerified},
        // A verifier that accepts everything fails its self-test: nothing
        // it vouches for is believed, the forged licence nor the right one.
        CheckCase{"ForgedAcceptedByStandIn", &Fixture::forged, Fault::kAcceptsEverything,
                  Outcome::kTampered, Signed::kRefused},
        CheckCase{"ValidAcceptedByStandIn", &Fixture::valid, Fault::kAcceptsEverything,
                  Outcome::kTampered, Signed::kRefused},
        CheckCase{"ExpiredAcceptedByStandIn", &Fixture::expired, Fault::kAcceptsEverything,
                  Outcome::kTampered, Signed::kRefused},
        // One that refuses the built-in signature, or its key.
        CheckCase{"SelfTestSignatureRefused", &Fixture::valid, Fault::kRefusesSelfTest,
                  Outcome::kTampered, Signed::kRefused},
        CheckCase{"SelfTestKeyRefused", &Fixture::valid, Fault::kSelfTestKeyRefused,
                  Outcome::kTampered, Signed::kRefused},
        // A refused licence needs no self-test: its answer stands.
        CheckCase{"ForgedWhileSelfTestWouldFail", &Fixture::forged, Fault::kRefusesSelfTest,
                  Outcome::kBadSignature, Signed::kRefused},
        // Failing is not refusing: memory or the library failing anywhere
        // is "could not be checked here", never a bad signature or key.
        CheckCase{"VerifyFails", &Fixture::valid, Fault::kVerifyFails,
                  Outcome::kAdaptersUnreadable, Signed::kFailed},
        CheckCase{"VerifyFailsOnForged", &Fixture::forged, Fault::kVerifyFails,
                  Outcome::kAdaptersUnreadable, Signed::kFailed},
        CheckCase{"SelfTestFails", &Fixture::valid, Fault::kSelfTestFails,
                  Outcome::kAdaptersUnreadable, Signed::kFailed},
        CheckCase{"KeyFails", &Fixture::valid, Fault::kKeyFails, Outcome::kAdaptersUnreadable,
                  Signed::kFailed},
        CheckCase{"SelfTestKeyFails", &Fixture::valid, Fault::kSelfTestKeyFails,
                  Outcome::kAdaptersUnreadable, Signed::kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// The self-test on its own, with the platform's verifier and with stand-ins.
TEST(VerifierSelfTest, TellsTheRealVerifierFromStandIns) {
  EXPECT_EQ(RunSelfTest(ReadPlatformKey), SelfTest::kPassed);
  EXPECT_EQ(RunSelfTest(Reader(Fault::kAcceptsEverything)), SelfTest::kWrong);
  EXPECT_EQ(RunSelfTest(Reader(Fault::kRefusesSelfTest)), SelfTest::kWrong);
  EXPECT_EQ(RunSelfTest(Reader(Fault::kSelfTestKeyRefused)), SelfTest::kWrong);
  EXPECT_EQ(RunSelfTest(Reader(Fault::kSelfTestFails)), SelfTest::kFailed);
  EXPECT_EQ(RunSelfTest(Reader(Fault::kSelfTestKeyFails)), SelfTest::kFailed);
}

// The platform's verifier is tested once for the process, however many
// checks, on however many threads, rest on it; every check still verifies
// its own licence.
TEST(VerifierSelfTest, RunsOnceForThePlatformVerifier) {
  const auto machine = [] { return ThisMachine(); };
  ASSERT_EQ(Check(Keys().valid, Keys().vendorPem, kProduct, kNow, CheckOptions{}, machine).outcome,
            Outcome::kValid);
  ASSERT_EQ(PlatformSelfTestRuns(), 1u);
  std::vector<std::thread> threads;
  std::atomic<int> valid{0}, forged{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (Check(Keys().valid, Keys().vendorPem, kProduct, kNow, CheckOptions{}, machine)
                .outcome == Outcome::kValid) {
          ++valid;
        }
        if (Check(Keys().forged, Keys().vendorPem, kProduct, kNow, CheckOptions{}, machine)
                .outcome == Outcome::kBadSignature) {
          ++forged;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(valid.load(), 80);
  EXPECT_EQ(forged.load(), 80);
  EXPECT_EQ(PlatformSelfTestRuns(), 1u);
  // A stand-in is tested every time it is asked.
  EXPECT_EQ(SelfTestOf(Reader(Fault::kAcceptsEverything)), SelfTest::kWrong);
  EXPECT_EQ(SelfTestOf(Reader(Fault::kAcceptsEverything)), SelfTest::kWrong);
  EXPECT_EQ(PlatformSelfTestRuns(), 1u);
}

// The key is read before anything else: a key that is none, or that could
// not be read, gives its answer whatever the licence.
TEST(LicenceCheckKey, IsCheckedFirst) {
  const auto noMachine = []() -> MachineReading {
    ADD_FAILURE() << "the machine was read";
    return {};
  };
  EXPECT_EQ(Check(Keys().valid, "not a key", kProduct, kNow, CheckOptions{}, noMachine).outcome,
            Outcome::kBadKey);
  EXPECT_EQ(Check("not a licence", Keys().vendorPem, kProduct, kNow, CheckOptions{}, noMachine,
                  Reader(Fault::kKeyFails))
                .outcome,
            Outcome::kAdaptersUnreadable);
}

// --- key rings ---------------------------------------------------------------

// A licence for this machine signed by `key`, with `keyId` as its Key-Id
// when one is given.
std::string IssueWithKeyId(const PrivateKey& key, std::optional<std::string> keyId) {
  std::vector<Field> fields = {{"Product", std::string(kProduct)},
                               {"Issued", "2026-01-10"},
                               {"System-Id", std::string(kThisMachine)}};
  if (keyId) fields.push_back({"Key-Id", *keyId});
  const std::string bytes = SignedBytes(fields);
  return Format(fields, key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()}));
}

// Keys A and B, which a program holds, and C, which it does not; the
// licences each signed, with and without a Key-Id.
struct Ring {
  PrivateKey a = PrivateKey::Generate();
  PrivateKey b = PrivateKey::Generate();
  PrivateKey c = PrivateKey::Generate();
  std::string aPem = a.PublicKeyPem(), bPem = b.PublicKeyPem(), cPem = c.PublicKeyPem();
  std::string aId = *KeyFingerprint(aPem), bId = *KeyFingerprint(bPem), cId = *KeyFingerprint(cPem);
  std::string aWithId = IssueWithKeyId(a, aId), bWithId = IssueWithKeyId(b, bId);
  std::string aWithoutId = IssueWithKeyId(a, std::nullopt);
  std::string bWithoutId = IssueWithKeyId(b, std::nullopt);
  std::string cWithId = IssueWithKeyId(c, cId), cWithoutId = IssueWithKeyId(c, std::nullopt);
  // Names A, signed by B.
  std::string aIdSignedByB = IssueWithKeyId(b, aId);
};
const Ring& RingKeys() {
  static const Ring* ring = new Ring;
  return *ring;
}

struct RingCase {
  const char* name;
  std::vector<std::string Ring::*> ring;  // its public keys, in order
  std::string Ring::*licence;
  Outcome outcome;
  std::string Ring::*named = nullptr;  // the Key-Id the reason names, if any
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class LicenceKeyRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(LicenceKeyRing, VerifiesWithTheKeyTheKeyIdNamesOrEachInTurn) {
  const RingCase& c = GetParam();
  std::string ring;
  // Blank lines and CR LF between the blocks, as files put together by hand
  // have them.
  for (std::string Ring::*pem : c.ring) ring += RingKeys().*pem + "\r\n";
  const Verdict verdict = Check(RingKeys().*c.licence, ring, kProduct, kNow, CheckOptions{},
                                [] { return ThisMachine(); });
  EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome));
  const std::string reason = Explain(verdict, kNow, CheckOptions{});
  if (c.named != nullptr) {
    EXPECT_NE(reason.find("Reason: "), std::string::npos) << reason;
    EXPECT_NE(reason.find(RingKeys().*c.named), std::string::npos) << reason;
  }
  // The fields of a licence are shown only when a key of the ring holds it.
  Licence licence;
  EXPECT_EQ(VerifySigned(RingKeys().*c.licence, ring, licence) == Signed::kVerified,
            c.outcome == Outcome::kValid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LicenceKeyRing,
    ::testing::Values(
        RingCase{"FirstKeyById", {&Ring::aPem, &Ring::bPem}, &Ring::aWithId, Outcome::kValid},
        RingCase{"SecondKeyById", {&Ring::aPem, &Ring::bPem}, &Ring::bWithId, Outcome::kValid},
        RingCase{"FirstKeyWithoutId", {&Ring::aPem, &Ring::bPem}, &Ring::aWithoutId,
                 Outcome::kValid},
        RingCase{"SecondKeyWithoutId", {&Ring::aPem, &Ring::bPem}, &Ring::bWithoutId,
                 Outcome::kValid},
        RingCase{"OneKey", {&Ring::bPem}, &Ring::bWithId, Outcome::kValid},
        RingCase{"KeyNotHeldById", {&Ring::aPem, &Ring::bPem}, &Ring::cWithId,
                 Outcome::kBadSignature, &Ring::cId},
        RingCase{"KeyNotHeldWithoutId", {&Ring::aPem, &Ring::bPem}, &Ring::cWithoutId,
                 Outcome::kBadSignature},
        // The Key-Id picks the key: B, which signed it, is not tried.
        RingCase{"IdOfAnotherKeyOfTheRing", {&Ring::aPem, &Ring::bPem}, &Ring::aIdSignedByB,
                 Outcome::kBadSignature, &Ring::aId},
        RingCase{"IdOfAKeyNotHeldSignedByOneHeld", {&Ring::bPem}, &Ring::aIdSignedByB,
                 Outcome::kBadSignature, &Ring::aId}),
    [](const auto& info) { return std::string(info.param.name); });

// A P-384 public key: PEM and SubjectPublicKeyInfo, but no P-256 key.
constexpr std::string_view kP384Key =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEp+syR50trnkKKBIvsEAsZkeTBuqdtZ1h\n"
    "zhW2ykspP6es9dWH1LUqJuIq34exBb4AEpVzcBnqANVC0G0QgId45tgCqtjvjD2f\n"
    "ucn7sn/fN6GxHPfEfO8WMF4JL5BUfU4s\n"
    "-----END PUBLIC KEY-----\n";

// A ring with no key, too many, or any block that is no P-256 public key
// is a bad key, whatever the licence, and the reason says which block.
TEST(LicenceKeyRingRefused, SaysWhichBlock) {
  const Ring& keys = RingKeys();
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += (i % 2 == 0 ? keys.aPem : keys.bPem);
  seventeen = sixteen + keys.cPem;
  struct Case {
    const char* name;
    std::string ring;
    std::string why;  // empty: the ring is read
  };
  const std::vector<Case> cases = {
      {"sixteen keys", sixteen, ""},
      {"seventeen keys", seventeen, "more than 16 keys"},
      {"nothing", "", "no public key"},
      {"white space", " \n\r\n\t", "no public key"},
      {"not PEM", "not a key", "not PEM"},
      {"a private key second", keys.aPem + PrivateKey::Generate().ToPem(std::nullopt),
       "key 2 of the key ring is not a P-256 public key"},
      {"a P-384 key third", keys.aPem + keys.bPem + std::string(kP384Key),
       "key 3 of the key ring is not a P-256 public key"},
      {"a P-384 key alone", std::string(kP384Key), "the key is not a P-256 public key"},
      {"text after a key", keys.aPem + "and more\n", "no PEM block follows key 1"},
      {"text before a key", "keys:\n" + keys.aPem, "not PEM"},
      {"a block without its END", keys.aPem + "-----BEGIN PUBLIC KEY-----\nAAAA\n",
       "key 2 of the key ring has no END line"},
      {"two blocks run together", keys.aPem.substr(0, keys.aPem.size() - 1) + keys.bPem,
       "key 1 of the key ring is not a P-256 public key"},
  };
  const auto noMachine = []() -> MachineReading {
    ADD_FAILURE() << "the machine was read";
    return {};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyRing ring = ReadKeyRing(c.ring);
    if (c.why.empty()) {
      EXPECT_EQ(ring.status, KeyRing::Status::kRead) << ring.why;
      EXPECT_EQ(ring.keys.size(), 16u);
      EXPECT_EQ(Check(keys.bWithId, c.ring, kProduct, kNow, CheckOptions{},
                      [] { return ThisMachine(); })
                    .outcome,
                Outcome::kValid);
      continue;
    }
    EXPECT_EQ(ring.status, KeyRing::Status::kNotAKey);
    EXPECT_NE(ring.why.find(c.why), std::string::npos) << ring.why;
    const Verdict verdict = Check(keys.aWithId, c.ring, kProduct, kNow, CheckOptions{}, noMachine);
    EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(Outcome::kBadKey));
    const std::string reason = Explain(verdict, kNow, CheckOptions{});
    EXPECT_NE(reason.find("Reason: " + ring.why), std::string::npos) << reason;
  }
}

// Reading a key of the ring that fails (memory, the library) is "could not
// be checked here", wherever in the ring it is.
TEST(LicenceKeyRingRefused, AKeyThatFailsToReadIsNoBadKey) {
  const Ring& keys = RingKeys();
  const KeyReader failsOnB = [&keys](std::string_view pem) -> KeyVerifier {
    if (pem == keys.bPem) return {Status::kFailed, {}};
    return ReadPlatformKey(pem);
  };
  EXPECT_EQ(ReadKeyRing(keys.aPem + keys.bPem, failsOnB).status, KeyRing::Status::kFailed);
  EXPECT_EQ(Check(keys.aWithId, keys.aPem + keys.bPem, kProduct, kNow, CheckOptions{},
                  [] { return ThisMachine(); }, failsOnB)
                .outcome,
            Outcome::kAdaptersUnreadable);
}

// A reading that failed reaches the person with the system's own word on it:
// the call and its code, as the platform writes codes.
TEST(LicenceCheckReason, SaysWhatTheSystemSaidAboutAFailedReading) {
#ifdef _WIN32
  const SystemError error{"SWbemLocator.ConnectServer", 0x80070005};  // E_ACCESSDENIED
  const std::string code = "HRESULT 0x80070005, ";
#else
  const SystemError error{"opening the network class folder", 13};
  const std::string code = "errno 13, EACCES: Permission denied";
#endif
  const std::string said = SystemErrorText(error);
  EXPECT_EQ(said.rfind(std::string(error.call) + " failed: " + code, 0), 0u) << said;

  const auto failing = [&error] {
    MachineReading reading;
    reading.failure = ReadingFailure::kQueryFailed;
    reading.error = error;
    return reading;
  };
  const Verdict verdict =
      Check(Issue(Keys().vendor), Keys().vendorPem, kProduct, kNow, CheckOptions{}, failing);
  ASSERT_EQ(verdict.outcome, Outcome::kAdaptersUnreadable);
  const std::string reason = Explain(verdict, kNow, CheckOptions{});
  EXPECT_NE(reason.find(ReadingFailureText(ReadingFailure::kQueryFailed)), std::string::npos)
      << reason;
  EXPECT_NE(reason.find("The system said: " + said + ".\n"), std::string::npos) << reason;

  // Nothing is said when the system said nothing, and a call without a
  // code is named alone.
  EXPECT_EQ(SystemErrorText(SystemError{}), "");
  EXPECT_EQ(SystemErrorText(SystemError{"uname", 0}), "uname failed");
}


// Stopped after the signature, the check gives the fields of any verified
// licence and never reads the machine.
TEST(LicenceCheckSignatureOnly, NeitherDatesNorMachine) {
  CheckOptions options;
  options.signatureOnly = true;
  for (const std::string* text : {&Keys().valid, &Keys().expired, &Keys().elsewhere}) {
    const Verdict verdict = Check(*text, Keys().vendorPem, "Another Product", kNow, options,
                                  [](FlatReading&) { ADD_FAILURE() << "the machine was read"; });
    EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(Outcome::kValid));
    EXPECT_TRUE(verdict.verified);
  }
  EXPECT_EQ(Check(Keys().forged, Keys().vendorPem, kProduct, kNow, options,
                  [](FlatReading&) { ADD_FAILURE() << "the machine was read"; })
                .outcome,
            Outcome::kBadSignature);
}

// What each outcome tells a person to do next, checked on real licences
// and readings: the outcome's sentence first; the licence's number, its end
// (with the time of day when it has one) and a renewal for a licence that
// ended, without the Ids to send, which a renewal does not need; both lists
// of Ids for another computer's; for a reading that cannot be trusted what
// showed it and where to run the program, and no Ids, which would be made
// up. Text from outside comes back escaped.
enum class Reading { kThis, kWine, kUserNamespace, kMounted, kMountedEscaped, kUnsaid };

MachineReading ReadingOf(Reading kind) {
  MachineReading reading = ThisMachine();
  reading.fromOperatingSystem = kind == Reading::kThis;
  switch (kind) {
    case Reading::kWine: reading.untrustedBy = kByWine; break;
    case Reading::kUserNamespace: reading.untrustedBy = kByUserNamespace; break;
    case Reading::kMounted:
      reading.untrustedBy = kByMountedFiles | kByUserNamespace;
      reading.mountedOver = "/sys/class/net/eth0";
      break;
    case Reading::kMountedEscaped:
      reading.untrustedBy = kByMountedFiles;
      reading.mountedOver = "/sys/class/net/\x1b]0;x";
      break;
    default: break;
  }
  return reading;
}

struct ReasonCase {
  const char* name;
  std::vector<Field> fields;  // after Product and Issued
  std::int64_t releaseDate;
  Reading reading;
  Outcome outcome;
  std::vector<std::string> holds;
  std::vector<std::string> lacks;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class LicenceReason : public ::testing::TestWithParam<ReasonCase> {};

constexpr char kIdsToSend[] = "send the vendor's sales team these System Ids";
constexpr std::int64_t kDecember = 1796083200;  // 2026-12-01T00:00:00Z

TEST_P(LicenceReason, SaysWhatToDoNext) {
  const ReasonCase& c = GetParam();
  std::vector<Field> fields = {{"Product", std::string(kProduct)}, {"Issued", "2026-01-10"}};
  fields.insert(fields.end(), c.fields.begin(), c.fields.end());
  const std::string bytes = SignedBytes(fields);
  const std::string text = Format(
      fields, Keys().vendor.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  CheckOptions options;
  options.releaseDate = c.releaseDate;
  const MachineReading machine = ReadingOf(c.reading);
  Verdict verdict = Check(text, Keys().vendorPem, kProduct, kNow, options,
                          [&machine](FlatReading& reading) {
                            ASSERT_TRUE(Flatten(machine, reading));
                          });
  ASSERT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome));
  // Dates are told without reading the machine; the reason reads it as a
  // load does (ChooseLicence), so that the Ids could be given.
  if (!verdict.reading) {
    ASSERT_TRUE(Flatten(machine, verdict.reading.emplace()));
  }
  const std::string reason = Explain(verdict, kNow, options);
  EXPECT_EQ(reason.substr(0, reason.find('\n')), OutcomeText(c.outcome)) << reason;
  for (const std::string& line : c.holds) {
    EXPECT_NE(reason.find(line), std::string::npos) << "lacks: " << line << "\n" << reason;
  }
  for (const std::string& line : c.lacks) {
    EXPECT_EQ(reason.find(line), std::string::npos) << "holds: " << line << "\n" << reason;
  }
}

const std::string kHere(kThisMachine);
const std::string kRenew = "Ask the vendor's sales team to renew licence Q-0042";

INSTANTIATE_TEST_SUITE_P(
    Table, LicenceReason,
    ::testing::Values(
        ReasonCase{"ExpiredOnADay",
                   {{"Licence", "Q-0042"}, {"Expires", "2026-02-01"}, {"System-Id", kHere}},
                   0, Reading::kThis, Outcome::kExpired,
                   {"\nIt expired on 2026-02-01; today is 2026-06-01 (UTC).\n", kRenew + ".\n"},
                   {kIdsToSend, "UTC;", "23:59"}},
        ReasonCase{"ExpiredAtATimeOfDay",
                   {{"Licence", "Q-0042"}, {"Expires", "2026-06-01T09:05:00Z"}, {"System-Id", kHere}},
                   0, Reading::kThis, Outcome::kExpired,
                   {"\nIt expired on 2026-06-01 09:05 UTC; it is now 2026-06-01 12:00 UTC.\n",
                    kRenew + ".\n"},
                   {kIdsToSend}},
        ReasonCase{"ExpiredAtMidnightShowsTheDayAlone",
                   {{"Licence", "Q-0042"}, {"Expires", "2026-05-31T00:00:00Z"}, {"System-Id", kHere}},
                   0, Reading::kThis, Outcome::kExpired,
                   {"\nIt expired on 2026-05-31; today is 2026-06-01 (UTC).\n"},
                   {"00:00", kIdsToSend}},
        ReasonCase{"ExpiredWithoutANumber", {{"Expires", "2026-02-01"}, {"System-Id", kHere}}, 0,
                   Reading::kThis, Outcome::kExpired,
                   {"\nAsk the vendor's sales team to renew the licence.\n"}, {kIdsToSend}},
        ReasonCase{"ExpiredNumberEscaped",
                   {{"Licence", "Q-\xE2\x80\xAE" "1"}, {"Expires", "2026-02-01"},
                    {"System-Id", kHere}},
                   0, Reading::kThis, Outcome::kExpired, {"renew licence Q-\\u202e1.\n"},
                   {"\xE2\x80\xAE"}},
        ReasonCase{"UpdatesEnded",
                   {{"Licence", "Q-0042"}, {"Updates-Until", "2026-11-30"}, {"System-Id", kHere}},
                   kDecember, Reading::kThis, Outcome::kUpdatesEnded,
                   {"released on 2026-12-01, after the licence's updates ended on 2026-11-30;",
                    kRenew + " to run this version, or keep to a version released until its "
                             "updates ended.\n"},
                   {kIdsToSend, "23:59"}},
        ReasonCase{"UpdatesEndedAtATimeOfDay",
                   {{"Licence", "Q-0042"}, {"Updates-Until", "2026-11-30T18:30:00Z"},
                    {"System-Id", kHere}},
                   kDecember, Reading::kThis, Outcome::kUpdatesEnded,
                   {"updates ended on 2026-11-30 18:30 UTC;", kRenew}, {kIdsToSend}},
        ReasonCase{"AnotherComputerGivesBothLists",
                   {{"Licence", "Q-0042"}, {"System-Id", "0000-0000-5352-5631-"}}, 0,
                   Reading::kThis, Outcome::kNotThisComputer,
                   {"\nThe licence names: 0000-0000-5352-5631-\n",
                    "\nTo have a licence issued for this computer, send the vendor's sales team "
                    "these System Ids:\n  " + kHere + "\n"},
                   {"renew"}},
        ReasonCase{"UnderWine", {{"System-Id", kHere}}, 0, Reading::kWine,
                   Outcome::kUntrustedMachine,
                   {"\nThe program runs under Wine, where any user sets the network adapters and "
                    "the computer name.\n",
                    "\nRun the program on Windows itself, not under Wine.\n"},
                   {kIdsToSend, kHere, "namespace"}},
        ReasonCase{"InAUserNamespace", {{"System-Id", kHere}}, 0, Reading::kUserNamespace,
                   Outcome::kUntrustedMachine,
                   {"\nThe program runs in a user namespace of its own (a container, a sandbox or "
                    "unshare)",
                    "\nRun the program on the computer itself, outside any container, sandbox or "
                    "namespace"},
                   {kIdsToSend, kHere, "Wine", "mounted over the system's own)"}},
        ReasonCase{"FilesMountedOverTheSystemsOwn", {{"System-Id", kHere}}, 0, Reading::kMounted,
                   Outcome::kUntrustedMachine,
                   {"(/sys/class/net/eth0 is not sysfs, or was mounted over the system's own)",
                    "user namespace", "with nothing mounted over its /sys.\n"},
                   {kIdsToSend, kHere}},
        ReasonCase{"AMountedPathEscaped", {{"System-Id", kHere}}, 0, Reading::kMountedEscaped,
                   Outcome::kUntrustedMachine, {"(/sys/class/net/\\x1b]0;x is not sysfs"},
                   {"\x1b"}},
        ReasonCase{"UntrustedForNoKnownCause", {{"System-Id", kHere}}, 0, Reading::kUnsaid,
                   Outcome::kUntrustedMachine,
                   {"not read from the operating system itself",
                    "\nRun the program on the computer itself: not under Wine, nor in a "
                    "container, sandbox or namespace.\n"},
                   {kIdsToSend}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several licence files for one program (systemid_licence_load): one
// reading of the machine for all of them, however many are checked, also
// for the reason of the one taken; the first VALID is taken, else the first
// whose check could not be finished, else the first.
enum class Machine { kThis, kUnreadable, kShortOfMemory };

struct ChoiceCase {
  const char* name;
  std::vector<std::string Fixture::*> licences;
  Machine machine;
  bool unknownFlags;
  std::size_t taken;
  Outcome outcome;
  std::vector<Outcome> outcomes;  // of each licence checked, in order
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class LicenceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LicenceChoice, ReadsTheMachineOnce) {
  const ChoiceCase& c = GetParam();
  std::vector<std::string_view> texts;
  for (std::string Fixture::*licence : c.licences) texts.push_back(Keys().*licence);
  CheckOptions options;
  options.unknownFlags = c.unknownFlags;
  int readings = 0;
  const Chosen chosen = ChooseLicence(
      texts, Keys().vendorPem, kProduct, kNow, options, [&](FlatReading& reading) {
        ++readings;
        switch (c.machine) {
          case Machine::kThis: ASSERT_TRUE(Flatten(ThisMachine(), reading)); break;
          case Machine::kUnreadable: reading.failure = ReadingFailure::kQueryFailed; break;
          case Machine::kShortOfMemory: reading.failure = ReadingFailure::kShortOfResources; break;
        }
      });
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(chosen.index, c.taken);
  EXPECT_EQ(OutcomeName(chosen.verdict.outcome), OutcomeName(c.outcome));
  // The reading taken along is this machine's, for the reason.
  ASSERT_TRUE(chosen.verdict.reading.has_value());
  std::vector<std::string_view> outcomes;
  for (const Outcome outcome : chosen.outcomes) outcomes.push_back(OutcomeName(outcome));
  std::vector<std::string_view> expected;
  for (const Outcome outcome : c.outcomes) expected.push_back(OutcomeName(outcome));
  EXPECT_EQ(outcomes, expected);
  const std::string reason = Explain(chosen.verdict, kNow, options);
  // The Ids to send, where a licence for this computer is what is needed
  // (an expired licence is renewed instead).
  if (c.machine == Machine::kThis && c.outcome != Outcome::kValid &&
      c.outcome != Outcome::kExpired) {
    EXPECT_NE(reason.find("these System Ids:\n  " + std::string(kThisMachine) + "\n"),
              std::string::npos)
        << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LicenceChoice,
    ::testing::Values(
        ChoiceCase{"FirstValidAfterAnother", {&Fixture::expired, &Fixture::valid}, Machine::kThis,
                   false, 1, Outcome::kValid, {Outcome::kExpired, Outcome::kValid}},
        ChoiceCase{"ValidAfterTwoThatReadTheMachine",
                   {&Fixture::elsewhere, &Fixture::elsewhere, &Fixture::valid}, Machine::kThis,
                   false, 2, Outcome::kValid,
                   {Outcome::kNotThisComputer, Outcome::kNotThisComputer, Outcome::kValid}},
        ChoiceCase{"FirstValidOfTwo", {&Fixture::valid, &Fixture::valid}, Machine::kThis, false, 0,
                   Outcome::kValid, {Outcome::kValid}},
        ChoiceCase{"NoneValidGivesTheFirst",
                   {&Fixture::expired, &Fixture::forged, &Fixture::elsewhere}, Machine::kThis,
                   false, 0, Outcome::kExpired,
                   {Outcome::kExpired, Outcome::kBadSignature, Outcome::kNotThisComputer}},
        ChoiceCase{"NoneValidAfterTwoMachineChecks", {&Fixture::elsewhere, &Fixture::elsewhere},
                   Machine::kThis, false, 0, Outcome::kNotThisComputer,
                   {Outcome::kNotThisComputer, Outcome::kNotThisComputer}},
        // An unreadable machine is a fact about it: the first found stands.
        ChoiceCase{"UnreadableMachineKeepsTheFirst", {&Fixture::expired, &Fixture::valid},
                   Machine::kUnreadable, false, 0, Outcome::kExpired,
                   {Outcome::kExpired, Outcome::kAdaptersUnreadable}},
        // Running short is not: the licence that could not be checked for
        // it might have held, so no refusal stands in for it.
        ChoiceCase{"ShortOfMemoryOutranksARefusal", {&Fixture::expired, &Fixture::valid},
                   Machine::kShortOfMemory, false, 1, Outcome::kAdaptersUnreadable,
                   {Outcome::kExpired, Outcome::kAdaptersUnreadable}},
        ChoiceCase{"ShortWhileReadingForTheReason", {&Fixture::expired}, Machine::kShortOfMemory,
                   false, 0, Outcome::kAdaptersUnreadable, {Outcome::kAdaptersUnreadable}},
        ChoiceCase{"UnreadableForTheReasonOnly", {&Fixture::expired}, Machine::kUnreadable, false,
                   0, Outcome::kExpired, {Outcome::kExpired}},
        ChoiceCase{"UnknownFlags", {&Fixture::valid, &Fixture::valid}, Machine::kThis, true, 0,
                   Outcome::kUnknownFlags, {Outcome::kUnknownFlags, Outcome::kUnknownFlags}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sysid::licence
