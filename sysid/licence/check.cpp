#include "sysid/licence/check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "sysid/licence/calendar.h"

#include "sysid/machine/platform.h"
#include "sysid/crypto/signature.h"
#include "sysid/id/text.h"

namespace sysid::licence {

namespace {

// The known answer: a P-256 key made for this test alone (its private half
// was not kept), a message and its signature r||s, made with
//   openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out kat.pem
//   openssl pkey -in kat.pem -pubout
//   openssl dgst -sha256 -sign kat.pem message   (DER, turned into r||s)
constexpr std::string_view kSelfTestKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEf3+XGNtCrRNVeDU3tSVuFXBShzV0\n"
    "SyqB73WR4GX4aNqI7Njqt8n3zGNqKkXwd5BPUoELJnplpxbb1w45qvWCZQ==\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kSelfTestMessage =
    "System Id verifier self-test: this message is signed by a key made for it alone.\n";
constexpr std::array<std::uint8_t, signature::kSignatureSize> kSelfTestSignature = {
    0xAB, 0x34, 0x09, 0xE5, 0xF4, 0x58, 0x29, 0xC1, 0x74, 0x78, 0xBB, 0x97, 0xF8, 0xB3, 0xFE, 0xAB,
    0xDD, 0x54, 0xBE, 0xA9, 0xA0, 0x5B, 0x11, 0x9B, 0xFB, 0x86, 0xD7, 0x8D, 0x37, 0x3F, 0x7A, 0x16,
    0x3C, 0xE7, 0x6E, 0x22, 0xB8, 0x12, 0x1A, 0x62, 0x1A, 0x7D, 0x2E, 0x68, 0x9D, 0x1D, 0x13, 0xE4,
    0x36, 0xD6, 0x87, 0xB8, 0x5B, 0x30, 0x22, 0x54, 0x3A, 0x53, 0x99, 0xAC, 0x29, 0x0E, 0x20, 0x53,
};
// The signature wrong by one bit: this one of r.
constexpr std::size_t kFlippedByte = 10;
constexpr std::uint8_t kFlippedBit = 0x04;

bool SignatureHeld(Outcome outcome) {
  return outcome != Outcome::kMalformed && outcome != Outcome::kBadSignature &&
         outcome != Outcome::kBadKey && outcome != Outcome::kAdaptersUnreadable;
}

}  // namespace

KeyVerifier ReadPlatformKey(std::string_view publicKeyPem) {
  try {
    std::optional<signature::PublicKey> key = signature::PublicKey::FromPem(publicKeyPem);
    if (!key) return {KeyVerifier::Status::kNotAKey, {}};
    // (Not make_shared: its tag would be a unique global symbol in the
    // static library's object, which must show the public functions alone.)
    std::shared_ptr<const signature::PublicKey> shared(
        std::make_unique<signature::PublicKey>(std::move(*key)));
    return {KeyVerifier::Status::kRead,
            [shared](std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t> signature) {
              return shared->Verify(message, signature);
            }};
  } catch (const std::bad_alloc&) {
    return {KeyVerifier::Status::kFailed, {}};
  } catch (const signature::SignatureError&) {
    return {KeyVerifier::Status::kFailed, {}};
  }
}

std::optional<std::string> KeyFingerprint(std::string_view publicKeyPem) {
  const std::optional<std::array<std::uint8_t, 32>> digest =
      signature::PublicKey::DigestOfPem(publicKeyPem);
  if (!digest) return std::nullopt;
  return "SHA256:" + Base64Encode(*digest);
}

namespace {

constexpr std::string_view kPemSpace = " \t\r\n";
constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";

KeyRing RingRefused(std::string why) {
  KeyRing ring;
  ring.why = std::move(why);
  return ring;
}

}  // namespace

KeyRing ReadKeyRing(std::string_view publicKeysPem, const KeyReader& readKey) {
  try {
    // Block after block, each from its BEGIN line to the end of its END
    // line, read as it is found: a reason names the first block at fault.
    KeyRing ring;
    for (std::size_t at = publicKeysPem.find_first_not_of(kPemSpace);
         at != std::string_view::npos; at = publicKeysPem.find_first_not_of(kPemSpace, at)) {
      const std::size_t count = ring.keys.size();
      if (count == kMaxRingKeys) {
        return RingRefused("the key ring holds more than " +
                           DecimalText(static_cast<long long>(kMaxRingKeys)) +
                           " keys, the most one may hold");
      }
      const std::string_view rest = publicKeysPem.substr(at);
      if (!rest.starts_with(kPemBegin)) {
        return RingRefused(count == 0
                               ? "the key is not PEM text (-----BEGIN PUBLIC KEY----- ...)"
                               : "text that is no PEM block follows key " +
                                     DecimalText(static_cast<long long>(count)) +
                                     " of the key ring");
      }
      const std::string number = DecimalText(static_cast<long long>(count + 1));
      const std::size_t end = rest.find(kPemEnd);
      if (end == std::string_view::npos) {
        return RingRefused("key " + number + " of the key ring has no END line");
      }
      const std::size_t lineEnd = rest.find('\n', end);
      const std::size_t size = lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1;
      const std::string_view block = rest.substr(0, size);
      at += size;
      KeyVerifier key = readKey(block);
      if (key.status == KeyVerifier::Status::kFailed) {
        KeyRing failed;
        failed.status = KeyRing::Status::kFailed;
        return failed;
      }
      std::optional<std::string> keyId;
      if (key.status == KeyVerifier::Status::kRead && key.verify) keyId = KeyFingerprint(block);
      if (!keyId) {
        const bool alone = count == 0 && publicKeysPem.find_first_not_of(kPemSpace, at) ==
                                             std::string_view::npos;
        return RingRefused(alone ? std::string("the key is not a P-256 public key (PEM PUBLIC KEY)")
                                 : "key " + number + " of the key ring is not a P-256 public "
                                   "key (PEM PUBLIC KEY)");
      }
      ring.keys.push_back({std::move(*keyId), std::move(key.verify)});
    }
    if (ring.keys.empty()) return RingRefused("no public key was given");
    ring.status = KeyRing::Status::kRead;
    return ring;
  } catch (const std::bad_alloc&) {
  } catch (const signature::SignatureError&) {
  }
  KeyRing failed;
  failed.status = KeyRing::Status::kFailed;
  return failed;
}

SelfTest RunSelfTest(const KeyReader& readKey) {
  const KeyVerifier key = readKey(kSelfTestKey);
  if (key.status == KeyVerifier::Status::kFailed) return SelfTest::kFailed;
  if (key.status != KeyVerifier::Status::kRead || !key.verify) return SelfTest::kWrong;
  const std::span message(reinterpret_cast<const std::uint8_t*>(kSelfTestMessage.data()),
                          kSelfTestMessage.size());
  std::array<std::uint8_t, signature::kSignatureSize> wrong = kSelfTestSignature;
  wrong[kFlippedByte] ^= kFlippedBit;
  // Both, whatever the first answered: the test takes as long either way.
  const Verification refused = key.verify(message, wrong);
  const Verification accepted = key.verify(message, kSelfTestSignature);
  if (refused == Verification::kFailed || accepted == Verification::kFailed) {
    return SelfTest::kFailed;
  }
  return refused == Verification::kInvalid && accepted == Verification::kValid ? SelfTest::kPassed
                                                                                 : SelfTest::kWrong;
}

namespace {
std::atomic<std::uint64_t> platformSelfTestRuns{0};
}  // namespace

std::uint64_t PlatformSelfTestRuns() noexcept { return platformSelfTestRuns.load(); }

SelfTest SelfTestOf(const KeyReader& readKey) {
  using PlatformReader = KeyVerifier (*)(std::string_view);
  const PlatformReader* reader = readKey.target<PlatformReader>();
  if (reader == nullptr || *reader != &ReadPlatformKey) return RunSelfTest(readKey);
  // The platform's verifier answers the same for the whole process: its
  // answer is kept once it is one (kFailed, running short, is not).
  static std::atomic<int> kept{-1};
  static std::mutex testing;
  if (const int answer = kept.load(std::memory_order_acquire); answer >= 0) {
    return static_cast<SelfTest>(answer);
  }
  const std::lock_guard<std::mutex> lock(testing);
  if (const int answer = kept.load(std::memory_order_relaxed); answer >= 0) {
    return static_cast<SelfTest>(answer);
  }
  platformSelfTestRuns.fetch_add(1);
  const SelfTest answer = RunSelfTest(readKey);
  if (answer != SelfTest::kFailed) kept.store(static_cast<int>(answer), std::memory_order_release);
  return answer;
}

Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options, const MachineReader& readMachine,
              const KeyReader& readKey) {
  Verdict verdict;
  if (options.unknownFlags) {
    verdict.outcome = Outcome::kUnknownFlags;
    return verdict;
  }
  KeyRing ring = ReadKeyRing(publicKeyPem, readKey);
  switch (ring.status) {
    case KeyRing::Status::kRead: break;
    case KeyRing::Status::kFailed: verdict.outcome = Outcome::kAdaptersUnreadable; return verdict;
    case KeyRing::Status::kNotAKey:
      verdict.outcome = Outcome::kBadKey;
      verdict.why = std::move(ring.why);
      return verdict;
  }
  const std::span<const RingKey> keys(ring.keys);
  // The vendor's revocation list first: one that does not hold refuses
  // every licence, so that no program runs on less than it was shipped.
  std::optional<Revocations> revocations;
  if (options.revocations) {
    switch (VerifyRevocations(*options.revocations, keys, revocations.emplace(), verdict.why)) {
      case Verification::kValid: break;
      case Verification::kInvalid: verdict.outcome = Outcome::kTampered; return verdict;
      case Verification::kFailed: verdict.outcome = Outcome::kAdaptersUnreadable; return verdict;
    }
  }
  Licence parsed;
  verdict.outcome = options.signatureOnly
                        ? CheckSignature(text, keys, parsed, &verdict.why)
                        : CheckAllButMachine(text, keys, product, now, &parsed,
                                             options.releaseDate, &verdict.why);
  if (verdict.outcome != Outcome::kMalformed && verdict.outcome != Outcome::kBadKey) {
    verdict.licence = std::move(parsed);
  }
  // Every outcome from here on rests on the verifier's word: it must first
  // show that it tells a right signature from a wrong one.
  if (SignatureHeld(verdict.outcome)) {
    switch (SelfTestOf(readKey)) {
      case SelfTest::kPassed: verdict.verified = true; break;
      case SelfTest::kWrong: verdict.outcome = Outcome::kTampered; return verdict;
      case SelfTest::kFailed: verdict.outcome = Outcome::kAdaptersUnreadable; return verdict;
    }
  }
  if (revocations && verdict.verified && !options.signatureOnly) {
    const std::vector<std::string_view> number = Values(*verdict.licence, "Licence");
    const Revocation* const revoked =
        number.empty() ? nullptr : FindRevocation(*revocations, number.front());
    if (revoked != nullptr) {
      verdict.outcome = Outcome::kRevoked;
      verdict.revocation = *revoked;
      verdict.revocationsIssued = revocations->issuedText;
      return verdict;
    }
    // The list proves that today is no earlier than its Issued: a clock
    // behind it (set back, so that an expired licence holds again) is
    // behind, as it is before a licence's Issued; the product is told first.
    const bool datesAhead = verdict.outcome == Outcome::kValid ||
                            verdict.outcome == Outcome::kNotYetValid ||
                            verdict.outcome == Outcome::kExpired ||
                            verdict.outcome == Outcome::kUpdatesEnded;
    if (datesAhead && now < revocations->issued - kClockTolerance) {
      verdict.outcome = Outcome::kClockBehind;
      verdict.revocationsIssued = revocations->issuedText;
      verdict.listAhead = true;
      return verdict;
    }
  }
  if (options.signatureOnly || verdict.outcome != Outcome::kValid) return verdict;

  // The machine: one reading, which must be complete and, unless any source
  // will do, come from the operating system itself.
  FlatReading& reading = verdict.reading.emplace();
  readMachine(reading);
  if (!reading.complete()) {
    verdict.outcome = Outcome::kAdaptersUnreadable;
    return verdict;
  }
  if (!options.anySource && !reading.trusted()) {
    verdict.outcome = Outcome::kUntrustedMachine;
    return verdict;
  }
  // The adapters' entries first, then entry 0 (the computer name alone).
  // An adapter without an address gives entry 0's Id too: that is the
  // computer name alone as well. The licence's Ids are compared by their
  // digits, sorted once, so matching takes time linear in the entries and
  // the Ids rather than their product.
  const std::vector<std::string>& ids = verdict.licence->systemIds;
  std::vector<std::pair<std::string, std::size_t>> wanted;  // digits, index in `ids`
  wanted.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (std::optional<std::string> digits = SystemIdDigits(ids[i])) {
      wanted.emplace_back(std::move(*digits), i);
    }
  }
  std::sort(wanted.begin(), wanted.end());
  const auto named = [&wanted](std::string_view digits) -> const std::size_t* {
    if (digits.empty()) return nullptr;
    const auto at = std::lower_bound(
        wanted.begin(), wanted.end(), digits,
        [](const std::pair<std::string, std::size_t>& a, std::string_view b) { return a.first < b; });
    return at != wanted.end() && at->first == digits ? &at->second : nullptr;
  };
  const std::size_t entries = reading.entries();
  ComposedId nameAlone;
  ComposedId id;
  if (!nameAlone.Compose(reading.address(0), reading.computerName()) || !nameAlone.MakeDigits()) {
    verdict.outcome = Outcome::kAdaptersUnreadable;
    return verdict;
  }
  for (std::size_t n = 1; n <= entries; ++n) {
    const std::size_t entry = n % entries;
    if (!id.Compose(reading.address(entry), reading.computerName()) || !id.MakeDigits()) {
      verdict.outcome = Outcome::kAdaptersUnreadable;
      return verdict;
    }
    const std::size_t* const match = named(id.digits());
    if (match == nullptr) continue;
    if (!options.allowNameOnly && (entry == 0 || id.digits() == nameAlone.digits())) {
      verdict.nameOnlyMatched = true;
      continue;
    }
    verdict.matchedId = *match;
    verdict.matchedEntry = static_cast<std::int64_t>(entry);
    return verdict;  // still kValid
  }
  verdict.outcome = Outcome::kNotThisComputer;
  return verdict;
}

Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options,
              const std::function<MachineReading()>& readMachine, const KeyReader& readKey) {
  return Check(
      text, publicKeyPem, product, now, options,
      [&readMachine](FlatReading& reading) {
        if (!Flatten(readMachine(), reading)) {
          reading = FlatReading();
          reading.failure = ReadingFailure::kShortOfResources;
        }
      },
      readKey);
}

