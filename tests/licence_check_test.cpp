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
  const std::string reason = Explain(chosen.verdict, kNow, options);
  if (c.machine == Machine::kThis && c.outcome != Outcome::kValid) {
    EXPECT_NE(reason.find("these System Ids:\n  " + std::string(kThisMachine) + "\n"),
              std::string::npos)
        << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LicenceChoice,
    ::testing::Values(
        ChoiceCase{"FirstValidAfterAnother", {&Fixture::expired, &Fixture::valid}, Machine::kThis,
                   false, 1, Outcome::kValid},
        ChoiceCase{"ValidAfterTwoThatReadTheMachine",
                   {&Fixture::elsewhere, &Fixture::elsewhere, &Fixture::valid}, Machine::kThis,
                   false, 2, Outcome::kValid},
        ChoiceCase{"FirstValidOfTwo", {&Fixture::valid, &Fixture::valid}, Machine::kThis, false, 0,
                   Outcome::kValid},
        ChoiceCase{"NoneValidGivesTheFirst",
                   {&Fixture::expired, &Fixture::forged, &Fixture::elsewhere}, Machine::kThis,
                   false, 0, Outcome::kExpired},
        ChoiceCase{"NoneValidAfterTwoMachineChecks", {&Fixture::elsewhere, &Fixture::elsewhere},
                   Machine::kThis, false, 0, Outcome::kNotThisComputer},
        // An unreadable machine is a fact about it: the first found stands.
        ChoiceCase{"UnreadableMachineKeepsTheFirst", {&Fixture::expired, &Fixture::valid},
                   Machine::kUnreadable, false, 0, Outcome::kExpired},
        // Running short is not: the licence that could not be checked for
        // it might have held, so no refusal stands in for it.
        ChoiceCase{"ShortOfMemoryOutranksARefusal", {&Fixture::expired, &Fixture::valid},
                   Machine::kShortOfMemory, false, 1, Outcome::kAdaptersUnreadable},
        ChoiceCase{"ShortWhileReadingForTheReason", {&Fixture::expired}, Machine::kShortOfMemory,
                   false, 0, Outcome::kAdaptersUnreadable},
        ChoiceCase{"UnreadableForTheReasonOnly", {&Fixture::expired}, Machine::kUnreadable, false,
                   0, Outcome::kExpired},
        ChoiceCase{"UnknownFlags", {&Fixture::valid, &Fixture::valid}, Machine::kThis, true, 0,
                   Outcome::kUnknownFlags}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sysid::licence