namespace {

// One reading of the machine, made when first asked for and copied out to
// each check that asks.
class ReadingOnce {
 public:
  explicit ReadingOnce(const MachineReader& read) : read_(read) {}

  void CopyTo(FlatReading& reading) {
    if (!reading_) read_(reading_.emplace());
    if (!reading.CopyFrom(*reading_)) {
      reading = FlatReading();
      reading.failure = ReadingFailure::kShortOfResources;
    }
  }

 private:
  const MachineReader& read_;
  std::optional<FlatReading> reading_;
};

// Whether `verdict` could not be given for want of memory (or a failing
// signature library): kAdaptersUnreadable, but not for a machine whose
// reading failed of itself.
bool RanShort(const Verdict& verdict) {
  if (verdict.outcome != Outcome::kAdaptersUnreadable) return false;
  const bool machineFailed = verdict.reading && !verdict.reading->complete() &&
                             verdict.reading->failure != ReadingFailure::kShortOfResources;
  return !machineFailed;
}

}  // namespace

Chosen ChooseLicence(std::span<const std::string_view> texts, std::string_view publicKeyPem,
                     std::string_view product, std::int64_t now, const CheckOptions& options,
                     const MachineReader& readMachine, const KeyReader& readKey) {
  ReadingOnce machine(readMachine);
  const MachineReader shared = [&machine](FlatReading& reading) { machine.CopyTo(reading); };
  std::optional<Chosen> taken;
  std::vector<Outcome> outcomes;
  outcomes.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Verdict verdict = Check(texts[i], publicKeyPem, product, now, options, shared, readKey);
    outcomes.push_back(verdict.outcome);
    if (verdict.outcome == Outcome::kValid) {
      return Chosen{i, std::move(verdict), std::move(outcomes)};
    }
    if (!taken || (RanShort(verdict) && !RanShort(taken->verdict))) {
      taken = Chosen{i, std::move(verdict), {}};
    }
  }
  if (!taken) return {};  // no text: a malformed nothing
  Verdict& verdict = taken->verdict;
  if (!verdict.reading) machine.CopyTo(verdict.reading.emplace());
  if (verdict.reading->failure == ReadingFailure::kShortOfResources) {
    verdict.outcome = Outcome::kAdaptersUnreadable;
  }
  outcomes[taken->index] = verdict.outcome;
  taken->outcomes = std::move(outcomes);
  return std::move(*taken);
}

Signed VerifySigned(std::string_view text, std::string_view publicKeyPem, Licence& licence,
                    const KeyReader& readKey) {
  CheckOptions options;
  options.signatureOnly = true;
  Verdict verdict = Check(
      text, publicKeyPem, {}, 0, options, [](FlatReading&) {}, readKey);
  switch (verdict.outcome) {
    case Outcome::kValid: licence = std::move(*verdict.licence); return Signed::kVerified;
    case Outcome::kAdaptersUnreadable: return Signed::kFailed;
    default: return Signed::kRefused;
  }
}

namespace {

// The System Id of `entry` of `reading`, UTF-8.
std::string IdText(const FlatReading& reading, std::size_t entry) {
  ComposedId id;
  if (!id.Compose(reading.address(entry), reading.computerName()) || !id.MakeUtf8()) throw std::bad_alloc();
  return std::string(id.utf8());
}

// Whether one of the licence's Ids would be an adapter of this computer
// under the computer name the Id carries: the Id begins with the adapter's
// address digits, and only its name part differs.
bool RenamedHere(const Licence& licence, const FlatReading& reading) {
  for (std::size_t entry = 1; entry < reading.entries(); ++entry) {
    std::string digits;
    for (const char16_t unit : reading.address(entry)) {
      if (unit < 0x80 && std::isxdigit(static_cast<unsigned char>(unit))) {
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(unit)));
      } else if (unit != u':' && unit != u'-') {
        digits.clear();
        break;
      }
    }
    if (digits.empty()) continue;
    for (const std::string& id : licence.systemIds) {
      const std::optional<std::string> theirs = SystemIdDigits(id);
      if (theirs && theirs->size() > digits.size() && theirs->starts_with(digits)) return true;
    }
  }
  return false;
}

// What to do about a licence that ended: have it renewed, by its number
// when it has one; `then` follows the request, before its full stop.
std::string RenewalText(const Licence& licence, std::string_view then) {
  const std::vector<std::string_view> number = Values(licence, "Licence");
  return "Ask the vendor's sales team to renew " +
         (number.empty() ? std::string("the licence")
                         : "licence " + EscapedForTerminal(number.front())) +
         std::string(then) + ".\n";
}

// What showed that `reading` was not the operating system's own, and how to
// run the program so that it is.
std::string UntrustedText(const FlatReading& reading) {
  std::string out;
  const unsigned by = reading.untrustedBy;
  if ((by & kByWine) != 0) {
    out += "The program runs under Wine, where any user sets the network adapters and the "
           "computer name.\n";
  }
  if ((by & kByUserNamespace) != 0) {
    out += "The program runs in a user namespace of its own (a container, a sandbox or "
           "unshare), where any user sets the computer name.\n";
  }
  if ((by & kByMountedFiles) != 0) {
    const std::string_view path = reading.mountedOver();
    out += "The network adapters were read from files that are not the kernel's own (" +
           (path.empty() ? std::string("not sysfs, or mounted over the system's own")
                         : EscapedPathForTerminal(path) +
                               " is not sysfs, or was mounted over the system's own") +
           ").\n";
  }
  if (by == 0) {
    out += "The network adapters were not read from the operating system itself (Wine, a "
           "container, a namespace, or files mounted over the system's own).\n";
  }
  if ((by & kByWine) != 0) {
    out += "Run the program on Windows itself, not under Wine.\n";
  } else if (by != 0) {
    out += "Run the program on the computer itself, outside any container, sandbox or "
           "namespace, with nothing mounted over its /sys.\n";
  } else {
    out += "Run the program on the computer itself: not under Wine, nor in a container, "
           "sandbox or namespace.\n";
  }
  return out;
}

}  // namespace

std::string Explain(const Verdict& verdict, std::int64_t now, const CheckOptions& options) {
  std::string out(OutcomeText(verdict.outcome));
  out += '\n';
  const Licence* const licence = verdict.licence ? &*verdict.licence : nullptr;
  const FlatReading* const reading = verdict.reading ? &*verdict.reading : nullptr;
  switch (verdict.outcome) {
    case Outcome::kValid:
      if (licence != nullptr && reading != nullptr && verdict.matchedEntry >= 0) {
        out += "It names this computer's System Id " +
               IdText(*reading, static_cast<std::size_t>(verdict.matchedEntry)) + " (entry " +
               DecimalText(verdict.matchedEntry) + ").\n";
      }
      break;
    case Outcome::kMalformed:
      out += "Reason: " + EscapedForTerminal(verdict.why, verdict.why.size() + 16) + ".\n";
      break;
    case Outcome::kBadKey:
    case Outcome::kBadSignature:
      if (!verdict.why.empty()) {
        out += "Reason: " + EscapedForTerminal(verdict.why, verdict.why.size() + 16) + ".\n";
      }
      break;
    case Outcome::kExpired:
      if (licence != nullptr && licence->expires) {
        // With a time of day, the time now too: it may have ended today.
        out += "It expired on " + calendar::MomentText(*licence->expires) +
               (calendar::HasTimeOfDay(*licence->expires)
                    ? "; it is now " + calendar::TimeText(now) + ".\n"
                    : "; today is " + calendar::DayText(now) + " (UTC).\n");
      }
      if (licence != nullptr) out += RenewalText(*licence, {});
      break;
    case Outcome::kNotYetValid:
      if (licence != nullptr && licence->notBefore) {
        out += "It holds from " + calendar::DayText(*licence->notBefore) + "; today is " + calendar::DayText(now) +
               " (UTC).\n";
      }
      break;
    case Outcome::kClockBehind:
      if (verdict.listAhead) {
        out += "The vendor's revocation list that the program holds was issued on " +
               EscapedForTerminal(verdict.revocationsIssued) + ", but this computer's clock says " +
               calendar::DayText(now) + " (UTC).\n";
      } else if (licence != nullptr) {
        out += "It was issued on " + calendar::DayText(licence->issued) + ", but this computer's clock says " +
               calendar::DayText(now) + " (UTC).\n";
      }
      break;
    case Outcome::kUpdatesEnded:
      if (licence != nullptr && licence->updatesUntil) {
        out += "This version was released on " + calendar::DayText(options.releaseDate) +
               ", after the licence's updates ended on " +
               calendar::MomentText(*licence->updatesUntil) +
               "; versions released until then stay licensed.\n";
      }
      if (licence != nullptr) {
        out += RenewalText(*licence, " to run this version, or keep to a version released until "
                                     "its updates ended");
      }
      break;
    case Outcome::kOtherProduct:
      if (licence != nullptr) {
        out += "It is for \"" + EscapedForTerminal(licence->product) + "\".\n";
      }
      break;
    case Outcome::kNotThisComputer:
      if (licence != nullptr && reading != nullptr) {
        if (verdict.nameOnlyMatched) {
          out += "Only the Id of the computer name alone (entry 0) matched, which any computer "
                 "of that name gives.\n";
        }
        out += "The licence names:";
        for (const std::string& id : licence->systemIds) out += ' ' + EscapedForTerminal(id);
        out += "\nThis computer's name is " + EscapedForTerminal(ToUtf8(reading->computerName())) +
               ".\n";
        if (RenamedHere(*licence, *reading)) {
          out += "A network adapter of the licence is in this computer, but the computer "
                 "appears to have been renamed since the licence was issued.\n";
        }
      }
      break;
    case Outcome::kAdaptersUnreadable:
      if (reading != nullptr && !reading->complete()) {
        out += std::string(ReadingFailureText(reading->failure)) + "\n";
        if (reading->error.known()) {
          out += "The system said: " + SystemErrorText(reading->error) + ".\n";
        }
      } else {
        out += "The signature could not be checked: the program ran short of memory or the "
               "signature library failed.\n";
      }
      break;
    case Outcome::kTampered:
      if (!verdict.why.empty()) {
        // The vendor's revocation list, as the program holds it, does not hold.
        out += "The vendor's revocation list that the program holds cannot be trusted: " +
               EscapedForTerminal(verdict.why, verdict.why.size() + 16) +
               ". Reinstall the program, or write to the vendor.\n";
      } else {
        out += "The signature checker failed its self-test: something in this process stands "
               "in for it, so no licence can be trusted here.\n";
      }
      break;
    case Outcome::kRevoked:
      if (licence != nullptr && verdict.revocation) {
        out += "Licence " + EscapedForTerminal(verdict.revocation->number) +
               " is on the vendor's revocation list of " +
               EscapedForTerminal(verdict.revocationsIssued) + ".\n";
        if (verdict.revocation->supersededBy) {
          out += "It was superseded by licence " +
                 EscapedForTerminal(*verdict.revocation->supersededBy) +
                 ": use that licence instead.\n";
        } else {
          out += "Write to the vendor's sales team, quoting the licence number.\n";
        }
      }
      break;
    case Outcome::kUntrustedMachine:
      if (reading != nullptr) out += UntrustedText(*reading);
      break;
    default:
      break;
  }
  // What to send to the vendor's sales team, whenever this computer was
  // read: every adapter's System Id (entry 0, the name alone, is no
  // computer's own). Not where a licence for this computer would not help:
  // a reading that cannot be trusted gives no Id to issue one for, and a
  // licence that ended is renewed by its number.
  const bool idsHelp =
      verdict.outcome != Outcome::kValid && verdict.outcome != Outcome::kUntrustedMachine &&
      verdict.outcome != Outcome::kExpired && verdict.outcome != Outcome::kUpdatesEnded;
  if (idsHelp && reading != nullptr && reading->complete()) {
    if (reading->entries() > 1) {
      out += "To have a licence issued for this computer, send the vendor's sales team these "
             "System Ids:\n";
      for (std::size_t entry = 1; entry < reading->entries(); ++entry) {
        out += "  " + IdText(*reading, entry) + '\n';
      }
    } else {
      out += "This computer has no network adapter to issue a licence for.\n";
    }
  }
  return out;
}

}  // namespace sysid::licence
